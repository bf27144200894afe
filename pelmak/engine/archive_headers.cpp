#include "pelmak/engine/archive_headers.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace pelmak {
namespace {

uint32_t Le16(const unsigned char* p) { return p[0] | (p[1] << 8); }
uint32_t Le32(const unsigned char* p) { return Le16(p) | (Le16(p + 2) << 16); }
uint64_t Le64(const unsigned char* p) { return Le32(p) | (uint64_t{Le32(p + 4)} << 32); }

// A self-extractor keeps the archive after its program, within this much.
constexpr off_t kMaxSfx = 1 << 20;

// Hands `length` bytes from `at` to `step` a block at a time; false when the file ends first.
template <typename Step>
bool EachBlock(FileWindow& file, off_t at, uint64_t length, Step step) {
  while (length > 0) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(FileWindow::kBlock, length));
    const unsigned char* p = file.At(at, n);
    if (!p) return false;
    step(p, n);
    at += static_cast<off_t>(n);
    length -= n;
  }
  return true;
}

// Whether `length` bytes from `at` lie inside the file.
bool Inside(const FileWindow& file, off_t at, uint64_t length) {
  return at >= 0 && at <= file.size() && length <= static_cast<uint64_t>(file.size() - at);
}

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

const unsigned char* FileWindow::At(off_t offset, size_t length) {
  if (length > kBlock || offset < 0 || offset > size_ || length > static_cast<uint64_t>(size_ - offset)) return nullptr;
  if (offset >= start_ && offset + static_cast<off_t>(length) <= start_ + static_cast<off_t>(filled_))
    return block_ + (offset - start_);
  start_ = offset;
  filled_ = 0;
  const size_t want = static_cast<size_t>(std::min<off_t>(kBlock, size_ - offset));
  while (filled_ < want) {
    const ssize_t n = ::pread(fd_, block_ + filled_, want - filled_, offset + static_cast<off_t>(filled_));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    filled_ += static_cast<size_t>(n);
  }
  return filled_ >= length ? block_ : nullptr;
}


uint32_t Crc32(uint32_t crc, const void* bytes, size_t length) {
  // Eight bytes a step (slicing by 8): the headers' CRCs are most of a count's work.
  static const auto tables = [] {
    std::array<std::array<uint32_t, 256>, 8> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
      for (size_t k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
  }();
  const auto* p = static_cast<const unsigned char*>(bytes);
  uint32_t c = ~crc;
  for (; length >= 8; p += 8, length -= 8) {
    const uint32_t lo = c ^ Le32(p);
    const uint32_t hi = Le32(p + 4);
    c = tables[7][lo & 0xFF] ^ tables[6][(lo >> 8) & 0xFF] ^ tables[5][(lo >> 16) & 0xFF] ^ tables[4][lo >> 24] ^
        tables[3][hi & 0xFF] ^ tables[2][(hi >> 8) & 0xFF] ^ tables[1][(hi >> 16) & 0xFF] ^ tables[0][hi >> 24];
  }
  for (; length > 0; ++p, --length) c = tables[0][(c ^ *p) & 0xFF] ^ (c >> 8);
  return ~c;
}

uint16_t LhaCrc16(uint16_t crc, const void* bytes, size_t length) {
  static const auto table = [] {
    std::array<uint16_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xA001u ^ (c >> 1) : c >> 1;
      t[i] = static_cast<uint16_t>(c);
    }
    return t;
  }();
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < length; ++i) crc = static_cast<uint16_t>(table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8));
  return crc;
}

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

