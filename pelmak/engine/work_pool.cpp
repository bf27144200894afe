/*
 * Runs tasks on a set of threads that share one stack under mutex_, and changes how many of them
 * take tasks by what the timed file-system calls cost. Each worker loops in Work(); those whose id
 * is below active_ take tasks, the others park. Timed calls report to Noted(), which now and then
 * lets one thread through to Retune(), and that starts threads or moves the active count. Where
 * both mutexes are held, grow_mutex_ is taken before mutex_.
 */
#include "pelmak/engine/work_pool.h"

#include "common/parallel_tasks.h"

#include <system_error>

namespace pelmak {

WorkPool::WorkPool(unsigned threads) {
  if (threads == 0) threads = rp::UsableCores();
  workers_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    try {
      workers_.emplace_back([this, i] { Work(i); });
    } catch (const std::system_error&) {
      if (!workers_.empty()) break;  // fewer workers do the same work
      throw;
    }
  }
  cores_ = static_cast<unsigned>(workers_.size());
  // Workers started above found active_ at 0 and parked. The count is set under mutex_, or a
  // worker between its check and its sleep would miss the wake-up.
  std::lock_guard lock(mutex_);
  active_.store(cores_, std::memory_order_relaxed);
  parked_.notify_all();
}

WorkPool::~WorkPool() {
  // Held through the joins, so that no thread is added to workers_ meanwhile; a worker in Retune()
  // only tries this lock and goes on. Active workers leave once the stack is empty, so tasks still
  // queued are run first.
  std::lock_guard grow(grow_mutex_);
  growing_stopped_ = true;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  parked_.notify_all();
  work_ready_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void WorkPool::Submit(Task task) {
  {
    std::lock_guard lock(mutex_);
    stack_.push_back(std::move(task));
    // A task that submits is itself still counted, so unfinished_ cannot reach 0 before its new
    // tasks are in it.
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

// Not to be called from a task: that task counts in unfinished_, so the wait would not end.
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

void WorkPool::Work(unsigned id) {
  std::unique_lock lock(mutex_);
  for (;;) {
    const auto active = [this, id] { return id < active_.load(std::memory_order_relaxed); };
    // A worker beyond the active count sleeps apart, so that a task's wake-up
    // always reaches one that takes it.
    parked_.wait(lock, [&] { return stopping_ || active(); });
    work_ready_.wait(lock, [&] { return stopping_ || !stack_.empty() || !active(); });
    if (!active()) {
      if (!stack_.empty()) work_ready_.notify_one();  // the wake-up it may have taken
      if (stopping_) return;
      continue;
    }
    if (stack_.empty()) return;  // stopping
    Task task = std::move(stack_.back());
    stack_.pop_back();
    lock.unlock();
    task();
    // Whatever the task captured is destroyed before it counts as finished, so its captures are
    // gone when Wait() returns, and this happens outside the lock.
    task = nullptr;
    lock.lock();
    if (--unfinished_ == 0) all_done_.notify_all();
  }
}

void WorkPool::Noted(int64_t wall_ns, int64_t cpu_ns, uint32_t calls) {
  calls_.fetch_add(calls, std::memory_order_relaxed);
  samples_.fetch_add(1, std::memory_order_relaxed);
  wall_ns_.fetch_add(wall_ns, std::memory_order_relaxed);
  cpu_ns_.fetch_add(cpu_ns, std::memory_order_relaxed);
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch()).count();
  int64_t due = next_reading_ns_.load(std::memory_order_relaxed);
  // Of the threads that find the same reading due, the exchange lets one through.
  if (now < due || !next_reading_ns_.compare_exchange_strong(due, now + kReadingNs, std::memory_order_relaxed)) return;
  Retune(now);
}

void WorkPool::Retune(int64_t now) {
  std::unique_lock grow(grow_mutex_, std::try_to_lock);
  if (!grow.owns_lock() || growing_stopped_) return;
  const uint64_t calls = calls_.load(std::memory_order_relaxed), samples = samples_.load(std::memory_order_relaxed);
  const int64_t wall = wall_ns_.load(std::memory_order_relaxed), cpu = cpu_ns_.load(std::memory_order_relaxed);
  if (read_ns_ == 0) {  // the first reading starts here, and is judged soon
    read_ns_ = now;
    read_calls_ = calls;
    read_samples_ = samples;
    read_wall_ns_ = wall;
    read_cpu_ns_ = cpu;
    next_reading_ns_.store(now + kFirstReadingNs, std::memory_order_relaxed);
    return;
  }
  PaceReading r;
  r.workers = active_.load(std::memory_order_relaxed);
  r.calls = calls - read_calls_;
  r.samples = samples - read_samples_;
  r.seconds = static_cast<double>(now - read_ns_) / 1e9;
  r.wall_ns = wall - read_wall_ns_;
  r.cpu_ns = cpu - read_cpu_ns_;
  {
    std::lock_guard lock(mutex_);
    r.queued = stack_.size();
  }
  const unsigned next = NextWorkers(r, cores_, trend_);
  // Too little to judge by: the read_ figures stay, so the next reading spans this stretch too.
  if (r.calls < kFewestCalls && r.samples < kFewestSamples) {
    next_reading_ns_.store(0, std::memory_order_relaxed);  // judged with the next timed call
    return;
  }
  read_ns_ = now;
  read_calls_ = calls;
  read_samples_ = samples;
  read_wall_ns_ = wall;
  read_cpu_ns_ = cpu;
  calls_wait_.store(trend_.waiting, std::memory_order_relaxed);
  while (workers_.size() < next) {
    const unsigned id = static_cast<unsigned>(workers_.size());
    try {
      workers_.emplace_back([this, id] { Work(id); });
    } catch (const std::system_error&) {
      break;  // as many as the system gives
    }
  }
  const unsigned active = std::min<unsigned>(next, static_cast<unsigned>(workers_.size()));
  if (active == r.workers) return;
  {
    std::lock_guard lock(mutex_);
    active_.store(active, std::memory_order_relaxed);
  }
  // Both sets are woken: parked workers now below the count start, and idle ones above it go to
  // park. From 8 to 6, ids 6 and 7 leave work_ready_.
  parked_.notify_all();
  work_ready_.notify_all();
}

}  // namespace pelmak
