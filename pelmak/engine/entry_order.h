// The order of a listing's entries: sort keys of contiguous memory, a parallel sort, the indices they leave.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "pelmak/engine/work_pool.h"

namespace pelmak {

// The bytes of a name's case-folded key; with `lowered`, ASCII capitals of
// the bytes read as small letters.
struct KeyView {
  const unsigned char* p;
  size_t len;
  bool lowered;
  unsigned char operator[](size_t i) const {
    const unsigned char c = p[i];
    return lowered && c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
  }
};

// What a sort compares: the first sixteen bytes of the key, big-endian, and
// the entry; the entry is looked at only when those bytes are equal, so the
// sort runs in contiguous memory. Packed: a folder may hold millions.
#pragma pack(push, 4)
struct SortKey {
  uint64_t p0;
  uint64_t p1;
  uint32_t index;
};
#pragma pack(pop)
static_assert(sizeof(SortKey) == 20);

inline SortKey MakeSortKey(const KeyView& key, uint32_t index) {
  unsigned char bytes[16] = {};
  for (size_t i = 0; i < std::min<size_t>(16, key.len); ++i) bytes[i] = key[i];
  uint64_t p0 = 0;
  for (int i = 0; i < 8; ++i) p0 = p0 << 8 | bytes[i];
  uint64_t p1 = 0;
  for (int i = 8; i < 16; ++i) p1 = p1 << 8 | bytes[i];
  return {p0, p1, index};
}

// The sort keys of a listing and then the order they leave: the indices are
// written over the keys and the buffer shrunk to them, so that a folder of
// millions never holds both.
class EntryOrder {
 public:
  explicit EntryOrder(size_t n = 0);

  SortKey* keys() { return static_cast<SortKey*>(buffer_.get()); }
  // From keys to indices, in the order the keys are in.
  void KeepIndices();

  size_t size() const { return size_; }
  uint32_t operator[](size_t i) const { return static_cast<const uint32_t*>(buffer_.get())[i]; }
  uint32_t& operator[](size_t i) { return static_cast<uint32_t*>(buffer_.get())[i]; }
  // Drops the indices [begin, end).
  void Erase(size_t begin, size_t end);

 private:
  struct Free {
    void operator()(void* p) const { std::free(p); }
  };
  std::unique_ptr<void, Free> buffer_;
  size_t size_;
};

// Quicksort whose parts are sorted by the pool's workers. The pivot is the
// median of a spread sample, as names cluster (IMG_, DSC...); past a depth
// limit a part is left to std::sort, so the worst case stays n log n.
template <typename Less>
void ParallelSort(SortKey* first, SortKey* last, WorkPool& pool, const Less& less, int depth = 40) {
  constexpr ptrdiff_t kSerial = 1 << 14;
  constexpr int kSample = 31;
  for (; last - first > kSerial && depth > 0; --depth) {
    const ptrdiff_t n = last - first;
    SortKey sample[kSample];
    for (int i = 0; i < kSample; ++i) sample[i] = first[n * (2 * i + 1) / (2 * kSample)];
    std::nth_element(sample, sample + kSample / 2, sample + kSample, less);
    const SortKey pivot = sample[kSample / 2];
    SortKey* middle = std::partition(first, last, [&](const SortKey& k) { return less(k, pivot); });
    pool.Submit([middle, last, &pool, &less, depth] { ParallelSort(middle, last, pool, less, depth - 1); });
    last = middle;
  }
  std::sort(first, last, less);
}

}  // namespace pelmak
