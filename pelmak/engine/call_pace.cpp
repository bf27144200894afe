#include "pelmak/engine/call_pace.h"

#include <algorithm>

namespace pelmak {

unsigned NextWorkers(const PaceReading& r, unsigned cores, PaceTrend& trend) {
  if (r.calls < kFewestCalls || r.seconds <= 0 || r.cpu_ns < 0 || r.wall_ns <= 0) return r.workers;  // too few to judge
  if (static_cast<double>(r.wall_ns) < kWaitingCalls * static_cast<double>(r.cpu_ns)) {
    trend = {};
    return cores;
  }
  trend.waiting = true;
  const double rate = static_cast<double>(r.calls) / r.seconds;
  if (trend.before != 0 && r.workers > trend.before && rate < trend.rate_before * kWorthGrowing) {
    // The last doubling bought nothing: back to the count before it.
    trend.settled = true;
    return trend.before;
  }
  if (trend.settled || r.queued == 0 || r.workers >= kMostWorkers) return r.workers;  // more would idle
  trend.before = r.workers;
  trend.rate_before = rate;
  return std::min(kMostWorkers, std::max(cores, r.workers * 2));
}

}  // namespace pelmak
