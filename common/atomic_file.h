// A file written in chunks that replaces its target in one piece when committed, or not at all.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/file_failure.h"
#include "common/unique_fd.h"

namespace rp {

// Where the bytes of an AtomicFile go: write(2) itself, or a test's writer that
// fails after N bytes, so that write failures are tested without a full disk.
class ByteWriter {
 public:
  virtual ~ByteWriter() = default;
  // As write(2): the bytes written, or -1 with errno set.
  virtual ssize_t Write(int fd, const char* data, size_t size);
};

// Open, Write as often as needed, Commit. Until Commit succeeds the target is
// as it was; an AtomicFile destroyed or abandoned before that leaves nothing
// behind. The new bytes go, in this order of preference, to:
//  - an unnamed file in the target's folder (O_TMPFILE), linked in and renamed
//    over the target at Commit, so even a killed process leaves no trace;
//  - a hidden named file ".~NAME.XXXXXX" beside the target (file systems
//    without O_TMPFILE, such as network shares), renamed over it at Commit;
//  - the target itself, where no file can be added to its folder but the file
//    may be written: the bytes are held until Commit, which first reserves the
//    whole new size (size limit and disk space), so that a full disk or a size
//    limit fails before a byte of the old file changes. Only a crash during
//    that final write can leave a mix of old and new bytes there.
// An existing file that may not be written (read-only) fails at Open as an
// access error and stays as it was. A symbolic link is kept and its target
// replaced; the mode and (where we may) the owner of an existing file are kept.
// After a failure every later call returns that failure.
class AtomicFile {
 public:
  enum class Method { None, Unnamed, Named, InPlace };

  // `writer` (not owned) replaces write(2) for the file's bytes; null: write(2).
  // `allow_unnamed` false takes a named temporary file even where the file
  // system offers unnamed ones, as on a network share (for tests).
  explicit AtomicFile(ByteWriter* writer = nullptr, bool allow_unnamed = true);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  Failure Open(const std::string& path);
  Failure Write(std::string_view chunk);
  // Makes the written bytes the target's contents, synced to disk.
  Failure Commit();
  // Drops what was written; the target stays as it was.
  void Abandon();

  // How the bytes are being written (None before Open and after Commit).
  Method method() const { return method_; }

 private:
  Failure Fail(int error);
  bool Flush();
  bool WriteOut(std::string_view data);
  Failure CommitInPlace();
  Failure LinkUnnamed();

  ByteWriter* writer_;
  bool allow_unnamed_;
  std::string path_;    // as given, for failures
  std::string target_;  // with links resolved
  std::string folder_;
  bool exists_ = false;
  mode_t mode_ = 0;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  Method method_ = Method::None;
  UniqueFd fd_;
  std::string temp_;    // the named temporary file, while it exists
  std::string buffer_;  // bytes not yet written out
  uint64_t size_ = 0;   // bytes given to Write so far
  Failure failure_;
};

}  // namespace rp
