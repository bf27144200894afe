/*
 * Spreads numbered tasks over threads that draw from one shared counter, so a slow task holds up
 * only the thread that has it. The calling thread works as worker 0 beside its helpers; the stop
 * flag and the first exception are shared between them.
 */
#include "common/parallel_tasks.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace rp {

unsigned UsableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  // Reached when the affinity can't be read. hardware_concurrency() may give 0 for "unknown",
  // hence the floor of 1.
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

void RunTasks(size_t tasks, unsigned threads, const std::function<void(size_t, unsigned)>& task,
              const std::function<bool()>& go_on) {
  if (tasks == 0) return;
  if (threads == 0) threads = UsableCores();
  // 8 threads for 3 tasks become 3. The result is at least 1, so `threads - 1` below can't wrap.
  threads = static_cast<unsigned>(std::min<size_t>(threads, tasks));
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  std::exception_ptr error;
  std::mutex error_mutex;
  auto work = [&](unsigned worker) {
    const bool caller = worker == 0;
    for (;;) {
      if (stop.load(std::memory_order_relaxed)) return;
      if (caller && go_on && !go_on()) {
        stop = true;
        return;
      }
      // The counter may pass `tasks`: a thread that finds nothing left has still added one.
      const size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= tasks) return;
      try {
        task(i, worker);
      } catch (...) {
        std::lock_guard lock(error_mutex);
        if (!error) error = std::current_exception();
        stop = true;
        return;
      }
    }
  };
  {
    std::vector<std::jthread> helpers;
    helpers.reserve(threads - 1);
    try {
      for (unsigned t = 1; t < threads; ++t) helpers.emplace_back([&work, t] { work(t); });
    } catch (const std::system_error&) {
      // Fewer threads than asked for: the ones there are take all the tasks.
    }
    work(0);
  }
  // The helpers were joined as the block above closed, so `error` is read without the mutex.
  if (error) std::rethrow_exception(error);
}

}  // namespace rp
