/*
 * Serves byte ranges of an open file from one kept block, and computes the two checksums. At
 * refills the block from the requested offset when the range is not held whole, so a returned
 * pointer is good only until a later call refills it. Both checksums carry on from an earlier
 * result and build their tables on first use.
 */
#include "pelmak/engine/archive_headers.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "pelmak/engine/archive_bytes.h"

namespace pelmak {

using archive_bytes::Le32;

const unsigned char* FileWindow::At(off_t offset, size_t length) {
  // The offset is tested against size_ first, so size_ - offset cannot be negative when it is cast
  // to unsigned.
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
  // After an early end or a read error, a partly filled block still serves a request that it
  // covers.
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
    // t[k][i] is the effect of byte i followed by k zero bytes, so eight lookups can be combined
    // in one step.
    for (uint32_t i = 0; i < 256; ++i)
      for (size_t k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
  }();
  const auto* p = static_cast<const unsigned char*>(bytes);
  // The inversion here undoes the one at the return, which lets a caller pass the last result back
  // in.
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


}  // namespace pelmak
