#include "common/file_failure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/unique_fd.h"

namespace rp {

std::string ParentOf(std::string_view path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

FailureKind ClassifyErrno(int error, std::string_view path) {
  if (path.empty()) return FailureKind::AccessError;
  switch (error) {
    case 0:
      return FailureKind::None;
    case ENOENT:
      if (path.back() == '/') return FailureKind::PathNotFound;
      return IsFolder(ParentOf(path)) ? FailureKind::FileNotFound : FailureKind::PathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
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

Failure ReadWholeFile(const std::string& path, std::string& contents) {
  contents.clear();
  if (path.empty()) return MakeFailure(EACCES, path);
  if (path.back() == '/') return MakeFailure(ENOENT, path);  // no file name part
  // O_NONBLOCK: a FIFO in place of a text file must not hang the run.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return MakeFailure(errno, path);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return MakeFailure(errno, path);
  if (S_ISDIR(st.st_mode)) return MakeFailure(EISDIR, path);
  if (!S_ISREG(st.st_mode)) return MakeFailure(EACCES, path);
  contents.reserve(static_cast<size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      contents.clear();
      return MakeFailure(error, path);
    }
    if (n == 0) break;
    contents.append(buf, static_cast<size_t>(n));
  }
  return {};
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PathExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace rp
