// A set of worker threads taking tasks from one stack; tasks may add tasks.
// One worker per core, and more while the tasks' file-system calls wait.
#pragma once

#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "pelmak/engine/call_pace.h"

namespace pelmak {

class WorkPool {
 public:
  // Waits for the pool's tasks when it leaves its scope, also by an
  // exception, so that no task outlives the frame whose data it uses.
  struct WaitOnExit {
    WorkPool& pool;
    ~WaitOnExit() { pool.Wait(); }
  };

  // Around one file-system call of a task. Every call counts; a thread's
  // first kEarlyTimed calls and then one in kTimeEvery are timed in wall and
  // CPU time (reading a thread's CPU time is itself a system call), so that
  // slow calls are known after a few of them. Only a call that slept
  // waited on the file system: one that never did took only its CPU time,
  // however long other programs kept the thread from running meanwhile.
  class Call {
   public:
    explicit Call(WorkPool& pool) : pool_(pool) {
      thread_local uint32_t made = 0;
      weight_ = made < kEarlyTimed ? 1 : kTimeEvery;
      timed_ = made < kEarlyTimed || made % kTimeEvery == 0;
      ++made;
      if (timed_) {
        wall_ = WallNow();
        getrusage(RUSAGE_THREAD, &usage_);
      }
    }
    ~Call() {
      if (!timed_) return;
      const int64_t wall = WallNow() - wall_;
      struct rusage after;
      getrusage(RUSAGE_THREAD, &after);
      const int64_t cpu = CpuNs(after) - CpuNs(usage_);
      pool_.Noted(after.ru_nvcsw != usage_.ru_nvcsw ? wall : cpu, cpu, weight_);
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

   private:
    static int64_t WallNow() {
      timespec t;
      clock_gettime(CLOCK_MONOTONIC, &t);
      return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
    }
    static int64_t CpuNs(const struct rusage& u) {
      return (int64_t{u.ru_utime.tv_sec} + u.ru_stime.tv_sec) * 1000000000 +
             (int64_t{u.ru_utime.tv_usec} + u.ru_stime.tv_usec) * 1000;
    }
    WorkPool& pool_;
    bool timed_;
    uint32_t weight_;  // the calls the timed one stands for
    int64_t wall_ = 0;
    struct rusage usage_;
  };

  using Task = std::function<void()>;

  // threads 0: rp::UsableCores(). Starts as many as the system gives, at
  // least one; throws std::system_error when it gives none.
  explicit WorkPool(unsigned threads = 0);
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  // The workers for the CPU's work: the count asked for or started.
  unsigned size() const { return cores_; }
  // Taking tasks now: size(), or more while the calls wait.
  unsigned Workers() const { return active_.load(std::memory_order_relaxed); }
  // The calls take far longer than their CPU time: cut work into small tasks.
  bool CallsWait() const { return calls_wait_.load(std::memory_order_relaxed); }

  // Newest first: a walk then goes deep before wide, which keeps few folders open.
  void Submit(Task task);
  void SubmitAll(std::vector<Task>& tasks);

  // Blocks until every task, also those submitted meanwhile, has run; calls
  // `tick` about every `interval` while waiting.
  void Wait(const std::function<void()>& tick = {},
            std::chrono::milliseconds interval = std::chrono::milliseconds(100));

 private:
  static constexpr uint32_t kTimeEvery = 32;
  static constexpr uint32_t kEarlyTimed = 8;
  static constexpr int64_t kReadingNs = 50'000'000;  // between readings of the calls
  static constexpr int64_t kFirstReadingNs = 10'000'000;  // the first one after the start

  void Work(unsigned id);
  void Noted(int64_t wall_ns, int64_t cpu_ns, uint32_t calls);
  void Retune(int64_t now_ns);

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable parked_;  // workers beyond the active count
  std::condition_variable all_done_;
  std::vector<Task> stack_;
  size_t unfinished_ = 0;  // queued plus running
  bool stopping_ = false;

  unsigned cores_ = 0;
  std::atomic<unsigned> active_{0};  // workers with a lower id take tasks; changed under mutex_
  std::atomic<bool> calls_wait_{false};
  std::atomic<uint64_t> calls_{0}, samples_{0};
  std::atomic<int64_t> wall_ns_{0}, cpu_ns_{0};
  std::atomic<int64_t> next_reading_ns_{0};

  std::mutex grow_mutex_;  // workers_ and the readings' state
  std::vector<std::thread> workers_;
  bool growing_stopped_ = false;
  PaceTrend trend_;
  int64_t read_ns_ = 0;  // the last reading's time; 0: none yet
  uint64_t read_calls_ = 0, read_samples_ = 0;
  int64_t read_wall_ns_ = 0, read_cpu_ns_ = 0;
};

}  // namespace pelmak
