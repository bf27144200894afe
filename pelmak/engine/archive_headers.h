// The entry headers of LZH, ZIP and RAR archives, walked one after another with nothing held, and counted.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace pelmak {

// Reads of one open file at any offset, one block kept.
class FileWindow {
 public:
  FileWindow(int fd, off_t size) : fd_(fd), size_(size) {}
  off_t size() const { return size_; }
  // `length` bytes at `offset` (at most a block), or nullptr when the file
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

// The CRC-32 of ZIP and RAR, continued from `crc` (0 to begin).
uint32_t Crc32(uint32_t crc, const void* bytes, size_t length);
// The CRC-16 of LHA (polynomial 0x8005 reflected, from 0), continued from `crc`.
uint16_t LhaCrc16(uint16_t crc, const void* bytes, size_t length);

// What a ZIP's end record (and its ZIP64 counterpart) says.
struct ZipEnd {
  uint64_t entries = 0;  // in the whole archive
  uint64_t directory_size = 0;  // of the central directory, in bytes
  uint64_t directory_offset = 0;
  off_t record_at = 0;  // where the end record starts
  bool zip64 = false;   // the figures come from the ZIP64 record
};

// The last end record in the last 16 KiB of the file, as ZIP readers find
// it; none without one, or when it describes several disks.
std::optional<ZipEnd> FindZipEnd(FileWindow& file);

// Each kind's count: the number of entry headers from the first to the end
// the archive's own structure marks, or none when a header is damaged (its
// checksum, its layout), when the file ends before that end (cut short), or
// when the file is one part of a multi-volume set.
//
// ZIP: the records of the central directory, up to the end record, which
// must give the same number. Data put before the archive (a self-extractor)
// is allowed for.
std::optional<int64_t> CountZipEntries(FileWindow& file);
// LZH, header levels 0 to 2: every header up to the archive's end mark (a 0
// byte where the next header would begin). A self-extractor's program is skipped.
std::optional<int64_t> CountLzhEntries(FileWindow& file);
// RAR 1.5 to 4 and RAR 5: the file headers (not the service headers) up to
// the end-of-archive block; RAR 1.5 to 4 may also end exactly at the end of
// the file, as WinRAR -en writes them. Archives whose headers are encrypted
// cannot be counted.
std::optional<int64_t> CountRarEntries(FileWindow& file);

}  // namespace pelmak
