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
namespace {

std::string ParentOf(std::string_view path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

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

}  // namespace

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

Failure ReplaceFileAtomically(const std::string& path, std::string_view contents) {
  if (path.empty() || path.back() == '/') return MakeFailure(path.empty() ? EACCES : ENOENT, path);
  const std::string target = ResolveTarget(path);

  mode_t mode = 0666 & ~CurrentUmask();
  struct stat st;
  bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists) {
    if (S_ISDIR(st.st_mode)) return MakeFailure(EISDIR, path);
    if (!S_ISREG(st.st_mode)) return MakeFailure(EACCES, path);
    // Rename would happily replace a read-only file; the file itself decides.
    // A file without any write permission is read-only even for root, as the
    // read-only attribute binds administrators on Windows.
    if ((st.st_mode & 0222) == 0) return MakeFailure(EACCES, path);
    UniqueFd probe(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK));
    if (probe.get() < 0) return MakeFailure(errno, path);
    mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return MakeFailure(errno, path);
  }

  const std::string folder = ParentOf(target);
  // The temporary name keeps only the start of the target's name, so that a
  // target name near the 255-byte limit still leaves room for it.
  std::string temp = (folder == "/" ? std::string("/") : folder + "/") + ".~" +
                     target.substr(target.find_last_of('/') + 1, 64) + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (fd.get() < 0) {
    int error = errno;
    if (error == ENOENT || error == ENOTDIR) return MakeFailure(error, path);
    if (!exists) return MakeFailure(error, path);
    // A folder we may not add to, holding a file we may write: write in place.
    UniqueFd direct(::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (direct.get() < 0) return MakeFailure(errno, path);
    if (!WriteAll(direct.get(), contents) || ::fsync(direct.get()) != 0) return MakeFailure(errno, path);
    if (direct.Close() != 0) return MakeFailure(errno, path);
    return {};
  }
  temp.assign(name.data());

  auto fail = [&](int error) {
    fd.Close();
    ::unlink(temp.c_str());
    return MakeFailure(error, path);
  };
  if (!WriteAll(fd.get(), contents)) return fail(errno);
  if (::fchmod(fd.get(), mode) != 0) return fail(errno);
  if (exists) {
    // Keep the owner where we may (as root); elsewhere it is ours anyway.
    if (::fchown(fd.get(), st.st_uid, st.st_gid) != 0) { /* not ours to give away */ }
  }
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (fd.Close() != 0) {
    int error = errno;
    ::unlink(temp.c_str());
    return MakeFailure(error, path);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int error = errno;
    ::unlink(temp.c_str());
    return MakeFailure(error, path);
  }
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

}  // namespace rp
