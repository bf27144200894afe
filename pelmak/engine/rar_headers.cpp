// RAR 1.5 to 4 and RAR 5: the block chain to the end-of-archive block.
#include "pelmak/engine/archive_headers.h"

#include <algorithm>
#include <string_view>

#include "pelmak/engine/archive_bytes.h"

namespace pelmak {

using namespace archive_bytes;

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
