#include "pelmak/engine/local_days.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "common/testing/temp_tree.h"
#include "pelmak/engine/testing/listed.h"

namespace pelmak {
namespace {

using testing::List;
using testing::Listed;

// The dates a listing gives are those localtime_r gives, also on the days a
// zone changes its offset (by an hour, by half an hour, by a whole day), with
// leap seconds, and far from today.
TEST(LocalDays, DatesAreLocalTimeAcrossZoneChanges) {
  const char* const zones[] = {"Europe/Berlin",   "America/New_York", "Australia/Lord_Howe",
                               "Pacific/Apia",    "right/UTC",        "EST5EDT,M3.2.0,M11.1.0"};
  const long long days[] = {
      1616889600,  // 2021-03-28: Europe to summer time
      1615680000,  // 2021-03-14: America to summer time
      1617494400,  // 2021-04-04: Lord Howe back by half an hour
      1325116800,  // 2011-12-29: Apia skips a day
      1483142400,  // 2016-12-31: a leap second at its end
      -300000000,  // 1960
      4102444800,  // 2100
  };
  rp::testing::TempTree tree;
  std::vector<long long> times;
  for (long long day : days) {
    for (long long t = day - 86400; t < day + 2 * 86400; t += 1799) times.push_back(t);
  }
  for (size_t i = 0; i < times.size(); ++i) {
    std::string name = "f";
    name += std::to_string(i);
    tree.File(name);
    tree.SetTime(name, times[i]);
  }
  for (const char* zone : zones) {
    setenv("TZ", zone, 1);
    tzset();
    Listed l = List(tree.root(), 4, true);
    ASSERT_FALSE(l.failure);
    ASSERT_EQ(l.record.files.size(), times.size());
    for (const FileEntry& f : l.record.files) {
      const long long t = times[std::stoul(std::string(f.name.substr(1)))];
      const time_t tt = static_cast<time_t>(t);
      struct tm tm {};
      ASSERT_NE(localtime_r(&tt, &tm), nullptr);
      const DateTime want{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
      EXPECT_EQ(DateTimeText(f.modified), DateTimeText(want)) << zone << " " << t;
    }
  }
  setenv("TZ", "UTC", 1);
  tzset();
}

}  // namespace
}  // namespace pelmak
