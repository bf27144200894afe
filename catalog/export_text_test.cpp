/*
 * Compares exported text with literal expected strings, and the cached offsets with what
 * localtime_r says for the same second. Tests that depend on the zone go through a fixture that
 * sets the process-wide TZ variable, so a LocalOffsets must be made after the zone is chosen and
 * dropped before the next one. The JSON, CSV and hex tests touch no shared state.
 */
#include "catalog/export_text.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

namespace catalog {
namespace {

class ZoneTest : public ::testing::Test {
 protected:
  void Use(const char* zone) {
    // localtime_r need not reread TZ by itself, so tzset has to follow the change.
    setenv("TZ", zone, 1);
    tzset();
  }
  void TearDown() override { Use("UTC"); }
};

std::string Iso(const ExportTime& t) {
  // A fresh cache for each call: slots are keyed by day alone, not by zone. Kept across cases, the
  // Tokyo offset for 1709615229 would be given to New York for the same day.
  LocalOffsets offsets;
  std::string out;
  AppendIsoTime(out, t, offsets);
  return out;
}

TEST_F(ZoneTest, DatesInIsoForm) {
  const struct {
    const char* zone;
    ExportTime time;
    const char* expected;
  } cases[] = {
      {"UTC", ExportTime::Instant(0), "1970-01-01T00:00:00+00:00"},
      {"Asia/Tokyo", ExportTime::Instant(1709615229), "2024-03-05T14:07:09+09:00"},
      {"America/New_York", ExportTime::Instant(1709615229), "2024-03-05T00:07:09-05:00"},
      {"America/New_York", ExportTime::Instant(1720000000), "2024-07-03T05:46:40-04:00"},
      {"Asia/Kolkata", ExportTime::Instant(-1), "1970-01-01T05:29:59+05:30"},
      {"Asia/Tokyo", ExportTime::Local(1709615229), "2024-03-05T05:07:09"},
      {"UTC", ExportTime::Local(-62167219200), "0000-01-01T00:00:00"},
      {"UTC", ExportTime::Local(-62198755200), "-0001-01-01T00:00:00"},
      {"UTC", ExportTime::Local(253402300800), "+10000-01-01T00:00:00"},
      {"UTC", ExportTime{}, ""},
  };
  for (const auto& c : cases) {
    Use(c.zone);
    EXPECT_EQ(Iso(c.time), c.expected) << c.zone << " " << c.time.seconds;
  }
}

// The offsets are cached by day; every second around changes of the offset
// must still get the C library's answer, also where a change fell on no
// quarter hour (Monrovia left its -0:44:30 at 1972-01-07 00:44:30 UTC).
TEST_F(ZoneTest, CachedOffsetsAgreeWithTheLibraryAroundChanges) {
  const struct {
    const char* zone;
    int64_t change;
  } cases[] = {
      {"America/New_York", 1710054000},  // 2024-03-10 07:00 UTC
      {"America/New_York", 1730613600},  // 2024-11-03 06:00 UTC
      {"Africa/Monrovia", 63593070},
      {"Australia/Lord_Howe", 1712415600},  // half an hour back
  };
  for (const auto& c : cases) {
    Use(c.zone);
    LocalOffsets offsets;
    // Lord Howe's change comes at 15:00 UTC, so the day's start and middle still agree and only
    // its last second shows the new offset.
    for (int64_t t = c.change - 3600; t <= c.change + 3600; ++t) {
      const time_t tt = static_cast<time_t>(t);
      struct tm tm;
      ASSERT_NE(localtime_r(&tt, &tm), nullptr);
      ASSERT_EQ(offsets.At(t), tm.tm_gmtoff) << c.zone << " at " << t;
    }
  }
}

// U+2027 shares its first two bytes, E2 80, with U+2028 and must come through unescaped.
TEST(ExportText, JsonStrings) {
  const struct {
    std::string in;
    const char* out;
  } cases[] = {
      {"plain 名前.txt", "\"plain 名前.txt\""},
      {"say \"hi\" \\ there", "\"say \\\"hi\\\" \\\\ there\""},
      {"tab\tline\ncr\r\x01\x1f", "\"tab\\tline\\ncr\\r\\u0001\\u001f\""},
      {"</script><!-- & >", "\"\\u003c/script\\u003e\\u003c!-- \\u0026 \\u003e\""},
      {"a\u2028b\u2029c\u2027", "\"a\\u2028b\\u2029c\u2027\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendJsonString(out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

// Only a comma, a quote, CR or LF brings quotes; a leading apostrophe or equals sign does not.
TEST(ExportText, CsvFields) {
  const struct {
    std::string in;
    const char* out;
  } cases[] = {
      {"plain", "plain"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
      {"'=1+1", "'=1+1"},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendCsvField(out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

TEST(ExportText, Hex) {
  std::string hex;
  // The length is given because the first byte is NUL, which would otherwise end the string at
  // once.
  AppendHex(hex, std::string("\x00\x7f\x80\xff", 4));
  EXPECT_EQ(hex, "007f80ff");
}

}  // namespace
}  // namespace catalog
