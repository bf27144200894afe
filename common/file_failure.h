// Opening, reading and replacing files, with failures sorted into the four kinds every run reports.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/unique_fd.h"

namespace rp {

class ByteWriter;

enum class FailureKind {
  None,
  FileNotFound,  // the file is missing, its folder exists
  PathNotFound,  // a folder of the path is missing or is no folder, or the name part is empty
  AccessError,   // cannot be opened in the wanted mode: empty path, a folder, read-only, protected
  Other,
};

struct Failure {
  FailureKind kind = FailureKind::None;
  std::string description;  // the system's own text (strerror), empty when kind is None
  std::string path;         // the path concerned, as given

  explicit operator bool() const { return kind != FailureKind::None; }
};

// A path holding a NUL byte names nothing: the system would take only the
// part before it (a Folders.txt line "DIR/t<NUL>junk" is not the folder DIR/t).
inline bool HoldsNul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

// Sorts errno from an operation on `path` into a failure kind; a path holding
// a NUL byte is path not found.
FailureKind ClassifyErrno(int error, std::string_view path);
Failure MakeFailure(int error, std::string_view path);

// What is said of a FIFO, a device or a socket named where a file is to be read.
inline constexpr char kNotARegularFile[] = "not a regular file";

// Opens `path` for reading when it is a regular file (links followed). Anything
// else is never opened, since opening a FIFO or a device may block or act: a
// folder is an access error as the system describes it, the rest an access
// error "not a regular file". `size` is the file's size when opened.
Failure OpenRegularFile(const std::string& path, UniqueFd& fd, uint64_t& size);

// A regular file read piece by piece, for inputs too big to be held twice.
class FileReader {
 public:
  // A file larger than the machine's memory fails at once (ENOMEM), as it
  // does for ReadWholeFile: no list is that large, and a sparse file that
  // claims to be would take minutes to read through.
  Failure Open(const std::string& path);
  // Up to `room` bytes into `data`; `got` is 0 at the end of the file.
  Failure Read(char* data, size_t room, size_t& got);
  // Back to the first byte, for another pass.
  Failure Rewind();
  uint64_t size() const { return size_; }

 private:
  std::string path_;
  UniqueFd fd_;
  uint64_t size_ = 0;
};

// Reads the whole file. A folder is an access error; so is an empty path.
// Running out of memory is a failure (ENOMEM) with the path.
Failure ReadWholeFile(const std::string& path, std::string& contents);

// The same, calling `step(read, size)` after every piece of at most
// kReadStepSize bytes; when it answers false the read stops with no failure
// and `contents` empty (a run that was cancelled).
inline constexpr size_t kReadStepSize = size_t{16} << 20;
Failure ReadWholeFile(const std::string& path, std::string& contents,
                      const std::function<bool(uint64_t read, uint64_t size)>& step);

// Replaces (or creates) `path` with `contents` in one piece: the bytes go to a
// temporary file beside it, which is synced and renamed over the target, so
// readers see the old file or the new one, never a part. An existing file that
// may not be written (read-only) fails as an access error and stays as it was.
// A symbolic link is kept and its target replaced. The mode of an existing
// file is kept. Built on AtomicFile (common/atomic_file.h), which says where
// the bytes go; `writer` is its seam for tests of write failures.
Failure ReplaceFileAtomically(const std::string& path, std::string_view contents, ByteWriter* writer = nullptr);

// The folder part of `path`: "." for a bare name, "/" for a name at the root.
std::string ParentOf(std::string_view path);

// True when `path` names an existing entry of any kind (no link followed).
bool PathExists(const std::string& path);

// True when `path` is a folder (links followed).
bool IsFolder(const std::string& path);

}  // namespace rp
