// Where an archive's own structure says it ends: the ZIP end record, the end of a RAR's block chain.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace pelmak {

// Reads of one open file at any offset, a block kept.
class FileWindow {
 public:
  FileWindow(int fd, off_t size) : fd_(fd), size_(size) {}
  off_t size() const { return size_; }
  // `length` bytes at `offset` (at most the block), or nullptr when the file
  // ends first or cannot be read.
  const unsigned char* At(off_t offset, size_t length);

  static constexpr size_t kBlock = 16 * 1024;

 private:
  int fd_;
  off_t size_;
  off_t start_ = 0;
  size_t filled_ = 0;
  unsigned char block_[kBlock];
};

// What a ZIP's end record (and its ZIP64 counterpart) says.
struct ZipEnd {
  uint64_t entries = 0;          // in the whole archive
  uint64_t directory_size = 0;   // of the central directory, in bytes
  uint64_t directory_offset = 0;
  off_t record_at = 0;           // where the end record starts
  bool zip64 = false;            // the figures come from the ZIP64 record
};

// The last end record in the last 16 KiB of the file, as a ZIP reader finds
// it; none without one, or when it describes several disks.
std::optional<ZipEnd> FindZipEnd(FileWindow& file);

// The number of records in the central directory that `end` describes, read
// one after another up to the end record (so none is held); none when a
// record is damaged or runs past the file. Data put before the archive (a
// self-extractor) is allowed for, as ZIP readers do.
std::optional<uint64_t> ZipDirectoryRecords(FileWindow& file, const ZipEnd& end);

// Whether a RAR (1.5 to 5) block chain runs from its signature to its end:
// to the end-of-archive block, or (RAR 1.5 to 4, which may leave that block
// out) exactly to the end of the file. A part of a multi-volume set is never
// whole: its entries go on in other files.
bool RarIsWhole(FileWindow& file);

}  // namespace pelmak
