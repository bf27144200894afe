#include "common/file_failure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "common/unique_fd.h"

namespace rp {
namespace {

// Files up to this size are read into room of their own size at once.

uint64_t PhysicalMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return UINT64_MAX;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page);
}

}  // namespace

std::string ParentOf(std::string_view path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

FailureKind ClassifyErrno(int error, std::string_view path) {
  if (path.empty()) return FailureKind::AccessError;
  if (error != 0 && HoldsNul(path)) return FailureKind::PathNotFound;
  switch (error) {
    case 0:
      return FailureKind::None;
    case ENOENT:
      if (path.back() == '/') return FailureKind::PathNotFound;
      return IsFolder(ParentOf(path)) ? FailureKind::FileNotFound : FailureKind::PathNotFound;
    case ENOTDIR:
      return FailureKind::PathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return FailureKind::AccessError;
    default:
      return FailureKind::Other;
  }
}

Failure MakeFailure(int error, std::string_view path) {
  Failure f;
  f.kind = ClassifyErrno(error, path);
  if (f.kind == FailureKind::None) return f;
  f.description = path.empty() ? std::strerror(EACCES) : std::strerror(error);
  f.path = std::string(path);
  return f;
}

Failure ReadWholeFile(const std::string& path, std::string& contents) { return ReadWholeFile(path, contents, {}); }

Failure OpenRegularFile(const std::string& path, UniqueFd& fd, uint64_t& size) {
  fd.Reset(-1);
  if (path.empty()) return MakeFailure(EACCES, path);
  if (path.back() == '/' || HoldsNul(path)) return MakeFailure(ENOENT, path);  // no file name part, or none at all
  const Failure not_regular{FailureKind::AccessError, kNotARegularFile, path};
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return MakeFailure(errno, path);
  if (S_ISDIR(st.st_mode)) return MakeFailure(EISDIR, path);
  if (!S_ISREG(st.st_mode)) return not_regular;
  // O_NONBLOCK: a FIFO put in the file's place since it was looked at must not hang the run.
  fd.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return MakeFailure(errno, path);
  if (::fstat(fd.get(), &st) != 0) return MakeFailure(errno, path);
  if (!S_ISREG(st.st_mode)) {
    fd.Reset(-1);
    return S_ISDIR(st.st_mode) ? MakeFailure(EISDIR, path) : not_regular;
  }
  size = static_cast<uint64_t>(st.st_size);
  return {};
}

Failure FileReader::Open(const std::string& path) {
  path_ = path;
  if (Failure f = OpenRegularFile(path, fd_, size_)) return f;
  if (size_ >= PhysicalMemory()) {
    fd_.Reset(-1);
    return MakeFailure(ENOMEM, path);
  }
  return {};
}

Failure FileReader::Read(char* data, size_t room, size_t& got) {
  got = 0;
  for (;;) {
    const ssize_t n = ::read(fd_.get(), data, room);
    if (n >= 0) {
      got = static_cast<size_t>(n);
      return {};
    }
    if (errno != EINTR) return MakeFailure(errno, path_);
  }
}

Failure FileReader::Rewind() {
  if (::lseek(fd_.get(), 0, SEEK_SET) != 0) return MakeFailure(errno, path_);
  return {};
}

Failure ReadWholeFile(const std::string& path, std::string& contents,
                      const std::function<bool(uint64_t read, uint64_t size)>& step) {
  contents.clear();
  UniqueFd fd;
  uint64_t size = 0;
  if (Failure f = OpenRegularFile(path, fd, size)) return f;
  // More than the machine's memory (a sparse file of 100 GB) fails at once
  // instead of pressing the whole system first.
  // Running out of memory is a failure with the path, as any other.
  const uint64_t claimed = size + 1;  // + 1: the end is seen without growing
  const uint64_t memory = PhysicalMemory();
  if (claimed > memory) return MakeFailure(ENOMEM, path);
  try {
    size_t used = 0;
    for (;;) {
      if (used == contents.size()) {
        // The claimed size at once: growing towards it would copy what was
        // read at every step. A file that grows while it is read takes
        // doublings beyond.
        uint64_t next = used < claimed ? claimed : std::max<uint64_t>(uint64_t{used} * 2, 1 << 16);
        next = std::min(next, memory);
        if (next <= used || next > contents.max_size()) throw std::length_error("file too large for memory");
        contents.resize(static_cast<size_t>(next));
      }
      const size_t room = contents.size() - used;
      ssize_t n = ::read(fd.get(), contents.data() + used, step ? std::min(room, kReadStepSize) : room);
      if (n < 0) {
        if (errno == EINTR) continue;
        int error = errno;
        contents.clear();
        return MakeFailure(error, path);
      }
      if (n == 0) break;
      used += static_cast<size_t>(n);
      if (step && !step(used, size)) {
        std::string().swap(contents);
        return {};
      }
    }
    contents.resize(used);
  } catch (const std::bad_alloc&) {
    std::string().swap(contents);
    return MakeFailure(ENOMEM, path);
  } catch (const std::length_error&) {
    std::string().swap(contents);
    return MakeFailure(ENOMEM, path);
  }
  return {};
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return !HoldsNul(path) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PathExists(const std::string& path) {
  struct stat st;
  return !HoldsNul(path) && ::lstat(path.c_str(), &st) == 0;
}

}  // namespace rp
