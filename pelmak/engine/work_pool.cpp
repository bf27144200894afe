#include "pelmak/engine/work_pool.h"

#include "common/parallel_tasks.h"

#include <system_error>

namespace pelmak {

WorkPool::WorkPool(unsigned threads) {
  if (threads == 0) threads = rp::UsableCores();
  workers_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    try {
      workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      if (!workers_.empty()) break;  // fewer workers do the same work
      throw;
    }
  }
}

WorkPool::~WorkPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void WorkPool::Submit(Task task) {
  {
    std::lock_guard lock(mutex_);
    stack_.push_back(std::move(task));
    ++unfinished_;
  }
  work_ready_.notify_one();
}

void WorkPool::SubmitAll(std::vector<Task>& tasks) {
  if (tasks.empty()) return;
  const size_t n = tasks.size();
  {
    std::lock_guard lock(mutex_);
    // Reversed, so that the first task of the batch is taken first.
    for (auto it = tasks.rbegin(); it != tasks.rend(); ++it) stack_.push_back(std::move(*it));
    unfinished_ += n;
  }
  tasks.clear();
  if (n == 1) {
    work_ready_.notify_one();
  } else {
    work_ready_.notify_all();
  }
}

void WorkPool::Wait(const std::function<void()>& tick, std::chrono::milliseconds interval) {
  std::unique_lock lock(mutex_);
  while (unfinished_ != 0) {
    if (!tick) {
      all_done_.wait(lock, [this] { return unfinished_ == 0; });
      break;
    }
    if (all_done_.wait_for(lock, interval, [this] { return unfinished_ == 0; })) break;
    lock.unlock();
    tick();
    lock.lock();
  }
}

void WorkPool::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [this] { return stopping_ || !stack_.empty(); });
    if (stack_.empty()) return;  // stopping
    Task task = std::move(stack_.back());
    stack_.pop_back();
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
    if (--unfinished_ == 0) all_done_.notify_all();
  }
}

}  // namespace pelmak
