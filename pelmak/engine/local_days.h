// Local date-times of file times, worked out without the C library's time zone lock where a day allows.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "pelmak/engine/list_layout.h"

namespace pelmak {

// localtime_r() of `seconds`; its offset from UTC into `offset` (LONG_MIN
// where localtime_r fails).
DateTime LocalTime(int64_t seconds, long* offset = nullptr);

// The proleptic Gregorian date and time of a count of seconds since 1970.
DateTime CivilTime(int64_t seconds);

// The local date-times of one listing, shared by the threads that format it.
//
// localtime_r() takes glibc's one time zone lock on every call, which the
// workers formatting a big folder would queue on. A day whose first and last
// second have the same offset, each giving what localtime_r gives, has that
// offset throughout (zones change it at most once a day), so its times are
// worked out here; other days, and times localtime_r cannot take, ask it.
// Each listing has its own table, so a zone set between two runs is followed.
class LocalDays {
 public:
  LocalDays();
  DateTime At(int64_t seconds) const;

 private:
  // A slot of the table holds one day, checked on every read, in 64 bits:
  //   bit 0       the slot is filled
  //   bit 1       the day is uniform: one offset throughout
  //   bits 2-21   that offset in seconds, plus kOffsetLimit (20 bits)
  //   bits 22-61  the day since 1970, plus kDayLimit (40 bits)
  // Slots are read and written whole and relaxed: a slot another thread
  // overwrote meanwhile is a different day and is simply worked out again.
  static constexpr size_t kDays = 1 << 14;
  static constexpr int kDayShift = 22;
  static constexpr int64_t kDayLimit = int64_t{1} << 39;
  static constexpr long kOffsetLimit = 1 << 19;
  std::unique_ptr<std::atomic<uint64_t>[]> table_;
};

}  // namespace pelmak
