// What every program of the suite sets up once, at the start of main(), before any thread.
#pragma once

namespace rp {

// All of the below, in one call.
void PrepareProcess();

// glibc's mktime() and localtime_r() look at the zone file again on every
// call while TZ is unset (the list's dates, Qt). This names the zone that
// applies anyway in TZ, so the file is read once. A TZ already set is left
// alone. (Archive counting needs no dates at all: see unread_dates.h.)
void PinLocalTimeZone();

// A walk keeps about one folder open per level and worker; the soft limit of
// 1024 that sessions usually start with runs out in trees a few hundred levels
// deep. The hard limit is ours to take.
void RaiseOpenFileLimit();

// A write past RLIMIT_FSIZE then fails with EFBIG ("File too large") and is
// reported and cleaned up, instead of the signal killing the program.
void IgnoreFileSizeSignal();

}  // namespace rp
