#include "pelmak/engine/call_pace.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "pelmak/engine/work_pool.h"

namespace pelmak {
namespace {

constexpr unsigned kCores = 15;

// `calls` in a tenth of a second by `workers`, each timed one taking `wall_us`
// of which `cpu_us` on the CPU.
PaceReading Reading(unsigned workers, uint64_t calls, double wall_us, double cpu_us, size_t queued = 100,
                    uint64_t samples = 0) {
  PaceReading r;
  r.workers = workers;
  r.calls = calls;
  r.samples = samples;
  r.seconds = 0.1;
  r.wall_ns = static_cast<int64_t>(wall_us * 1000) * 10;
  r.cpu_ns = static_cast<int64_t>(cpu_us * 1000) * 10;
  r.queued = queued;
  return r;
}

TEST(CallPace, WorkersFollowWhatTheCallsWaitFor) {
  const PaceTrend fresh;
  PaceTrend grown;  // doubled from 15 to 30 when 15 made 1,000 calls a tenth of a second
  grown.waiting = true;
  grown.before = 15;
  grown.rate_before = 10000;
  PaceTrend settled = grown;
  settled.settled = true;
  const struct {
    const char* what;
    PaceReading reading;
    PaceTrend trend;
    unsigned workers;
    bool waiting;
  } cases[] = {
      {"warm disk: calls at CPU speed stay at the cores", Reading(15, 100000, 2, 1.8), fresh, 15, false},
      {"warm disk, busy machine: preempted calls still do not wait", Reading(15, 50000, 6, 1.5), fresh, 15, false},
      {"grown, then the calls answer at CPU speed: back to the cores", Reading(120, 100000, 2, 1.8), grown, 15, false},
      {"slow share: calls that wait double the workers", Reading(15, 700, 2000, 15), fresh, 30, true},
      {"the doubling paid: double again", Reading(30, 1400, 2000, 15), grown, 60, true},
      {"the doubling bought under a tenth more: back to before", Reading(30, 1050, 2000, 15), grown, 15, true},
      {"settled: stays", Reading(15, 1000, 2000, 15), settled, 15, true},
      {"nothing queued: more workers would idle", Reading(15, 700, 2000, 15, 0), fresh, 15, true},
      {"at the most workers: stays", Reading(kMostWorkers, 9000, 2000, 15), fresh, kMostWorkers, true},
      {"near the most: no further", Reading(200, 9000, 2000, 15), fresh, kMostWorkers, true},
      {"too few calls to judge: unchanged", Reading(30, kFewestCalls - 1, 2000, 15), grown, 30, true},
      {"too few calls, warm: unchanged too", Reading(15, 10, 2, 1.8), fresh, 15, false},
      {"few calls, all timed and slow: judged", Reading(15, kFewestSamples, 2000, 15, 100, kFewestSamples), fresh, 30,
       true},
      {"few calls, all timed, at CPU speed: the cores", Reading(15, kFewestSamples, 2, 1.8, 100, kFewestSamples),
       grown, 15, false},
      {"too few timed to judge: unchanged", Reading(30, kFewestSamples - 1, 2000, 15, 100, kFewestSamples - 1), grown,
       30, true},
  };
  for (const auto& c : cases) {
    PaceTrend trend = c.trend;
    EXPECT_EQ(NextWorkers(c.reading, kCores, trend), c.workers) << c.what;
    EXPECT_EQ(trend.waiting, c.waiting) << c.what;
  }
}

TEST(CallPace, GrowsWhileTheRateRisesAndSettlesWhereItStops) {
  // A share that gives at most 8,000 calls a second however many ask.
  PaceTrend trend;
  unsigned workers = 2;
  for (int i = 0; i < 12; ++i) {
    const double rate = std::min(8000.0, workers * 500.0);  // 2 ms a call
    workers = NextWorkers(Reading(workers, static_cast<uint64_t>(rate / 10), 2000, 15), 2, trend);
  }
  EXPECT_EQ(workers, 16u);  // 32 bought nothing over 16
  EXPECT_TRUE(trend.settled);
}

// The first readings of a slow share hold a few timed calls each: they grow
// the workers, but no rate is taken from them, so a rate that only looked
// high over a few calls never settles the workers at the cores.
TEST(CallPace, ReadingsOfAFewTimedCallsGrowWithoutSettling) {
  PaceTrend trend;
  unsigned workers = NextWorkers(Reading(2, kFewestSamples, 2000, 15, 100, kFewestSamples), 2, trend);
  EXPECT_EQ(workers, 4u);
  EXPECT_EQ(trend.before, 0u);
  // Again a few timed calls, fewer a second than the first seemed to give.
  workers = NextWorkers(Reading(4, 4, 2000, 15, 100, kFewestSamples), 2, trend);
  EXPECT_EQ(workers, 8u);
  EXPECT_FALSE(trend.settled);
}

}  // namespace
}  // namespace pelmak