namespace {

// Whether an LZH header may begin at `p` (22 bytes): a method this format
// has, and a level and attribute that go with it.
bool LooksLikeLzhHeader(const unsigned char* p) {
  if (p[0] == 0 || p[2] != '-' || p[3] != 'l' || p[6] != '-') return false;
  const unsigned char kind = p[4], method = p[5], level = p[20], attribute = p[19];
  if (kind == 'h') return ((method >= '0' && method <= '7') || method == 'd') && (level == 0 || (level <= 3 && attribute == 0x20));
  if (kind == 'z') return (method == 's' || method == '4' || method == '5') && level == 0;
  return false;
}

uint8_t Sum8(const unsigned char* p, size_t n) {
  uint8_t s = 0;
  for (size_t i = 0; i < n; ++i) s = static_cast<uint8_t>(s + p[i]);
  return s;
}

// The chain of extended headers from the size field at `at` (2 or 4 bytes
// wide) to its 0 size; their total size, size fields included, at most
// `limit`. With `crc`, the header CRC runs over them (its own field as 0) and
// `header_crc` takes the value the chain holds.
std::optional<uint64_t> LzhExtendedHeaders(FileWindow& file, off_t at, size_t field, uint64_t limit, uint16_t* crc,
                                           uint16_t& header_crc) {
  uint64_t total = field;
  for (;;) {
    const unsigned char* p = file.At(at, field);
    if (!p) return std::nullopt;
    const uint64_t size = field == 2 ? Le16(p) : Le32(p);
    if (size == 0) {
      if (crc) *crc = LhaCrc16(*crc, p, field);
      return total;
    }
    if (total + size > limit || size <= field || !Inside(file, at, size)) return std::nullopt;
    total += size;
    const unsigned char* h = file.At(at, std::min<uint64_t>(size, field + 3));
    if (!h) return std::nullopt;
    const unsigned type = h[field];
    const uint64_t data = size - field - 1;
    // A name or folder part that is there but begins with a NUL is damage.
    if ((type == 0x01 && data > 0 && h[field + 1] == 0) || (type == 0x02 && (data == 0 || h[field + 1] == 0)))
      return std::nullopt;
    if (type == 0x00 && data >= 2) {
      header_crc = static_cast<uint16_t>(Le16(h + field + 1));
      if (crc) {
        static constexpr unsigned char kZeros[2] = {0, 0};
        *crc = LhaCrc16(*crc, h, field + 1);
        *crc = LhaCrc16(*crc, kZeros, 2);
        if (!EachBlock(file, at + static_cast<off_t>(field + 3), data - 2,
                       [&](const unsigned char* b, size_t n) { *crc = LhaCrc16(*crc, b, n); }))
          return std::nullopt;
      }
    } else if (crc &&
               !EachBlock(file, at, size, [&](const unsigned char* b, size_t n) { *crc = LhaCrc16(*crc, b, n); })) {
      return std::nullopt;
    }
    at += static_cast<off_t>(size);
  }
}

// The offset right after the entry whose header begins at `at` (its data
// skipped), or none when the header is damaged or the entry cut off.
std::optional<off_t> NextLzhEntry(FileWindow& file, off_t at) {
  const unsigned char* p = file.At(at, 22);
  if (!p || !LooksLikeLzhHeader(p)) return std::nullopt;
  const unsigned level = p[20];
  uint64_t packed = Le32(p + 7);
  uint64_t header = 0;
  if (level == 0 || level == 1) {
    header = uint64_t{p[0]} + 2;
    const uint8_t sum = p[1];
    const size_t name = p[21];
    const int64_t rest = static_cast<int64_t>(header) - (level == 0 ? 24 : 27) - static_cast<int64_t>(name);
    // Level 0 may leave out the data CRC (two bytes short).
    if (level == 0 ? ((name > 221 || rest < 0) && rest != -2) : (name > 230 || rest < 0)) return std::nullopt;
    if (!(p = file.At(at, header)) || Sum8(p + 2, header - 2) != sum) return std::nullopt;
    if (level == 1) {
      if (std::memchr(p + 22, 0xFF, name)) return std::nullopt;
      // The extended headers follow the base header and count in its packed size.
      uint16_t unused = 0;
      const auto extended =
          LzhExtendedHeaders(file, at + static_cast<off_t>(header) - 2, 2, packed + 2, nullptr, unused);
      if (!extended || *extended - 2 > packed) return std::nullopt;
    }
  } else {
    // Levels 2 and 3: the whole header's size, a CRC of it in an extended header.
    const size_t fixed = level == 2 ? 24 : 28;
    if (!(p = file.At(at, fixed))) return std::nullopt;
    if (level == 3 && Le16(p) != 4) return std::nullopt;
    header = level == 2 ? Le16(p) : Le32(p + 24);
    if (header < (level == 2 ? fixed : fixed + 4)) return std::nullopt;
    uint16_t crc = LhaCrc16(0, p, fixed);
    uint16_t header_crc = 0;
    const auto extended =
        LzhExtendedHeaders(file, at + static_cast<off_t>(fixed), level == 2 ? 2 : 4, header - fixed, &crc, header_crc);
    if (!extended) return std::nullopt;
    if (level == 2 && !EachBlock(file, at + static_cast<off_t>(fixed + *extended), header - fixed - *extended,
                                 [&](const unsigned char* b, size_t n) { crc = LhaCrc16(crc, b, n); }))
      return std::nullopt;
    if (crc != header_crc) return std::nullopt;
  }
  if (!Inside(file, at, header + packed)) return std::nullopt;
  return at + static_cast<off_t>(header + packed);
}

// Where the first header is: at the start, or after a self-extractor's program.
std::optional<off_t> FirstLzhHeader(FileWindow& file) {
  const unsigned char* p = file.At(0, 22);
  if (p && LooksLikeLzhHeader(p)) return 0;
  if (!file.At(0, 2) || std::memcmp(file.At(0, 2), "MZ", 2) != 0) return std::nullopt;
  const off_t limit = std::min(file.size(), kMaxSfx);
  for (off_t at = 2; at + 22 <= limit; ++at) {
    p = file.At(at, 22);
    if (p && p[2] == '-' && LooksLikeLzhHeader(p) && NextLzhEntry(file, at)) return at;
  }
  return std::nullopt;
}

}  // namespace

