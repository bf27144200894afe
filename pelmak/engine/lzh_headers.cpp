// LZH: the entry headers of levels 0 to 3, one after another, to the end mark.
#include "pelmak/engine/archive_headers.h"

#include <algorithm>
#include <cstring>

#include "pelmak/engine/archive_bytes.h"

namespace pelmak {

using namespace archive_bytes;

namespace {

// Whether an LZH header may begin at `p` (22 bytes): a method this format
// has, and a level and attribute that go with it.
bool LooksLikeLzhHeader(const unsigned char* p) {
  if (p[0] == 0 || p[2] != '-' || p[3] != 'l' || p[6] != '-') return false;
  const unsigned char kind = p[4], method = p[5], level = p[20], attribute = p[19];
  if (kind == 'h')
    return ((method >= '0' && method <= '7') || method == 'd') && (level == 0 || (level <= 3 && attribute == 0x20));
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


}  // namespace pelmak
