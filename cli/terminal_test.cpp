/*
 * Checks the escaping, measuring and cutting of terminal text against tables of inputs and
 * expected results, including malformed UTF-8 and wide characters.
 */
#include "cli/terminal.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

TEST(Terminal, ControlCharactersAreEscaped) {
  // Held as std::string because one case contains a zero byte, which needs an explicit length. The
  // literal after \x9b is split, or the digits "31" would be read as part of the hex escape.
  const std::pair<std::string, std::string> cases[] = {
      {"/srv/写真/2024", "/srv/写真/2024"},
      {"a\nb", "a\\nb"},
      {"tab\there\r", "tab\\there\\r"},
      {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
      {"\x1b[2J", "\\x1b[2J"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"del\x7f", "del\\x7f"},
      {"c1\xc2\x9b" "31m", "c1\\xc2\\x9b31m"},  // CSI as one C1 character
      {"bad\xff\xfe", "bad\\xff\\xfe"},
      {"cut\xe5\x86", "cut\\xe5\\x86"},   // a character cut short
      {"over\xc0\xaf", "over\\xc0\\xaf"},  // an overlong "/"
      {"back\\slash", "back\\slash"},
  };
  for (const auto& [raw, shown] : cases) EXPECT_EQ(Sanitize(raw), shown) << shown;
  EXPECT_EQ(Quote("x\ny"), "'x\\ny'");
}

TEST(Terminal, WidthCountsWideCharactersTwice) {
  // Half-width "ｶﾅ" lies just outside the full-width range and counts one column each, while
  // full-width "Ａ" counts two.
  const std::pair<const char*, size_t> cases[] = {
      {"", 0}, {"abc", 3}, {"写真", 4}, {"ｶﾅ", 2}, {"Ａ", 2}, {"e\xcc\x81", 1}, {"…", 1}, {"\xff", 1},
  };
  for (const auto& [text, width] : cases) EXPECT_EQ(DisplayWidth(text), width) << text;
}

TEST(Terminal, LinesAreCutToTheWidthKeepingThePathsEnd) {
  // At width 11 the room is 10: the head takes 4, "…" takes 1, and 5 columns remain for "bcdef".
  const struct {
    const char* head;
    const char* item;
    size_t width;
    const char* line;
  } cases[] = {
      {"1/2 ", "/srv/a", 0, "1/2 /srv/a"},         // width unknown
      {"1/2 ", "/srv/a", 80, "1/2 /srv/a"},        // fits
      {"1/2 ", "/srv/abcdef", 11, "1/2 …bcdef"},    // 10 columns used of 11
      {"1/2 ", "/srv/写真写真", 11, "1/2 …写真"},
      {"1/2 ", "/srv/x写真", 9, "1/2 …真"},       // a wide character never split
      {"0123456789", "/srv", 6, "01234"},
  };
  for (const auto& c : cases) {
    const std::string line = FitLine(c.head, c.item, c.width);
    EXPECT_EQ(line, c.line) << c.item << " " << c.width;
    if (c.width > 0) {
      // Strictly less, since FitLine leaves the last column empty; width 0 is left out because
      // nothing is cut then.
      EXPECT_LT(DisplayWidth(line), c.width) << line;
    }
  }
}

}  // namespace
}  // namespace cli
