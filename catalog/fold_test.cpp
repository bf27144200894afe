#include "catalog/fold.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/postings.h"

namespace catalog {
namespace {

TEST(Fold, WrittenFormsOfOneWordFoldAlike) {
  const struct {
    const char* a;
    const char* b;
  } same[] = {
      {"ﾃｽﾄ", "テスト"},  {"テスト", "てすと"}, {"ＡＢＣ", "abc"},     {"ABC", "abc"},
      {"ｶﾞｷﾞ", "がぎ"},   {"Straße", "strasse"}, {"ＦｉＬｅ１", "file1"}, {"ヴ", "ゔ"},
  };
  for (const auto& c : same) EXPECT_EQ(FoldForSearch(c.a), FoldForSearch(c.b)) << c.a << " / " << c.b;
  EXPECT_NE(FoldForSearch("テスト"), FoldForSearch("テキスト"));
  EXPECT_EQ(FoldForSearch("Photo_2024.JPG"), "photo_2024.jpg");
}

TEST(Fold, WordGramsAnswerEveryLengthButShortAscii) {
  EXPECT_TRUE(WordGrams(CodePoints("a")).empty());
  EXPECT_TRUE(WordGrams(CodePoints("ab")).empty());
  EXPECT_EQ(WordGrams(CodePoints("abc")).size(), 1u);
  EXPECT_EQ(WordGrams(CodePoints("abcd")).size(), 2u);
  EXPECT_EQ(WordGrams(CodePoints("写")).size(), 1u);
  EXPECT_EQ(WordGrams(CodePoints("写真")).size(), 1u);
  EXPECT_EQ(WordGrams(CodePoints("a写")).size(), 1u);
  // Every gram of a word is among the grams of a name that holds it.
  std::vector<Gram> name;
  NameGrams(CodePoints("旅行の写真a写.jpg"), name);
  for (const char* w : {"写", "写真", "a写", "の写真", "jpg", "真a"}) {
    for (Gram g : WordGrams(CodePoints(w)))
      EXPECT_TRUE(std::binary_search(name.begin(), name.end(), g)) << w;
  }
}

// Lists as the writer builds them, read back whole and intersected, with
// deltas of one to five bytes.
TEST(Postings, ReadBackAndIntersected) {
  const std::vector<uint32_t> a = {0, 1, 127, 128, 129, 16383, 16384, 2097151, 2097152, 300000000, 4294967294u};
  const std::vector<uint32_t> b = {1, 2, 128, 16384, 2097151, 300000000, 300000001, 4294967294u};
  PostingsBuilder builder;
  for (uint32_t n : a) builder.Add(1, n);
  for (uint32_t n : b) builder.Add(2, n);
  std::string list_a, list_b;
  builder.ForEach([&](Gram g, std::string_view bytes) { (g == 1 ? list_a : list_b) = std::string(bytes); });
  std::vector<uint32_t> out;
  DecodePostings(list_a, out);
  EXPECT_EQ(out, a);
  DecodePostings(list_b, out);
  EXPECT_EQ(out, b);
  DecodePostings("", out);
  EXPECT_TRUE(out.empty());
  std::vector<uint32_t> set = a;
  IntersectPostings(list_b, set);
  EXPECT_EQ(set, (std::vector<uint32_t>{1, 128, 16384, 2097151, 300000000, 4294967294u}));
  set = {5, 129};
  IntersectPostings(list_a, set);
  EXPECT_EQ(set, std::vector<uint32_t>{129});
  set = {3, 4};
  IntersectPostings(list_a, set);
  EXPECT_TRUE(set.empty());
}

}  // namespace
}  // namespace catalog

