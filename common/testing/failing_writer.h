// A writer for AtomicFile that fails after a given number of bytes, as a full disk would.
#pragma once

#include <cerrno>
#include <cstdint>

#include "common/atomic_file.h"

namespace rp::testing {

class FailingWriter : public ByteWriter {
 public:
  explicit FailingWriter(uint64_t limit, int error = ENOSPC) : left_(limit), error_(error) {}

  ssize_t Write(int fd, const char* data, size_t size) override {
    if (left_ == 0) {
      errno = error_;
      return -1;
    }
    size_t n = size < left_ ? size : static_cast<size_t>(left_);
    ssize_t written = ByteWriter::Write(fd, data, n);
    if (written > 0) left_ -= static_cast<uint64_t>(written);
    return written;
  }

 private:
  uint64_t left_;
  int error_;
};

}  // namespace rp::testing
