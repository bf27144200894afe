// A fixed set of worker threads taking tasks from one stack; tasks may add tasks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pelmak {

class WorkPool {
 public:
  // Waits for the pool's tasks when it leaves its scope, also by an
  // exception, so that no task outlives the frame whose data it uses.
  struct WaitOnExit {
    WorkPool& pool;
    ~WaitOnExit() { pool.Wait(); }
  };

  using Task = std::function<void()>;

  // threads 0: rp::UsableCores(). Starts as many as the system gives, at
  // least one; throws std::system_error when it gives none.
  explicit WorkPool(unsigned threads = 0);
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  unsigned size() const { return static_cast<unsigned>(workers_.size()); }

  // Newest first: a walk then goes deep before wide, which keeps few folders open.
  void Submit(Task task);
  void SubmitAll(std::vector<Task>& tasks);

  // Blocks until every task, also those submitted meanwhile, has run; calls
  // `tick` about every `interval` while waiting.
  void Wait(const std::function<void()>& tick = {},
            std::chrono::milliseconds interval = std::chrono::milliseconds(100));

 private:
  void Work();

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable all_done_;
  std::vector<Task> stack_;
  size_t unfinished_ = 0;  // queued plus running
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace pelmak
