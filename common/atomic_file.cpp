#include "common/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <vector>

namespace rp {
namespace {

// Small writes are gathered to this size before they reach the file.
constexpr size_t kBufferSize = size_t{1} << 20;

// Follows symbolic links so that replacing a linked file replaces its target
// and keeps the link.
std::string ResolveTarget(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    ssize_t n = ::readlink(current.c_str(), buf.data(), buf.size() - 1);
    if (n < 0) return current;
    std::string target(buf.data(), static_cast<size_t>(n));
    if (target.empty() || target[0] != '/') {
      std::string parent = ParentOf(current);
      target = (parent == "/" ? std::string("/") : parent + "/") + target;
    }
    current = target;
  }
  return current;
}

mode_t CurrentUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// ".~NAME." beside the target. Only the start of the target's name is kept, so
// that a name near the 255-byte limit still leaves room for the suffix.
std::string TempPrefix(const std::string& target, const std::string& folder) {
  return (folder == "/" ? std::string("/") : folder + "/") + ".~" +
         target.substr(target.find_last_of('/') + 1, 64) + ".";
}

constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kSuffixSize = 6;

std::string RandomSuffix() {
  unsigned char bytes[6];
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    static unsigned counter = 0;
    unsigned seed = static_cast<unsigned>(::getpid()) * 2654435761u + ++counter;
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(seed >>= 3);
  }
  std::string s;
  for (unsigned char b : bytes) s += kLetters[b % (sizeof kLetters - 1)];
  return s;
}

// A writer holds an exclusive lock on its temporary file from the moment the
// file has a name until it is renamed over the target. One that can be locked
// was left by a writer that died: killed in the moment between linking its
// unnamed file in and renaming it, or while it wrote a named one. Such files
// are removed, so that kills never pile up full-size copies beside a list.
void RemoveDeadWritersFiles(const std::string& prefix) {
  const size_t slash = prefix.find_last_of('/');
  const std::string folder = prefix.substr(0, slash == 0 ? 1 : slash);
  const std::string start = prefix.substr(slash + 1);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name.size() != start.size() + kSuffixSize || name.compare(0, start.size(), start) != 0) continue;
    if (name.find_first_not_of(kLetters, start.size()) != std::string_view::npos) continue;
    UniqueFd fd(::openat(::dirfd(dir), e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) ::unlinkat(::dirfd(dir), e->d_name, 0);
  }
  ::closedir(dir);
}

void SyncFolder(const std::string& folder) {
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

}  // namespace

ssize_t ByteWriter::Write(int fd, const char* data, size_t size) { return ::write(fd, data, size); }

AtomicFile::AtomicFile(ByteWriter* writer, bool allow_unnamed) : writer_(writer), allow_unnamed_(allow_unnamed) {}

AtomicFile::~AtomicFile() { Abandon(); }

void AtomicFile::Abandon() {
  fd_.Close();
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  buffer_.clear();
  buffer_.shrink_to_fit();
  method_ = Method::None;
}

Failure AtomicFile::Fail(int error) {
  Abandon();
  failure_ = MakeFailure(error, path_);
  return failure_;
}

Failure AtomicFile::Open(const std::string& path) {
  Abandon();
  failure_ = {};
  path_ = path;
  size_ = 0;
  if (path.empty() || path.back() == '/') return Fail(path.empty() ? EACCES : ENOENT);
  if (HoldsNul(path)) return Fail(ENOENT);
  target_ = ResolveTarget(path);
  folder_ = ParentOf(target_);

  mode_ = 0666 & ~CurrentUmask();
  struct stat st;
  exists_ = ::stat(target_.c_str(), &st) == 0;
  if (exists_) {
    if (S_ISDIR(st.st_mode)) return Fail(EISDIR);
    if (!S_ISREG(st.st_mode)) return Fail(EACCES);
    // Rename would happily replace a read-only file; the file itself decides.
    // A file without any write permission is read-only even for root, as the
    // read-only attribute binds administrators on Windows.
    if ((st.st_mode & 0222) == 0) return Fail(EACCES);
    UniqueFd probe(::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK));
    if (probe.get() < 0) return Fail(errno);
    mode_ = st.st_mode & 07777;
    uid_ = st.st_uid;
    gid_ = st.st_gid;
  } else if (errno != ENOENT) {
    return Fail(errno);
  }

  const std::string prefix = TempPrefix(target_, folder_);
  RemoveDeadWritersFiles(prefix);
  // An unnamed file can only be linked in through /proc (or with a privilege
  // we need not have); without /proc take a named one.
  if (allow_unnamed_) fd_.Reset(::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (fd_.get() >= 0) {
    // Held before the file gets a name (where the file system has no locks, a
    // dead writer's file simply stays, as it would without them).
    ::flock(fd_.get(), LOCK_EX);
    struct stat proc;
    if (::stat(("/proc/self/fd/" + std::to_string(fd_.get())).c_str(), &proc) == 0) {
      method_ = Method::Unnamed;
      return {};
    }
    fd_.Close();
  }

  int error = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix + "XXXXXX";
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    fd_.Reset(::mkostemp(buf.data(), O_CLOEXEC));
    if (fd_.get() < 0) {
      error = errno;
      break;
    }
    // Another writer may have taken it for a dead one's before it was locked.
    struct stat own;
    ::flock(fd_.get(), LOCK_EX);
    if (::fstat(fd_.get(), &own) == 0 && own.st_nlink == 0) continue;
    temp_.assign(buf.data());
    method_ = Method::Named;
    return {};
  }
  if (error == 0) error = EEXIST;
  if (error == ENOENT || error == ENOTDIR || !exists_) return Fail(error);
  // A folder we may not add to, holding a file we may write: write in place,
  // once the whole new size is known and reserved.
  // Read access too where we have it: glibc's reservation on file systems
  // without fallocate reads the blocks it checks.
  fd_.Reset(::open(target_.c_str(), O_RDWR | O_CLOEXEC));
  if (fd_.get() < 0) fd_.Reset(::open(target_.c_str(), O_WRONLY | O_CLOEXEC));
  if (fd_.get() < 0) return Fail(errno);
  method_ = Method::InPlace;
  return {};
}

