#include "vardix/engine/name_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "common/parallel_tasks.h"
#include "vardix/engine/anchor_index.h"

namespace vardix {
namespace {

std::vector<uint8_t> Naive(const std::vector<std::string>& names, const std::string& text) {
  std::vector<uint8_t> out;
  for (const std::string& n : names) out.push_back(n.empty() ? !text.empty() : text.find(n) != std::string::npos);
  return out;
}

// 40 distinct names of 143 bytes: the candidate anchors, spread nine bytes or more
// apart, all leave byte 8 out, so these names share every one of them.
std::vector<std::string> Crowd() {
  std::vector<std::string> names;
  for (char c = 'A'; c < 'A' + 40; ++c) names.push_back(std::string(8, 'a') + c + std::string(134, 'a'));
  return names;
}

// The search over `text` in parts of random sizes, taken in a random order
// by three threads at once; with a sample of the text when asked.
std::vector<uint8_t> Find(const std::vector<std::string>& names, const std::string& text, std::mt19937& rng,
                          bool sampled = false) {
  std::vector<std::pair<size_t, size_t>> parts;
  for (size_t at = 0; at < text.size();) {
    const size_t size = 1 + rng() % 40;
    parts.emplace_back(at, std::min(text.size(), at + size));
    at += size;
  }
  std::shuffle(parts.begin(), parts.end(), rng);
  WindowCounts sample;
  if (sampled) sample.Count(text);
  NameSearch search(std::vector<std::string_view>(names.begin(), names.end()), sampled ? &sample : nullptr);
  rp::RunTasks(parts.size(), 3, [&](size_t p, unsigned) { search.Scan(text, parts[p].first, parts[p].second); });
  std::vector<uint8_t> found;
  for (size_t i = 0; i < names.size(); ++i) found.push_back(search.Found(i));
  return found;
}

TEST(NameSearch, Cases) {
  std::mt19937 rng(1);
  const std::string text = "IMG_0001.JPG\r\n報告書_2019年05月12日\r\nabc";
  const std::vector<std::string> names = {"IMG_0001", "IMG_0002", "報告書_2019年05月12日", "2019年05月", "",
                                          "MG_0001.JPG\r\n報", "abc", "abcd", "bc", "IMG_0001"};
  const std::vector<uint8_t> found = {1, 0, 1, 1, 1, 1, 1, 0, 1, 1};
  EXPECT_EQ(Find(names, text, rng), found);
  EXPECT_EQ(Find(names, text, rng, true), found);
  EXPECT_EQ(Find({"", "a"}, "", rng), (std::vector<uint8_t>{0, 0}));

  // Names the anchor index refuses are still found, by the automaton.
  const std::vector<std::string> crowd = Crowd();
  std::vector<uint8_t> only_c(40, 0);
  only_c[2] = 1;
  EXPECT_EQ(Find(crowd, "x" + crowd[2] + "x", rng), only_c);
}

// Anchors shared by crowds of names, names inside names, names across line
// breaks, names repeated: all must come out as the plain search has them.
TEST(NameSearch, AgreesWithTheNaiveSearch) {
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
      } else if (rng() % 8 == 0 && !names.empty()) {
        names.push_back(names[rng() % names.size()]);
      } else {
        names.push_back(word(0, 12));
      }
    }
    ASSERT_EQ(Find(names, text, rng, round % 2 == 0), Naive(names, text)) << "round " << round;
  }
}

// A sample that counts every window of the names' own text still leaves each
// name an anchor, and the search its answers.
TEST(NameSearch, AnchorsChosenByASampleFindTheSame) {
  std::vector<std::string> names;
  std::string text;
  for (int i = 0; i < 500; ++i) {
    names.push_back("写真_2001年10月22日_" + std::to_string(i));
    if (i % 3 == 0) text += names.back() + "5.jpg\r\n";
  }
  std::vector<uint8_t> expected = Naive(names, text);
  std::mt19937 rng(3);
  EXPECT_EQ(Find(names, text, rng, true), expected);
  EXPECT_EQ(Find(names, text, rng, false), expected);
}

TEST(AnchorIndex, RefusesCrowdedAnchorsAndFindsTheRest) {
  std::vector<std::string> names = Crowd();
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