std::optional<int64_t> CountLzhEntries(FileWindow& file) {
  std::optional<off_t> at = FirstLzhHeader(file);
  int64_t count = 0;
  while (at) {
    const unsigned char* p = file.At(*at, 1);
    if (!p) return std::nullopt;  // the end of the file, but no end mark: cut between two entries
    if (*p == 0) return count;
    at = NextLzhEntry(file, *at);
    ++count;
  }
  return std::nullopt;
}

namespace {

constexpr std::string_view kRar4Signature("Rar!\x1A\x07\x00", 7);
constexpr std::string_view kRar5Signature("Rar!\x1A\x07\x01\x00", 8);

// RAR 5's variable-length integer at `p` (at most `avail` bytes); its length
// in bytes, 0 when it does not end within them or within ten.
size_t Vint(const unsigned char* p, size_t avail, uint64_t& value) {
  value = 0;
  for (size_t i = 0; i < std::min<size_t>(avail, 10); ++i) {
    value |= uint64_t{p[i] & 0x7Fu} << (7 * i);
    if (!(p[i] & 0x80)) return i + 1;
  }
  return 0;
}

// Where the chain of blocks begins (after the signature), and which format.
bool FindRarStart(FileWindow& file, off_t& start, bool& rar5) {
  const off_t limit = std::min(file.size(), kMaxSfx);
  for (off_t at = 0; at < limit;) {
    const size_t length = static_cast<size_t>(std::min<off_t>(FileWindow::kBlock, file.size() - at));
    const unsigned char* p = file.At(at, length);
    if (!p || length < kRar4Signature.size()) return false;
    const std::string_view block(reinterpret_cast<const char*>(p), length);
    for (size_t i = block.find("Rar!"); i != std::string_view::npos; i = block.find("Rar!", i + 1)) {
      if (at + static_cast<off_t>(i) >= limit) return false;
      const std::string_view rest = block.substr(i);
      if (rest.size() < kRar5Signature.size() && at + static_cast<off_t>(block.size()) < file.size()) break;
      for (const std::string_view signature : {kRar5Signature, kRar4Signature}) {
        if (rest.substr(0, signature.size()) != signature) continue;
        start = at + static_cast<off_t>(i + signature.size());
        rar5 = signature == kRar5Signature;
        return true;
      }
    }
    // The next block overlaps this one by a signature's length.
    if (at + static_cast<off_t>(length) >= file.size()) return false;
    at += static_cast<off_t>(length - kRar5Signature.size());
  }
  return false;
}

// Whether the low 16 bits of the CRC-32 of `length` bytes from `at` are `want`.
bool Crc16Of32(FileWindow& file, off_t at, uint64_t length, uint32_t want) {
  uint32_t crc = 0;
  return EachBlock(file, at, length, [&](const unsigned char* b, size_t n) { crc = Crc32(crc, b, n); }) &&
         (crc & 0xFFFF) == want;
}

std::optional<int64_t> CountRar4(FileWindow& file, off_t at) {
  bool volume = false;
  int64_t files = 0;
  for (;;) {
    if (at == file.size()) return volume ? std::nullopt : std::optional<int64_t>(files);  // left out: the end block
    const unsigned char* h = file.At(at, 7);
    if (!h) return std::nullopt;
    const unsigned type = h[2];
    const uint32_t flags = Le16(h + 3);
    const uint32_t crc = Le16(h);
    uint64_t size = Le16(h + 5);
    uint64_t data = 0;  // after the block, not in its CRC
    switch (type) {
      case 0x72:  // marker
        size = 7;
        break;
      case 0x73:  // main header
        // 0x0080: the headers are encrypted; 0x0001: one volume of several.
        if (size < 13 || (flags & 0x0080) || !Inside(file, at, size) || !Crc16Of32(file, at + 2, size - 2, crc))
          return std::nullopt;
        volume = (flags & 0x0001) != 0;
        break;
      case 0x74:    // file
      case 0x7A: {  // service data (comment, recovery record, ...)
        if (size < 7 + 25 || !Inside(file, at, size) || !(h = file.At(at, 7 + 25))) return std::nullopt;
        data = Le32(h + 7);
        size_t fixed = 7 + 25;
        if (flags & 0x0100) {  // large: high halves of the sizes
          fixed += 8;
          if (size < fixed || !(h = file.At(at, fixed))) return std::nullopt;
          data |= uint64_t{Le32(h + 32)} << 32;
        }
        if (fixed + Le16(h + 7 + 19) > size || !Crc16Of32(file, at + 2, size - 2, crc)) return std::nullopt;
        if (type == 0x74) {
          if (flags & 0x0003) return std::nullopt;  // continued from or in another volume
          ++files;
        }
        break;
      }
      case 0x75:  // old comment, authenticity, subblock, recovery, signature
      case 0x76:
      case 0x77:
      case 0x78:
      case 0x79:
      case 0x7B:  // end of archive
        if (size < 7) return std::nullopt;
        if (flags & 0x8000) {  // data follows, counted in the block's CRC
          if (size < 11 || !(h = file.At(at, 11))) return std::nullopt;
          size += Le32(h + 7);
        }
        if (!Inside(file, at, size) || !Crc16Of32(file, at + 2, size - 2, crc)) return std::nullopt;
        // 0x0001 in the end block: another volume follows.
        if (type == 0x7B) return volume || (flags & 0x0001) ? std::nullopt : std::optional<int64_t>(files);
        break;
      default:
        return std::nullopt;
    }
    if (!Inside(file, at, size + data)) return std::nullopt;
    at += static_cast<off_t>(size + data);
  }
}

std::optional<int64_t> CountRar5(FileWindow& file, off_t at) {
  constexpr uint64_t kMaxHeader = 2 << 20;
  bool volume = false;
  int64_t files = 0;
  for (;;) {
    // A block: CRC-32, size, then that many bytes of header; its data after it.
    const size_t avail = static_cast<size_t>(std::min<off_t>(16, file.size() - at));
    const unsigned char* p = avail >= 5 ? file.At(at, avail) : nullptr;
    if (!p) return std::nullopt;  // RAR 5 always ends in its end-of-archive header
    const uint32_t crc = Le32(p);
    uint64_t size = 0;
    const size_t size_length = Vint(p + 4, avail - 4, size);
    if (!size_length || size == 0 || size + size_length > kMaxHeader || !Inside(file, at + 4, size_length + size))
      return std::nullopt;
    uint32_t computed = 0;
    if (!EachBlock(file, at + 4, size_length + size,
                   [&](const unsigned char* b, size_t n) { computed = Crc32(computed, b, n); }) ||
        computed != crc)
      return std::nullopt;
    const off_t body = at + 4 + static_cast<off_t>(size_length);
    const size_t fields = static_cast<size_t>(std::min<uint64_t>(size, 64));
    const unsigned char* f = file.At(body, fields);
    if (!f) return std::nullopt;
    size_t used = 0;
    auto next = [&](uint64_t& v) {
      const size_t n = Vint(f + used, fields - used, v);
      used += n;
      return n != 0;
    };
    uint64_t type = 0, flags = 0, extra = 0, data = 0;
    if (!next(type) || !next(flags)) return std::nullopt;
    if ((flags & 0x0001) && !next(extra)) return std::nullopt;
    if ((flags & 0x0002) && !next(data)) return std::nullopt;
    switch (type) {
      case 1: {  // main archive header; 0x0001: one volume of several
        uint64_t archive_flags = 0;
        if (!next(archive_flags)) return std::nullopt;
        volume = (archive_flags & 0x0001) != 0;
        break;
      }
      case 2:  // file; 0x0008, 0x0010: continued from or in another volume
        if (flags & 0x0018) return std::nullopt;
        ++files;
        break;
      case 3:  // service data
        break;
      case 5: {  // end of archive; 0x0001: another volume follows
        uint64_t end_flags = 0;
        if (!next(end_flags) || volume || (end_flags & 0x0001)) return std::nullopt;
        return files;
      }
      default:  // 4: the headers that follow are encrypted; others only where marked "skip if unknown"
        if (type == 4 || !(flags & 0x0004)) return std::nullopt;
        break;
    }
    const off_t after = body + static_cast<off_t>(size);
    if (!Inside(file, after, data)) return std::nullopt;
    at = after + static_cast<off_t>(data);
  }
}

}  // namespace

std::optional<int64_t> CountRarEntries(FileWindow& file) {
  off_t start = 0;
  bool rar5 = false;
  if (!FindRarStart(file, start, rar5)) return std::nullopt;
  return rar5 ? CountRar5(file, start) : CountRar4(file, start);
}

}  // namespace pelmak
