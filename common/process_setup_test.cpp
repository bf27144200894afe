/*
 * Tests each setup step on the real state of the test process. Since time zone, limits and signal
 * actions outlive a single test, each test notes the old value first and puts it back at its end.
 */
#include "common/process_setup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace rp {
namespace {

TEST(PinLocalTimeZone, NamesTheZoneThatAppliesAnywayAndKeepsAGivenOne) {
  const char* given = std::getenv("TZ");
  // Copied, because the setenv() and unsetenv() calls below may invalidate the pointer getenv()
  // gave.
  const std::string saved = given ? given : "";
  const time_t instant = 1216450800;
  auto local = [instant] {
    std::tm t{};
    localtime_r(&instant, &t);
    return std::to_string(t.tm_hour) + ":" + std::to_string(t.tm_min) + " " + std::to_string(t.tm_gmtoff);
  };
  ::unsetenv("TZ");
  ::tzset();
  // The hour, minute and UTC offset with TZ unset are the reference: naming the zone must leave
  // them as they are.
  const std::string unset = local();
  PinLocalTimeZone();
  EXPECT_STREQ(std::getenv("TZ"), ":/etc/localtime");
  EXPECT_EQ(local(), unset);
  ::setenv("TZ", "Asia/Tokyo", 1);
  PinLocalTimeZone();
  EXPECT_STREQ(std::getenv("TZ"), "Asia/Tokyo");
  if (given)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

TEST(RaiseOpenFileLimit, TakesTheHardLimit) {
  struct rlimit old_limit;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old_limit), 0);
  struct rlimit low = old_limit;
  // Lowered first, as a soft limit already equal to the hard one would make RaiseOpenFileLimit()
  // return early and prove nothing.
  low.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  RaiseOpenFileLimit();
  struct rlimit now;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
  EXPECT_EQ(now.rlim_cur, old_limit.rlim_max == RLIM_INFINITY ? rlim_t{1} << 20 : old_limit.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &old_limit);
}

TEST(IgnoreFileSizeSignal, LeavesTheSignalIgnored) {
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGXFSZ, nullptr, &before), 0);
  IgnoreFileSizeSignal();
  struct sigaction now {};
  ASSERT_EQ(::sigaction(SIGXFSZ, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  ::sigaction(SIGXFSZ, &before, nullptr);
}

}  // namespace
}  // namespace rp