#include <unistd.h>

#include "pelmak/engine/work_pool.h"

namespace pelmak {
namespace {

// Workers grown for calls that wait and parked again when the calls answer at
// CPU speed: every task submitted one at a time still runs (a wake-up taken
// by a parked worker would leave it on the stack for ever).
TEST(WorkPool, EveryTaskRunsWhileWorkersGrowAndPark) {
  WorkPool pool(2);
  std::atomic<int> ran{0};
  auto run = [&](int tasks, bool wait_in_calls) {
    for (int i = 0; i < tasks; ++i) {
      pool.Submit([&pool, &ran, wait_in_calls] {
        const WorkPool::Call call(pool);
        if (wait_in_calls) {
          usleep(500);
        } else {
          (void)getppid();
        }
        ran.fetch_add(1);
      });
    }
    pool.Wait();
  };
  int submitted = 0;
  for (int round = 0; round < 40 && pool.Workers() <= pool.size(); ++round, submitted += 200) run(200, true);
  for (int round = 0; round < 400 && pool.Workers() > pool.size(); ++round, submitted += 2000) run(2000, false);
  for (int round = 0; round < 500; ++round, ++submitted) run(1, false);  // each wake-up must reach a worker
  EXPECT_EQ(ran.load(), submitted);
  EXPECT_EQ(pool.size(), 2u);
}

// A call that never sleeps takes its CPU time only, however long other
// programs keep its thread from a processor: on a machine busy with other
// work the pool keeps its size (the wall time of such calls is many times
// their CPU time there, as it is for a call that waits on a share).
TEST(WorkPool, CallsKeptFromTheProcessorByOtherProgramsAreNoWaits) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(std::max(sched_getcpu(), 0), &one);
  std::atomic<bool> stop{false};
  unsigned most = 0;
  std::thread busy_machine([&] {
    // The hogs and the pool's workers share one processor.
    if (sched_setaffinity(0, sizeof one, &one) != 0) return;
    std::vector<std::thread> hogs;
    for (int i = 0; i < 8; ++i) {
      hogs.emplace_back([&stop] {
        while (!stop.load(std::memory_order_relaxed)) {
        }
      });
    }
    {
      WorkPool pool(4);
      auto cpu_spin = [] {
        timespec start, now;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
        do {
          clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        } while ((now.tv_sec - start.tv_sec) * 1000000000L + (now.tv_nsec - start.tv_nsec) < 300000);
      };
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(3000);
      while (std::chrono::steady_clock::now() < end) {
        for (int i = 0; i < 64; ++i) {
          pool.Submit([&pool, &cpu_spin] {
            const WorkPool::Call call(pool);
            cpu_spin();
          });
        }
        pool.Wait([&] { most = std::max(most, pool.Workers()); }, std::chrono::milliseconds(5));
        most = std::max(most, pool.Workers());
      }
    }
    stop = true;
    for (std::thread& h : hogs) h.join();
  });
  busy_machine.join();
  EXPECT_EQ(most, 4u);
}

}  // namespace
}  // namespace pelmak