bool AtomicFile::WriteOut(std::string_view data) {
  ByteWriter plain;
  ByteWriter& w = writer_ ? *writer_ : plain;
  while (!data.empty()) {
    ssize_t n = w.Write(fd_.get(), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool AtomicFile::Flush() {
  if (buffer_.empty()) return true;
  bool ok = WriteOut(buffer_);
  buffer_.clear();
  return ok;
}

Failure AtomicFile::Write(std::string_view chunk) {
  if (failure_) return failure_;
  if (method_ == Method::None) return Fail(EBADF);
  size_ += chunk.size();
  try {
    if (method_ == Method::InPlace) {
      buffer_.append(chunk);
      return {};
    }
    if (buffer_.size() + chunk.size() <= kBufferSize) {
      buffer_.append(chunk);
      return {};
    }
  } catch (const std::bad_alloc&) {
    return Fail(ENOMEM);
  }
  if (!Flush()) return Fail(errno);
  if (!WriteOut(chunk)) return Fail(errno);
  return {};
}

Failure AtomicFile::CommitInPlace() {
  const uint64_t size = buffer_.size();
  struct rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && size > limit.rlim_cur)
    return Fail(EFBIG);
  if (size > 0) {
    // Blocks already held by the old file stay held; only the growth is new.
    // Where no reservation can be had at all, the write goes ahead as before.
    int error = ::posix_fallocate(fd_.get(), 0, static_cast<off_t>(size));
    if (error != 0 && error != EOPNOTSUPP && error != ENOSYS && error != EINVAL && error != EBADF) return Fail(error);
  }
  std::string data;
  data.swap(buffer_);
  if (!WriteOut(data)) return Fail(errno);
  if (::ftruncate(fd_.get(), static_cast<off_t>(size)) != 0) return Fail(errno);
  if (::fsync(fd_.get()) != 0) return Fail(errno);
  if (fd_.Close() != 0) return Fail(errno);
  method_ = Method::None;
  return {};
}

Failure AtomicFile::LinkUnnamed() {
  const std::string proc = "/proc/self/fd/" + std::to_string(fd_.get());
  // A new file takes its name in one step; an existing one is replaced by rename.
  if (!exists_) {
    if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) return {};
    if (errno != EEXIST) return Fail(errno);
  }
  const std::string prefix = TempPrefix(target_, folder_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix + RandomSuffix();
    if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      return Fail(errno);
    }
    if (::rename(name.c_str(), target_.c_str()) != 0) {
      int error = errno;
      ::unlink(name.c_str());
      return Fail(error);
    }
    return {};
  }
  return Fail(EEXIST);
}

Failure AtomicFile::Commit() {
  if (failure_) return failure_;
  if (method_ == Method::None) return Fail(EBADF);
  if (method_ == Method::InPlace) return CommitInPlace();
  if (!Flush()) return Fail(errno);
  buffer_.shrink_to_fit();
  if (::fchmod(fd_.get(), mode_) != 0) return Fail(errno);
  if (exists_) {
    // Keep the owner where we may (as root); elsewhere it is ours anyway.
    if (::fchown(fd_.get(), uid_, gid_) != 0) { /* not ours to give away */ }
  }
  if (::fsync(fd_.get()) != 0) return Fail(errno);
  if (method_ == Method::Unnamed) {
    if (Failure f = LinkUnnamed()) return f;
    if (fd_.Close() != 0) return Fail(errno);
  } else {
    // The lock stays held through a second descriptor until the rename, while
    // close still reports a late write error (network shares) before it.
    UniqueFd lock(::dup(fd_.get()));
    if (fd_.Close() != 0) return Fail(errno);
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return Fail(errno);
    temp_.clear();
  }
  method_ = Method::None;
  SyncFolder(folder_);
  return {};
}

Failure ReplaceFileAtomically(const std::string& path, std::string_view contents, ByteWriter* writer) {
  AtomicFile file(writer);
  if (Failure f = file.Open(path)) return f;
  if (Failure f = file.Write(contents)) return f;
  return file.Commit();
}

}  // namespace rp
