/*
 * Owns one private anonymous mapping, released on destruction or when another buffer is moved in.
 */
#include "vardix/engine/page_buffer.h"

#include <sys/mman.h>

#include <new>
#include <utility>

namespace vardix {

PageBuffer::PageBuffer(size_t bytes) : size_(bytes) {
  // mmap rejects a length of zero, so an empty buffer keeps a null pointer and is never unmapped.
  if (bytes == 0) return;
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  ::madvise(p, bytes, MADV_HUGEPAGE);  // a hint: without it the pages are small
  data_ = static_cast<char*>(p);
}

PageBuffer::~PageBuffer() {
  if (data_) ::munmap(data_, size_);
}

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
  // Without this check a self-move would unmap the pages it keeps.
  if (this != &other) {
    if (data_) ::munmap(data_, size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

}  // namespace vardix
