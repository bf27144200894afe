// What a window's worker thread hands an engine run: a cancel flag and a progress callback.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace rp {

struct RunControl {
  const std::atomic<bool>* cancel = nullptr;           // set by the window; checked now and then
  std::function<void(uint64_t done, uint64_t total)> progress;  // in units each engine names; now and then

  bool Cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
  void Report(uint64_t done, uint64_t total) const {
    if (progress) progress(done, total);
  }
};

}  // namespace rp
