// Local date-times: localtime_r(), and the days on which one offset holds worked out from the calendar.
#include "pelmak/engine/local_days.h"

#include <algorithm>
#include <climits>
#include <ctime>

#include "pelmak/engine/civil_time.h"

namespace pelmak {
namespace {

bool SameTime(const DateTime& a, const DateTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
         a.second == b.second;
}

}  // namespace

DateTime LocalTime(int64_t seconds, long* offset) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm tm {};
  // A failed call reports LONG_MIN, which fails the lower offset bound in At(), so such a day is
  // never taken as uniform.
  if (localtime_r(&t, &tm) == nullptr) tm.tm_gmtoff = LONG_MIN;
  if (offset) *offset = tm.tm_gmtoff;
  // File systems with 64-bit times keep stamps billions of years ahead, whose
  // year int cannot hold: such a file shows the last year it can.
  const int year = static_cast<int>(std::min<int64_t>(int64_t{tm.tm_year} + 1900, INT_MAX));
  return {year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

DateTime CivilTime(int64_t seconds) {
  // Rounding down keeps `rest` within 0 to 86399 before 1970 too: second -1 is day -1 with rest
  // 86399, so 23:59:59.
  const int64_t days = FloorDiv(seconds, 86400);
  const int64_t rest = seconds - days * 86400;
  const CivilDate date = CivilFromDays(days);
  return {static_cast<int>(date.year), static_cast<int>(date.month), static_cast<int>(date.day),
          static_cast<int>(rest / 3600), static_cast<int>(rest % 3600 / 60), static_cast<int>(rest % 60)};
}

LocalDays::LocalDays() : table_(new std::atomic<uint64_t>[kDays]) {
  // Zero has bit 0 clear, so each slot starts out unfilled.
  for (size_t i = 0; i < kDays; ++i) table_[i].store(0, std::memory_order_relaxed);
}

DateTime LocalDays::At(int64_t seconds) const {
  const int64_t day = FloorDiv(seconds, 86400);
  // Within these limits day + kDayLimit is 1 to 2^40 - 1 and fits its 40 bits, and years stay near
  // 1.5 billion at most, which int holds.
  if (day <= -kDayLimit || day >= kDayLimit) return LocalTime(seconds);
  // Days 16384 apart share a slot; day -1 lands in slot 16383.
  std::atomic<uint64_t>& slot = table_[static_cast<uint64_t>(day) % kDays];
  const uint64_t tag = static_cast<uint64_t>(day + kDayLimit) << kDayShift;
  uint64_t entry = slot.load(std::memory_order_relaxed);
  if ((entry & ~((uint64_t{1} << kDayShift) - 1)) != tag || !(entry & 1)) {
    long first = 0, last = 0;
    const DateTime a = LocalTime(day * 86400, &first);
    const DateTime b = LocalTime(day * 86400 + 86399, &last);
    // Equal offsets alone are not enough: with a zone that counts leap seconds, localtime_r's
    // clock differs from plain arithmetic, and SameTime() then rejects the day.
    const bool uniform = first == last && first > -kOffsetLimit && first < kOffsetLimit &&
                         SameTime(a, CivilTime(day * 86400 + first)) &&
                         SameTime(b, CivilTime(day * 86400 + 86399 + last));
    // An offset of 3600 is stored as 527888. A day that is not uniform is stored too, with bit 1
    // clear, so later calls skip the two probes.
    entry = tag | (uniform ? static_cast<uint64_t>(first + kOffsetLimit) << 2 | 2 : 0) | 1;
    slot.store(entry, std::memory_order_relaxed);
  }
  if (!(entry & 2)) return LocalTime(seconds);
  const long offset = static_cast<long>((entry >> 2) & ((uint64_t{1} << 20) - 1)) - kOffsetLimit;
  return CivilTime(seconds + offset);
}

}  // namespace pelmak
