/*
 * Checks where LineReader ends a line, and that a line's raw bytes stay available beside its
 * decoded text.
 */
#include "common/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rp {
namespace {

std::vector<std::string> Lines(std::string_view data) {
  std::vector<std::string> out;
  LineReader r(data);
  while (r.Next()) out.emplace_back(r.Bytes());
  return out;
}

// In "a\r\r\nb" the first CR ends "a" by itself and the second pairs with the LF, which gives one
// empty line between.
TEST(LineReader, BreakRules) {
  using V = std::vector<std::string>;
  const std::pair<std::string, V> cases[] = {
      {"", V{}},
      {"a", V{"a"}},
      {"a\r\n", V{"a"}},
      {"a\r\nb", V{"a", "b"}},
      {"a\rb\r", V{"a", "b"}},
      {"a\nb\r\n", V{"a\nb"}},            // a lone LF is an ordinary character
      {"\r\n\r\n", V{"", ""}},
      {"a\r\r\nb", V{"a", "", "b"}},
      {"\n", V{"\n"}},
  };
  for (const auto& [data, lines] : cases) EXPECT_EQ(Lines(data), lines) << testing::PrintToString(data);
}

// 0x5C, a backslash in ASCII, is here the trail byte of the first character. 0x8540 becomes
// U+FFFD, from which its bytes could not be recovered.
TEST(LineReader, KeepsBytesBesideDecodedText) {
  const std::string data = "\x95\x5C\x83\x8B\x85\x40\r\n2\r\n";  // 0x8540 has no character
  LineReader r(data);
  ASSERT_TRUE(r.Next());
  EXPECT_EQ(r.Bytes(), "\x95\x5C\x83\x8B\x85\x40");
  EXPECT_EQ(r.Text(), "表ル\xEF\xBF\xBD");
  EXPECT_EQ(r.LineNumber(), 1u);
  ASSERT_TRUE(r.Next());
  EXPECT_EQ(r.Text(), "2");
  EXPECT_EQ(r.LineNumber(), 2u);
  EXPECT_FALSE(r.Next());
}

}  // namespace
}  // namespace rp
