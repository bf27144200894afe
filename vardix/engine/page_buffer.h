// Zeroed memory straight from the system, in large pages where it may have
// them: for the big tables and the output of a run, whose pages are touched
// all over and would otherwise cost a fault and a TLB entry each 4 KB.
#pragma once

#include <cstddef>

namespace vardix {

class PageBuffer {
 public:
  PageBuffer() = default;
  explicit PageBuffer(size_t bytes);  // std::bad_alloc when the system has no room
  ~PageBuffer();
  PageBuffer(PageBuffer&& other) noexcept;
  PageBuffer& operator=(PageBuffer&& other) noexcept;

  char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace vardix
