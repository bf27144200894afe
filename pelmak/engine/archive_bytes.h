// What the header readers of the archive kinds share: little-endian fields, bounds, blocks read in turn.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstdint>

#include "pelmak/engine/archive_headers.h"

namespace pelmak::archive_bytes {

inline uint32_t Le16(const unsigned char* p) { return p[0] | (p[1] << 8); }
inline uint32_t Le32(const unsigned char* p) { return Le16(p) | (Le16(p + 2) << 16); }
inline uint64_t Le64(const unsigned char* p) { return Le32(p) | (uint64_t{Le32(p + 4)} << 32); }

// A self-extractor keeps the archive after its program, within this much.
inline constexpr off_t kMaxSfx = 1 << 20;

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
inline bool Inside(const FileWindow& file, off_t at, uint64_t length) {
  return at >= 0 && at <= file.size() && length <= static_cast<uint64_t>(file.size() - at);
}

}  // namespace pelmak::archive_bytes
