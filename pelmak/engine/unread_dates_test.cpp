/*
 * Compares the program's mktime() and localtime_r() with two references: the C library's own
 * definitions outside an UnreadDates, and timegm() and gmtime_r() inside one. Edges supplies the
 * calendar fields, ZoneGuard fixes the zone, and Text turns a result into one string to compare.
 * The last tests check that a scope belongs to its thread, that scopes nest, and that libarchive's
 * conversion reaches the same definitions.
 */
#include "pelmak/engine/unread_dates.h"

#include <archive.h>
#include <archive_entry.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "pelmak/engine/testing/archive_fixtures.h"

namespace pelmak {
namespace {

// The C library's own definitions, which the program's hand over to.
time_t LibcMktime(struct tm* tp) {
  // RTLD_NEXT searches the objects loaded after the calling one, so the program's own mktime() is
  // passed over and the C library's is found.
  static const auto f = reinterpret_cast<time_t (*)(struct tm*)>(::dlsym(RTLD_NEXT, "mktime"));
  return f(tp);
}
struct tm* LibcLocaltime(const time_t* t, struct tm* tp) {
  static const auto f = reinterpret_cast<struct tm* (*)(const time_t*, struct tm*)>(::dlsym(RTLD_NEXT, "localtime_r"));
  return f(t, tp);
}

// Sets the zone for the whole process, threads included, and restores the former one at the end of
// the block, also when an ASSERT returns early. had_ tells an unset TZ from an empty one, since
// the two are restored differently.
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* zone) {
    // Copied into a string because the setenv() below may invalidate the pointer getenv() gave.
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    had_ = std::getenv("TZ") != nullptr;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ZoneGuard() {
    if (had_) {
      ::setenv("TZ", saved_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::string saved_;
  bool had_ = false;
};

struct tm Fields(int year, int mon, int mday, int hour, int min, int sec, int isdst = -1) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = mon - 1;
  t.tm_mday = mday;
  t.tm_hour = hour;
  t.tm_min = min;
  t.tm_sec = sec;
  t.tm_isdst = isdst;
  return t;
}

std::string Text(const struct tm& t) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%lld-%d-%d %d:%d:%d wday %d yday %d dst %d off %ld %s", t.tm_year + 1900LL,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_wday, t.tm_yday, t.tm_isdst, t.tm_gmtoff,
                t.tm_zone ? t.tm_zone : "(null)");
  return buf;
}

// Fields around the changes of daylight saving time, both sides of the gap and
// of the repeated hour, with every tm_isdst a caller may pass.
std::vector<struct tm> Edges() {
  std::vector<struct tm> all;
  // The first two days are the European clock changes of 2008, the next two the American ones of
  // 2021; 1980 and 2107 are the first and last years an MS-DOS date can hold.
  const struct tm days[] = {Fields(2008, 3, 30, 0, 0, 0),  Fields(2008, 10, 26, 0, 0, 0), Fields(2021, 3, 14, 0, 0, 0),
                            Fields(2021, 11, 7, 0, 0, 0),  Fields(1980, 1, 1, 0, 0, 0),   Fields(2107, 12, 31, 0, 0, 0),
                            Fields(2000, 2, 29, 0, 0, 0),  Fields(2008, 7, 19, 0, 0, 0)};
  for (struct tm day : days) {
    for (int minutes = 0; minutes < 24 * 60; minutes += 15) {
      for (int isdst : {-1, 0, 1}) {
        struct tm t = day;
        t.tm_hour = minutes / 60;
        t.tm_min = minutes % 60;
        t.tm_sec = minutes % 7;
        t.tm_isdst = isdst;
        all.push_back(t);
      }
    }
  }
  // Fields out of their ranges are carried, as mktime() does.
  all.push_back(Fields(2008, 13, 1, 0, 0, 0));
  all.push_back(Fields(2008, 0, 0, 0, 0, 0));
  all.push_back(Fields(2008, 3, 31, 25, 61, 61));
  // Month -25 is a tm_mon of -26, which carries to November 2005; day 40 of that is 10 December,
  // and the negative time goes back to 9 December, 19:49:55.
  all.push_back(Fields(2008, -25, 40, -3, -70, -5));
  return all;
}

// Written as POSIX rules, where the sign is reversed: JST-9 is nine hours ahead of UTC. The last
// zone shifts by only half an hour and keeps daylight saving time over the new year.
const char* const kZones[] = {"JST-9", "CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0",
                              "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0"};

TEST(UnreadDates, OutsideAScopeTheDatesAreTheCLibrarysOwn) {
  for (const char* zone : kZones) {
    ZoneGuard guard(zone);
    for (const struct tm& fields : Edges()) {
      struct tm ours = fields, theirs = fields;
      const time_t t = std::mktime(&ours);
      EXPECT_EQ(t, LibcMktime(&theirs)) << zone << " " << Text(fields);
      EXPECT_EQ(Text(ours), Text(theirs)) << zone;
      struct tm local{}, libc{};
      ASSERT_NE(localtime_r(&t, &local), nullptr);
      ASSERT_NE(LibcLocaltime(&t, &libc), nullptr);
      EXPECT_EQ(Text(local), Text(libc)) << zone;
    }
  }
  ZoneGuard tokyo("JST-9");
  struct tm morning = Fields(2008, 7, 19, 7, 0, 0);
  EXPECT_EQ(std::mktime(&morning), 1216418400);
}

TEST(UnreadDates, InAScopeTheDatesAreUtcWithoutTheZone) {
  ZoneGuard guard("CET-1CEST,M3.5.0,M10.5.0/3");
  std::vector<struct tm> cases = Edges();
  cases.push_back(Fields(1900, 1, 1, 0, 0, 0));
  cases.push_back(Fields(1601, 1, 1, 0, 0, 0));
  cases.push_back(Fields(-400, 3, 1, 12, 0, 0));
  // One second before the epoch converts to -1, which is also mktime()'s error value, so it is the
  // normalized fields compared below that show success.
  cases.push_back(Fields(1969, 12, 31, 23, 59, 59));
  for (const struct tm& fields : cases) {
    struct tm ours = fields, utc = fields;
    time_t t;
    {
      UnreadDates dates;
      t = std::mktime(&ours);
    }
    EXPECT_EQ(t, ::timegm(&utc)) << Text(fields);
    EXPECT_EQ(Text(ours), Text(utc));
    struct tm local{}, gm{};
    {
      UnreadDates dates;
      ASSERT_NE(localtime_r(&t, &local), nullptr);
    }
    ASSERT_NE(::gmtime_r(&t, &gm), nullptr);
    EXPECT_EQ(Text(local), Text(gm));
  }
}

TEST(UnreadDates, AYearBeyondATmIsAnOverflow) {
  UnreadDates dates;
  struct tm fields = Fields(2000, 1, 1, 0, 0, 0);
  fields.tm_year = INT_MAX;
  // A tm_mon of 12 carries into the next year, one more than tm_year can hold, so the conversion
  // has to fail.
  fields.tm_mon = 12;
  const struct tm before = fields;
  errno = 0;
  EXPECT_EQ(std::mktime(&fields), -1);
  EXPECT_EQ(errno, EOVERFLOW);
  EXPECT_EQ(Text(fields), Text(before));
  const time_t far = LLONG_MAX;
  struct tm out{};
  errno = 0;
  EXPECT_EQ(localtime_r(&far, &out), nullptr);
  EXPECT_EQ(errno, EOVERFLOW);
}

TEST(UnreadDates, AScopeHoldsForItsOwnThreadAndEndsWithItsOutermostLevel) {
  ZoneGuard guard("JST-9");
  auto convert = [] {
    struct tm t = Fields(2008, 7, 19, 7, 0, 0);
    return std::mktime(&t);
  };
  // Both are 7:00 on 19 July 2008: read as Japanese time it comes 9 hours, or 32400 seconds,
  // earlier than read as UTC.
  constexpr time_t kLocal = 1216418400, kUtc = 1216450800;
  EXPECT_FALSE(UnreadDates::Active());
  {
    UnreadDates outer;
    EXPECT_EQ(convert(), kUtc);
    time_t other = 0;
    // The flag is thread_local, so the new thread starts with it clear although outer is alive on
    // this one.
    std::thread([&] { other = convert(); }).join();
    EXPECT_EQ(other, kLocal);
    {
      UnreadDates inner;
      EXPECT_EQ(convert(), kUtc);
    }
    // inner saved the flag as true and puts that back, so its end leaves outer in force.
    EXPECT_TRUE(UnreadDates::Active());
    EXPECT_EQ(convert(), kUtc);
  }
  EXPECT_FALSE(UnreadDates::Active());
  EXPECT_EQ(convert(), kLocal);
}

// The modification time libarchive gives the first entry of `bytes`.
time_t FirstEntryTime(const std::string& bytes) {
  struct archive* a = archive_read_new();
  archive_read_support_format_all(a);
  // Neither mktime()'s -1 nor an expected time, so an archive that fails to open or read cannot
  // pass for a converted date.
  time_t t = -2;
  struct archive_entry* entry;
  if (archive_read_open_memory(a, bytes.data(), bytes.size()) == ARCHIVE_OK &&
      archive_read_next_header(a, &entry) == ARCHIVE_OK)
    t = archive_entry_mtime(entry);
  archive_read_free(a);
  return t;
}

// The headers hold 2008/07/19 7:00:00 as a local MS-DOS date: libarchive's
// conversion reaches the program's mktime(), so a scope takes it off the lock.
TEST(UnreadDates, LibarchiveConvertsThroughTheProgramsDefinition) {
  ZoneGuard guard("JST-9");
  const std::vector<testing::FixtureEntry> one = {{"a.txt", false, "a"}};
  const std::pair<const char*, std::string> archives[] = {{"LZH level 0", testing::LzhArchive(one, 0)},
                                                          {"LZH level 1", testing::LzhArchive(one, 1)},
                                                          {"RAR 4", testing::Rar4Archive(one)}};
  for (const auto& [kind, bytes] : archives) {
    EXPECT_EQ(FirstEntryTime(bytes), 1216418400) << kind;
    // Declared after the first check and destroyed with each round, so the next archive's first
    // check runs outside a scope again.
    UnreadDates dates;
    EXPECT_EQ(FirstEntryTime(bytes), 1216450800) << kind;
  }
}

}  // namespace
}  // namespace pelmak
