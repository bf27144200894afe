// ZIP: the end record and the central directory, record by record.
#include "pelmak/engine/archive_headers.h"

#include <algorithm>
#include <cstring>

#include "pelmak/engine/archive_bytes.h"

namespace pelmak {

using namespace archive_bytes;

namespace {

// The records of the central directory that `end` describes.
std::optional<uint64_t> ZipDirectoryRecords(FileWindow& file, const ZipEnd& end) {
  // Without ZIP64 the directory is taken to end right at the end record, which
  // finds it also behind data put in front of the archive; the first record
  // is looked for from there on.
  off_t at = end.zip64 ? static_cast<off_t>(end.directory_offset)
                       : end.record_at - static_cast<off_t>(end.directory_size);
  for (bool found = false; !found;) {
    const size_t length = static_cast<size_t>(std::min<off_t>(FileWindow::kBlock, end.record_at + 4 - at));
    const unsigned char* p = length >= 4 ? file.At(at, length) : nullptr;
    if (!p) return std::nullopt;
    size_t i = 0;
    for (; i + 4 <= length; ++i) {
      if (p[i] != 'P' || p[i + 1] != 'K') continue;
      if ((p[i + 2] == 1 && p[i + 3] == 2) || (p[i + 2] == 5 && p[i + 3] == 6) || (p[i + 2] == 6 && p[i + 3] == 6)) {
        found = true;
        break;
      }
    }
    at += static_cast<off_t>(i);  // not found: the last three bytes are looked at again
  }
  uint64_t records = 0;
  for (;;) {
    const unsigned char* p = file.At(at, 4);
    if (!p) return std::nullopt;
    if (p[0] != 'P' || p[1] != 'K') return std::nullopt;
    if ((p[2] == 5 && p[3] == 6) || (p[2] == 6 && p[3] == 6)) return records;
    if (p[2] != 1 || p[3] != 2 || !(p = file.At(at, 46))) return std::nullopt;
    const off_t length = 46 + static_cast<off_t>(Le16(p + 28)) + Le16(p + 30) + Le16(p + 32);
    if (length > file.size() - at) return std::nullopt;
    at += length;
    ++records;
  }
}


}  // namespace

std::optional<ZipEnd> FindZipEnd(FileWindow& file) {
  const size_t tail = static_cast<size_t>(std::min<off_t>(FileWindow::kBlock, file.size()));
  if (tail < 22) return std::nullopt;
  const off_t tail_at = file.size() - static_cast<off_t>(tail);
  const unsigned char* h = file.At(tail_at, tail);
  if (!h) return std::nullopt;
  // The last record wins: a stored ZIP inside the archive has one of its own.
  size_t i = tail - 22;
  for (;; --i) {
    if (std::memcmp(h + i, "PK\x05\x06", 4) == 0) break;
    if (i == 0) return std::nullopt;
  }
  const unsigned char* p = h + i;
  ZipEnd end;
  end.record_at = tail_at + static_cast<off_t>(i);
  // One disk only, all of the central directory on it, and before this record.
  if (Le16(p + 4) != 0 || Le16(p + 6) != 0 || Le16(p + 8) != Le16(p + 10)) return std::nullopt;
  end.entries = Le16(p + 10);
  end.directory_size = Le32(p + 12);
  end.directory_offset = Le32(p + 16);
  if (end.directory_offset + end.directory_size > static_cast<uint64_t>(end.record_at)) return std::nullopt;
  // A ZIP64 locator right before it points at the record with the full figures.
  if (i >= 20 && std::memcmp(p - 20, "PK\x06\x07", 4) == 0 && Le32(p - 16) == 0 && Le32(p - 4) == 1) {
    const uint64_t record = Le64(p - 12);
    const unsigned char* z = record < static_cast<uint64_t>(file.size()) ? file.At(static_cast<off_t>(record), 56)
                                                                          : nullptr;
    if (z && std::memcmp(z, "PK\x06\x06", 4) == 0 && Le32(z + 16) == 0 && Le32(z + 20) == 0 &&
        Le64(z + 24) == Le64(z + 32)) {
      end.entries = Le64(z + 32);
      end.directory_size = Le64(z + 40);
      end.directory_offset = Le64(z + 48);
      end.zip64 = true;
    }
  }
  return end;
}



std::optional<int64_t> CountZipEntries(FileWindow& file) {
  const std::optional<ZipEnd> end = FindZipEnd(file);
  if (!end) return std::nullopt;
  if (end->entries == 0 && end->directory_size == 0) return 0;  // the end record alone: an empty archive
  const std::optional<uint64_t> records = ZipDirectoryRecords(file, *end);
  // Writers without ZIP64 keep only the low 16 bits of a larger count.
  if (!records || (end->zip64 ? *records != end->entries : (*records & 0xFFFF) != end->entries)) return std::nullopt;
  return static_cast<int64_t>(*records);
}


}  // namespace pelmak
