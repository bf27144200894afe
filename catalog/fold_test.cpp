#include "catalog/fold.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace catalog
