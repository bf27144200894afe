// A passthrough file system that makes every call wait a fixed time first, as a
// share behind a VPN or a busy NAS does, with nothing cached by the kernel:
//   slowfs BACKING MOUNTPOINT LATENCY_US [fuse options]
// Reading MOUNTPOINT/.slowfs-stats gives the calls made and the most in flight
// at once since the last read, and starts the count anew; that file costs no
// latency and is not counted.
#define FUSE_USE_VERSION 31
#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string g_backing;
std::chrono::microseconds g_latency{0};
std::atomic<long> g_calls{0};
std::atomic<int> g_in_flight{0};
std::atomic<int> g_most_in_flight{0};
constexpr const char* kStats = "/.slowfs-stats";

// One call of the share: counted, in flight for the latency and the real work.
class Call {
 public:
  Call() {
    g_calls.fetch_add(1, std::memory_order_relaxed);
    const int now = g_in_flight.fetch_add(1) + 1;
    int most = g_most_in_flight.load();
    while (now > most && !g_most_in_flight.compare_exchange_weak(most, now)) {
    }
    if (g_latency.count() > 0) std::this_thread::sleep_for(g_latency);
  }
  ~Call() { g_in_flight.fetch_sub(1); }
};

std::string Real(const char* path) { return g_backing + path; }

std::string StatsText() {
  char text[128];
  std::snprintf(text, sizeof text, "calls %ld most_in_flight %d\n", g_calls.exchange(0), g_most_in_flight.exchange(0));
  return text;
}

void* Init(fuse_conn_info*, fuse_config* cfg) {
  cfg->attr_timeout = 0;
  cfg->entry_timeout = 0;
  cfg->negative_timeout = 0;
  cfg->use_ino = 1;
  cfg->direct_io = 0;
  cfg->kernel_cache = 0;
  return nullptr;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info*) {
  if (std::strcmp(path, kStats) == 0) {
    std::memset(st, 0, sizeof *st);
    st->st_mode = S_IFREG | 0444;
    st->st_size = 4096;
    st->st_nlink = 1;
    return 0;
  }
  Call call;
  return ::lstat(Real(path).c_str(), st) == 0 ? 0 : -errno;
}

int ReadLink(const char* path, char* buf, size_t size) {
  Call call;
  const ssize_t n = ::readlink(Real(path).c_str(), buf, size - 1);
  if (n < 0) return -errno;
  buf[n] = '\0';
  return 0;
}

int OpenDir(const char* path, fuse_file_info* fi) {
  Call call;
  DIR* dir = ::opendir(Real(path).c_str());
  if (!dir) return -errno;
  fi->fh = reinterpret_cast<uint64_t>(dir);
  return 0;
}

// Names only, as a share without a combined listing answers: every entry's
// attributes cost a call of their own.
int ReadDir(const char*, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info* fi, fuse_readdir_flags) {
  Call call;
  DIR* dir = reinterpret_cast<DIR*>(fi->fh);
  ::rewinddir(dir);
  while (dirent* e = ::readdir(dir)) {
    if (fill(buf, e->d_name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0))) break;
  }
  return 0;
}

int ReleaseDir(const char*, fuse_file_info* fi) {
  ::closedir(reinterpret_cast<DIR*>(fi->fh));
  return 0;
}

int Open(const char* path, fuse_file_info* fi) {
  if (std::strcmp(path, kStats) == 0) {
    fi->direct_io = 1;
    fi->fh = static_cast<uint64_t>(-1);
    return 0;
  }
  Call call;
  const int fd = ::open(Real(path).c_str(), fi->flags & ~(O_CREAT | O_TRUNC));
  if (fd < 0) return -errno;
  fi->fh = static_cast<uint64_t>(fd);
  return 0;
}

int Read(const char*, char* buf, size_t size, off_t offset, fuse_file_info* fi) {
  if (fi->fh == static_cast<uint64_t>(-1)) {
    if (offset > 0) return 0;
    const std::string text = StatsText();
    const size_t n = std::min(size, text.size());
    std::memcpy(buf, text.data(), n);
    return static_cast<int>(n);
  }
  Call call;
  const ssize_t n = ::pread(static_cast<int>(fi->fh), buf, size, offset);
  return n < 0 ? -errno : static_cast<int>(n);
}

int Release(const char*, fuse_file_info* fi) {
  if (fi->fh != static_cast<uint64_t>(-1)) ::close(static_cast<int>(fi->fh));
  return 0;
}

int StatFs(const char* path, struct statvfs* st) {
  Call call;
  return ::statvfs(Real(path).c_str(), st) == 0 ? 0 : -errno;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: slowfs BACKING MOUNTPOINT LATENCY_US [fuse options]\n");
    return 2;
  }
  char* real = ::realpath(argv[1], nullptr);
  if (!real) {
    std::perror(argv[1]);
    return 2;
  }
  g_backing = real;
  std::free(real);
  g_latency = std::chrono::microseconds(std::atol(argv[3]));

  fuse_operations ops{};
  ops.init = Init;
  ops.getattr = GetAttr;
  ops.readlink = ReadLink;
  ops.opendir = OpenDir;
  ops.readdir = ReadDir;
  ops.releasedir = ReleaseDir;
  ops.open = Open;
  ops.read = Read;
  ops.release = Release;
  ops.statfs = StatFs;

  // Threads enough that the latency, not the server, bounds what is in flight.
  std::vector<char*> args = {argv[0], argv[2], const_cast<char*>("-f"), const_cast<char*>("-o"),
                             const_cast<char*>("ro,max_threads=1024,max_idle_threads=1024")};
  for (int i = 4; i < argc; ++i) args.push_back(argv[i]);
  return fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
}
