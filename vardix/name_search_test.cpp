#include "vardix/name_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "vardix/anchor_index.h"

namespace vardix {
namespace {

std::vector<uint8_t> Naive(const std::vector<std::string>& names, const std::string& text) {
  std::vector<uint8_t> out;
  for (const std::string& n : names) out.push_back(n.empty() ? !text.empty() : text.find(n) != std::string::npos);
  return out;
}

std::vector<uint8_t> Find(const std::vector<std::string>& names, const std::string& text,
                          const std::vector<std::string_view>& known) {
  return FindNames(std::vector<std::string_view>(names.begin(), names.end()), text, known);
}

TEST(FindNames, Cases) {
  const std::string text = "IMG_0001.JPG\r\n報告書_2019年05月12日\r\nabc";
  const std::vector<std::string> names = {"IMG_0001", "IMG_0002", "報告書_2019年05月12日", "2019年05月", "",
                                          "MG_0001.JPG\r\n報", "abc", "abcd", "bc"};
  const std::vector<uint8_t> found = {1, 0, 1, 1, 1, 1, 1, 0, 1};
  EXPECT_EQ(Find(names, text, {}), found);
  EXPECT_EQ(Find(names, text, {std::string_view(text).substr(0, 8)}), found);
  EXPECT_EQ(Find({"", "a"}, "", {}), (std::vector<uint8_t>{0, 0}));

  // Names the anchor index refuses are still found, by the automaton.
  std::vector<std::string> crowd;
  for (char c = 'A'; c < 'A' + 40; ++c) crowd.push_back("aaaaaaaa" + std::string(1, c) + "bbbbbbbb.cccccccc");
  std::vector<uint8_t> only_c(40, 0);
  only_c[2] = 1;
  EXPECT_EQ(Find(crowd, "x" + crowd[2] + "x", {}), only_c);
}

// Anchors shared by crowds of names, names inside names, names across line
// breaks: all must come out as the plain search has them.
TEST(FindNames, AgreesWithTheNaiveSearch) {
  const std::vector<std::string> alphabet = {"a", "b", "写", "\r\n", "0", "1"};
  std::mt19937 rng(8);
  auto word = [&](size_t min, size_t max) {
    std::string w;
    for (size_t n = min + rng() % (max - min + 1); n > 0; --n) w += alphabet[rng() % alphabet.size()];
    return w;
  };
  for (int round = 0; round < 200; ++round) {
    std::string text;
    for (size_t n = rng() % 3000; n > 0; --n) text += alphabet[rng() % alphabet.size()];
    std::vector<std::string> names;
    for (size_t n = rng() % 300; n > 0; --n) {
      if (rng() % 3 == 0 && text.size() > 30) {
        const size_t at = rng() % (text.size() - 20);
        names.push_back(text.substr(at, 1 + rng() % 20));  // found, unless cut inside a character
      } else {
        names.push_back(word(0, 12));
      }
    }
    std::vector<std::string_view> known;
    for (size_t n = rng() % 5; n > 0 && text.size() > 10; --n)
      known.push_back(std::string_view(text).substr(rng() % (text.size() - 10), rng() % 10));
    // Lines of the second list share names: the same text many times over.
    for (size_t n = known.empty() ? 0 : rng() % 50; n > 0; --n) known.push_back(known[rng() % known.size()]);
    ASSERT_EQ(Find(names, text, known), Naive(names, text)) << "round " << round;
  }
}

TEST(AnchorIndex, RefusesCrowdedAnchorsAndFindsTheRest) {
  // 26 bytes: the candidate anchors (start, middle, end) leave bytes 8 and 17
  // out, so these distinct names all share their anchors.
  std::vector<std::string> names;
  for (char c = 'A'; c < 'A' + 40; ++c) names.push_back("aaaaaaaa" + std::string(1, c) + "bbbbbbbb.cccccccc");
  names.push_back("alone-12345");
  std::vector<std::string_view> views(names.begin(), names.end());
  AnchorIndex index;
  const std::vector<uint32_t> refused = index.Build(views);
  EXPECT_EQ(refused.size(), 40u);
  const std::string text = "..alone-12345.." + names[0];
  index.Scan(text, 0, 5);
  index.Scan(text, 5, text.size());
  EXPECT_TRUE(index.Found(40));
  EXPECT_FALSE(index.Found(0));  // refused: left to the automaton
}

}  // namespace
}  // namespace vardix
