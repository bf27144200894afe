#include "pelmak/engine/call_pace.h"

#include <algorithm>

namespace pelmak {

unsigned NextWorkers(const PaceReading& r, unsigned cores, PaceTrend& trend) {
  // Few calls, each timed, tell whether calls wait, but not how many a second
  // the workers finish: such a reading grows without being compared.
  const bool rate_known = r.calls >= kFewestCalls;
  if ((!rate_known && r.samples < kFewestSamples) || r.seconds <= 0 || r.cpu_ns < 0 || r.wall_ns <= 0)
    return r.workers;  // too few to judge
  if (static_cast<double>(r.wall_ns) < kWaitingCalls * static_cast<double>(r.cpu_ns)) {
    trend = {};
    return cores;
  }
  trend.waiting = true;
  const double rate = static_cast<double>(r.calls) / r.seconds;
  if (rate_known && trend.before != 0 && r.workers > trend.before && rate < trend.rate_before * kWorthGrowing) {
    // The last doubling bought nothing: back to the count before it.
    trend.settled = true;
    return trend.before;
  }
  if (trend.settled || r.queued == 0 || r.workers >= kMostWorkers) return r.workers;  // more would idle
  trend.before = rate_known ? r.workers : 0;
  trend.rate_before = rate;
  return std::min(kMostWorkers, std::max(cores, r.workers * 2));
}

}  // namespace pelmak
