/*
 * Changes process-wide state through libc: the TZ variable, the soft limit on open files and the
 * action for SIGXFSZ.
 */
#include "common/process_setup.h"

#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <ctime>

namespace rp {

void PrepareProcess() {
  PinLocalTimeZone();
  RaiseOpenFileLimit();
  IgnoreFileSizeSignal();
}

void PinLocalTimeZone() {
  // glibc reads /etc/localtime when TZ is unset; ":" names that same file.
  if (!std::getenv("TZ")) ::setenv("TZ", ":/etc/localtime", 0);
  ::tzset();
}

void RaiseOpenFileLimit() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
  // A soft limit of 1024 under a hard one of 4096 becomes 4096; an unlimited hard limit gives
  // 1048576.
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? rlim_t{1} << 20 : limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

void IgnoreFileSizeSignal() { ::signal(SIGXFSZ, SIG_IGN); }

}  // namespace rp
