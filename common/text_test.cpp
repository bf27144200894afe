/*
 * Checks the UTF-8 helpers on short literals: repair and validation, case folding beyond ASCII,
 * and counting by code point.
 */
#include "common/text.h"

#include <gtest/gtest.h>

namespace rp {
namespace {

TEST(Text, InvalidUtf8BytesBecomeReplacementCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"abc", "abc"},
      {"写真", "写真"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xE5\x86", "\xEF\xBF\xBD\xEF\xBF\xBD"},    // cut sequence
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},    // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(ToValidUtf8(in), out);
    // Text is valid exactly when repair leaves it unchanged, so one table serves both functions.
    EXPECT_EQ(IsValidUtf8(in), in == out);
  }
}

TEST(Text, CaseFoldingCoversMoreThanAscii) {
  EXPECT_TRUE(EqualIgnoringCase("ReadMe.TXT", "readme.txt"));
  EXPECT_TRUE(EqualIgnoringCase("ÄRGER", "ärger"));
  EXPECT_TRUE(EqualIgnoringCase("ＡＢＣ", "ａｂｃ"));
  EXPECT_FALSE(EqualIgnoringCase("a", "b"));
  // Katakana and hiragana are different letters, not cases of one.
  EXPECT_FALSE(EqualIgnoringCase("ア", "あ"));
  // Full folding can turn one letter into two.
  EXPECT_EQ(FoldCase("Straße"), "strasse");
}

TEST(Text, CodePointsAreCounted) {
  EXPECT_EQ(CountCodePoints(""), 0u);
  EXPECT_EQ(CountCodePoints("abc"), 3u);
  EXPECT_EQ(CountCodePoints("写真.jpg"), 6u);
  // Four bytes, three of them trail bytes, make one code point.
  EXPECT_EQ(CountCodePoints("😀"), 1u);
}

}  // namespace
}  // namespace rp
