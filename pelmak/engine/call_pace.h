// How many workers the walk's file-system calls ask for. A call that takes
// far longer than the CPU time it uses waits on a share or a disk: then more
// calls in flight finish more per second, up to a point the rule finds by
// trying; a warm disk answers at CPU speed and keeps one worker per core.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pelmak {

// What the calls did over one interval.
struct PaceReading {
  unsigned workers = 0;             // taking tasks during it
  uint64_t calls = 0;               // calls finished in it
  uint64_t samples = 0;             // of them timed
  double seconds = 0;               // its length
  int64_t wall_ns = 0, cpu_ns = 0;  // of the timed calls among them
  size_t queued = 0;                // tasks waiting at its end
};

// What the rule keeps from one reading to the next.
struct PaceTrend {
  bool waiting = false;    // the calls wait: tasks are cut small
  unsigned before = 0;     // the worker count before the last growth; 0: none
  double rate_before = 0;  // calls a second then
  bool settled = false;    // growth stopped paying: no more tries
};

constexpr unsigned kMostWorkers = 256;
constexpr double kWaitingCalls = 8;  // wall time over CPU time from which calls wait
constexpr double kWorthGrowing = 1.1;  // the rise in calls a second that a doubling must bring
constexpr uint64_t kFewestCalls = 64;  // in a reading the rule judges by
// Or as many timed calls: where the calls are slow, few are made at all.
constexpr uint64_t kFewestSamples = 6;

// The workers for the next interval, at least `cores`, at most kMostWorkers.
unsigned NextWorkers(const PaceReading& reading, unsigned cores, PaceTrend& trend);

}  // namespace pelmak
