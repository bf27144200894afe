#include "vardix/engine/name_matcher.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vardix {
namespace {

// The text is the pieces joined; each piece is scanned as a part of its own,
// the last first, so occurrences across parts need the look back.
std::vector<bool> Matched(const std::vector<std::string>& names, const std::vector<std::string>& pieces) {
  std::vector<std::string_view> views(names.begin(), names.end());
  NameMatcher m(views);
  std::string text;
  std::vector<size_t> starts;
  for (const std::string& p : pieces) {
    starts.push_back(text.size());
    text += p;
  }
  for (size_t k = pieces.size(); k-- > 0;) m.Scan(text, starts[k], starts[k] + pieces[k].size());
  std::vector<bool> out;
  for (size_t i = 0; i < names.size(); ++i) out.push_back(m.Found(i));
  return out;
}

// The definition itself: each name searched through the whole text.
std::vector<bool> Naive(const std::vector<std::string>& names, const std::string& text) {
  std::vector<bool> out;
  for (const std::string& n : names) out.push_back(n.empty() ? !text.empty() : text.find(n) != std::string::npos);
  return out;
}

TEST(NameMatcher, Cases) {
  using N = std::vector<std::string>;
  using F = std::vector<bool>;
  struct Case {
    N names;
    N pieces;
    F found;
  };
  const Case cases[] = {
      {{"report", "report2", "port", "rep"}, {"xx report2.txt\r\n"}, {true, true, true, true}},
      {{"abcd", "bc", "cdx"}, {"abcd"}, {true, true, false}},
      {{"he", "she", "his", "hers"}, {"ushers"}, {true, true, false, true}},
      {{"写真", "真", "写"}, {"真写"}, {false, true, true}},
      {{"a\nb", "b\r\nc"}, {"a\nb\r", "\nc"}, {true, true}},  // across pieces
      {{"", "a"}, {}, {false, false}},
      {{"", "a"}, {"\r\n"}, {true, false}},
      {{"x", "x", ""}, {"x"}, {true, true, true}},
      {{"Readme"}, {"readme"}, {false}},
  };
  for (const Case& c : cases) EXPECT_EQ(Matched(c.names, c.pieces), c.found) << testing::PrintToString(c.names);
}

TEST(NameMatcher, AgreesWithTheNaiveSearch) {
  // A tiny alphabet makes names overlap, nest and repeat all the time.
  const std::vector<std::string> alphabet = {"a", "b", "写", "真", "\r\n", "\n", "."};
  std::mt19937 rng(20261222);
  auto word = [&](size_t max) {
    std::string w;
    for (size_t n = rng() % (max + 1); n > 0; --n) w += alphabet[rng() % alphabet.size()];
    return w;
  };
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> names;
    for (size_t n = 1 + rng() % 40; n > 0; --n) names.push_back(word(6));
    for (size_t n = rng() % 5; n > 0; --n) names.push_back(names[rng() % names.size()]);
    std::vector<std::string> pieces;
    std::string text;
    for (size_t n = rng() % 8; n > 0; --n) {
      pieces.push_back(word(rng() % 4 == 0 ? 200 : 30));
      text += pieces.back();
    }
    ASSERT_EQ(Matched(names, pieces), Naive(names, text)) << "round " << round;
  }
}

}  // namespace
}  // namespace vardix
