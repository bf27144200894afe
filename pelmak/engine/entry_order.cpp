// The order a sort leaves, kept as indices over the keys' buffer.
#include "pelmak/engine/entry_order.h"

#include <cstring>
#include <new>

namespace pelmak {

EntryOrder::EntryOrder(size_t n) : size_(n) {
  if (n == 0) return;
  buffer_.reset(std::malloc(n * sizeof(SortKey)));
  if (!buffer_) throw std::bad_alloc();
}

void EntryOrder::KeepIndices() {
  auto* bytes = static_cast<unsigned char*>(buffer_.get());
  for (size_t i = 0; i < size_; ++i) {
    // Front to back is safe in place: index i goes to bytes 4i to 4i+3, while the keys still to be
    // read begin at 20(i+1).
    uint32_t index;
    std::memcpy(&index, bytes + i * sizeof(SortKey) + offsetof(SortKey, index), sizeof index);
    std::memcpy(bytes + i * sizeof index, &index, sizeof index);
  }
  // If shrinking fails the old block stays valid and is kept; if it succeeds that block is already
  // gone, so it is released, not freed again.
  if (void* smaller = std::realloc(buffer_.get(), std::max<size_t>(1, size_) * sizeof(uint32_t))) {
    buffer_.release();
    buffer_.reset(smaller);
  }
}

void EntryOrder::Erase(size_t begin, size_t end) {
  auto* indices = static_cast<uint32_t*>(buffer_.get());
  std::memmove(indices + begin, indices + end, (size_ - end) * sizeof(uint32_t));
  size_ -= end - begin;
}

}  // namespace pelmak
