// mktime() and localtime_r() defined in the program itself, which the dynamic
// linker binds libarchive's calls to; outside an UnreadDates they hand over to
// the C library's own.
#include "pelmak/engine/unread_dates.h"

#include <dlfcn.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "pelmak/engine/civil_time.h"

namespace pelmak {
namespace {

thread_local bool unread_dates = false;

template <typename F>
F NextDefinition(const char* name) {
  void* f = ::dlsym(RTLD_NEXT, name);
  if (!f) {
    std::fprintf(stderr, "pelmak: the C library has no %s\n", name);
    std::abort();
  }
  return reinterpret_cast<F>(f);
}

// The UTC calendar fields of `t`; false when its year does not fit a tm.
bool UtcFields(int64_t t, struct tm* out) {
  const int64_t days = FloorDiv(t, 86400);
  const int64_t secs = t - days * 86400;
  const auto [year, mon, mday] = CivilFromDays(days);
  if (year - 1900 < INT_MIN || year - 1900 > INT_MAX) return false;
  out->tm_year = static_cast<int>(year - 1900);
  out->tm_mon = static_cast<int>(mon - 1);
  out->tm_mday = static_cast<int>(mday);
  out->tm_hour = static_cast<int>(secs / 3600);
  out->tm_min = static_cast<int>(secs / 60 % 60);
  out->tm_sec = static_cast<int>(secs % 60);
  out->tm_wday = static_cast<int>(days + 4 - FloorDiv(days + 4, 7) * 7);  // 1970-01-01 was a Thursday
  out->tm_yday = static_cast<int>(days - DaysFromCivil(year, 1, 1));
  out->tm_isdst = 0;
  out->tm_gmtoff = 0;
  out->tm_zone = "GMT";  // as gmtime_r() names it
  return true;
}

time_t UtcMktime(struct tm* tp) {
  const int64_t mon = tp->tm_mon;
  const int64_t year = int64_t{tp->tm_year} + 1900 + FloorDiv(mon, 12);
  const int64_t days = DaysFromCivil(year, mon - FloorDiv(mon, 12) * 12 + 1, 1) + tp->tm_mday - 1;
  const int64_t t = days * 86400 + int64_t{tp->tm_hour} * 3600 + int64_t{tp->tm_min} * 60 + tp->tm_sec;
  struct tm fields;
  if (!UtcFields(t, &fields)) {
    errno = EOVERFLOW;
    return -1;
  }
  *tp = fields;
  return static_cast<time_t>(t);
}

}  // namespace

UnreadDates::UnreadDates() : outer_(unread_dates) { unread_dates = true; }
UnreadDates::~UnreadDates() { unread_dates = outer_; }
bool UnreadDates::Active() { return unread_dates; }

}  // namespace pelmak

extern "C" time_t mktime(struct tm* tp) noexcept {
  if (pelmak::unread_dates) return pelmak::UtcMktime(tp);
  static const auto next = pelmak::NextDefinition<time_t (*)(struct tm*)>("mktime");
  return next(tp);
}

extern "C" struct tm* localtime_r(const time_t* __restrict timer, struct tm* __restrict tp) noexcept {
  if (pelmak::unread_dates) {
    if (pelmak::UtcFields(*timer, tp)) return tp;
    errno = EOVERFLOW;
    return nullptr;
  }
  static const auto next =
      pelmak::NextDefinition<struct tm* (*)(const time_t* __restrict, struct tm* __restrict)>("localtime_r");
  return next(timer, tp);
}
