// The floor of a tree walk: per folder openat, getdents64 and fstatat of each entry that is not a
// folder, on as many threads as the list run uses, the stat calls of a big folder shared out in
// batches as the list run shares them; prints the files and bytes beneath FOLDER.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Dirent64 {
  ino64_t d_ino;
  off64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

std::mutex mutex;
std::condition_variable ready;
std::atomic<uint64_t> files{0}, bytes{0};
// A folder waiting to be read: its name inside its parent, which stays open;
// or, with `batch`, names of that folder waiting for their fstatat.
struct Folder {
  std::shared_ptr<int> parent;
  std::string name;
  std::vector<std::string> batch;
};

constexpr size_t kBatch = 1024;

void Stat(int fd, const std::vector<std::string>& names) {
  uint64_t n_bytes = 0, n_files = 0;
  for (const std::string& name : names) {
    struct stat st;
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
    ++n_files;
    n_bytes += static_cast<uint64_t>(st.st_size);
  }
  files += n_files;
  bytes += n_bytes;
}

std::vector<Folder> folders;
size_t busy = 0;

std::shared_ptr<int> Own(int fd) {
  return std::shared_ptr<int>(new int(fd), [](int* p) {
    ::close(*p);
    delete p;
  });
}

void Read(const Folder& folder, std::vector<Folder>& found) {
  if (!folder.batch.empty()) return Stat(*folder.parent, folder.batch);
  const int fd = ::openat(folder.parent ? *folder.parent : AT_FDCWD, folder.name.c_str(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  std::shared_ptr<int> self = Own(fd);
  static thread_local std::unique_ptr<char[]> buffer(new char[1 << 17]);
  uint64_t n_files = 0, n_bytes = 0;
  std::vector<std::string> batch;
  for (;;) {
    const long n = ::syscall(SYS_getdents64, fd, buffer.get(), 1 << 17);
    if (n <= 0) break;
    for (long pos = 0; pos < n;) {
      const auto* d = reinterpret_cast<const Dirent64*>(buffer.get() + pos);
      pos += d->d_reclen;
      const char* name = d->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      if (d->d_type == DT_DIR) {
        found.push_back({self, name, {}});
        continue;
      }
      if (n_files >= kBatch && d->d_type != DT_UNKNOWN) {
        batch.emplace_back(name);
        if (batch.size() == kBatch) {
          found.push_back({self, {}, std::move(batch)});
          batch.clear();
        }
        continue;
      }
      struct stat st;
      if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        found.push_back({self, name, {}});
      } else {
        ++n_files;
        n_bytes += static_cast<uint64_t>(st.st_size);
      }
    }
  }
  if (!batch.empty()) found.push_back({self, {}, std::move(batch)});
  files += n_files;
  bytes += n_bytes;
}

void Work() {
  std::vector<Folder> found;
  std::unique_lock lock(mutex);
  for (;;) {
    ready.wait(lock, [] { return !folders.empty() || busy == 0; });
    if (folders.empty()) return;
    Folder folder = std::move(folders.back());
    folders.pop_back();
    ++busy;
    lock.unlock();
    Read(folder, found);
    folder = {};
    lock.lock();
    --busy;
    for (Folder& f : found) {
      folders.push_back(std::move(f));
      ready.notify_one();
    }
    found.clear();
    if (busy == 0 && folders.empty()) ready.notify_all();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: min_walk FOLDER\n");
    return 2;
  }
  cpu_set_t set;
  unsigned threads = sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 1;
  if (threads == 0) threads = 1;
  folders.push_back({nullptr, argv[1], {}});
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < threads; ++i) pool.emplace_back(Work);
  for (std::thread& t : pool) t.join();
  std::printf("%llu files, %llu bytes\n", static_cast<unsigned long long>(files.load()),
              static_cast<unsigned long long>(bytes.load()));
  return 0;
}
