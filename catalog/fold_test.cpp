#include "catalog/fold.h"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "catalog/catalog.h"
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

// ICU's NFKC with case folding, as the folding of names that are not ASCII.
std::string IcuFold(const std::string& s) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFKCCasefoldInstance(status);
  EXPECT_TRUE(U_SUCCESS(status));
  icu::UnicodeString folded = n->normalize(icu::UnicodeString::fromUTF8(s), status);
  EXPECT_TRUE(U_SUCCESS(status));
  std::string out;
  folded.toUTF8String(out);
  return out;
}

// ASCII names skip ICU: what they fold to must be ICU's bytes exactly, for
// every character alone, every two in a row and many names.
TEST(Fold, AsciiFoldsToIcusBytes) {
  std::vector<std::string> names;
  for (int a = 1; a < 0x80; ++a) {
    names.push_back(std::string(1, static_cast<char>(a)));
    for (int b = 1; b < 0x80; ++b) names.push_back({static_cast<char>(a), static_cast<char>(b)});
  }
  std::mt19937 random(20);
  for (int i = 0; i < 20000; ++i) {
    std::string name(1 + random() % 40, ' ');
    for (char& c : name) c = static_cast<char>(1 + random() % 0x7F);
    names.push_back(name);
  }
  for (const char* n : {"IMG_0001.JPG", "Report Final (2).DOCX", "a.tar.gz", "~$Budget.xlsx", "DSC\t01"})
    names.push_back(n);
  for (const std::string& name : names) {
    const std::string icu = IcuFold(name);
    ASSERT_EQ(FoldForSearch(name), icu) << name;
    const FoldedName f = FoldName(name);
    EXPECT_TRUE(f.text.empty()) << name;
    EXPECT_EQ(f.folded, icu == name ? "" : icu) << name;
  }
}

std::string Utf8(char32_t cp) {
  std::string out;
  icu::UnicodeString(static_cast<UChar32>(cp)).toUTF8String(out);
  return out;
}

// Plain Japanese names skip ICU: every character they may hold, alone, in
// runs and in many names, must fold to ICU's bytes exactly, for search (with
// katakana as hiragana) and for sorting (case folding alone).
TEST(Fold, PlainJapaneseFoldsToIcusBytes) {
  std::vector<char32_t> plain;
  for (char32_t c = 1; c < 0x80; ++c) plain.push_back(c);
  for (char32_t c = 0x3041; c <= 0x3096; ++c) plain.push_back(c);
  for (char32_t c = 0x30A1; c <= 0x30F6; ++c) plain.push_back(c);
  plain.push_back(0x30FB);
  plain.push_back(0x30FC);
  for (char32_t c = 0x4E00; c <= 0x9FFF; ++c) plain.push_back(c);
  std::vector<std::string> names;
  for (char32_t c : plain) names.push_back(Utf8(c) + "A" + Utf8(c));
  for (size_t i = 0; i < plain.size(); i += 37) {
    std::string run;
    for (size_t k = i; k < std::min(plain.size(), i + 60); ++k) run += Utf8(plain[k]);
    names.push_back(run);
  }
  std::mt19937 random(21);
  for (int i = 0; i < 20000; ++i) {
    std::string name;
    for (int n = 1 + random() % 30; n-- > 0;) name += Utf8(plain[random() % plain.size()]);
    names.push_back(name);
  }
  for (const char* n : {"テスト資料0441183.pdf", "写真_IMG.JPG", "ひらがな・カタカナー", "ヴァイオリン ガギグゲゴ"})
    names.push_back(n);
  for (const std::string& name : names) {
    icu::UnicodeString hiragana = icu::UnicodeString::fromUTF8(IcuFold(name));
    for (int32_t k = 0; k < hiragana.length(); ++k)
      if (hiragana[k] >= 0x30A1 && hiragana[k] <= 0x30F6) hiragana.setCharAt(k, static_cast<char16_t>(hiragana[k] - 0x60));
    std::string search, sort;
    hiragana.toUTF8String(search);
    icu::UnicodeString::fromUTF8(name).foldCase(U_FOLD_CASE_DEFAULT).toUTF8String(sort);
    std::string out;
    ASSERT_TRUE(FoldPlainJapanese(name, true, out)) << name;
    ASSERT_EQ(out, search) << name;
    ASSERT_TRUE(FoldPlainJapanese(name, false, out)) << name;
    ASSERT_EQ(out, sort) << name;
    ASSERT_EQ(FoldForSearch(name), search) << name;
    const FoldedName f = FoldName(name);
    EXPECT_TRUE(f.text.empty()) << name;
    EXPECT_EQ(f.folded, search == name ? "" : search) << name;
  }
}

// Anything NFKC or case folding would change beyond that, and bytes that are
// not UTF-8, go to ICU.
TEST(Fold, TextThatIsNotPlainJapaneseIsLeftToIcu) {
  const char* const others[] = {
      "ｱ",            "Ａ",           "ｶﾞ",           "カ\u3099",     "ゝ",           "ヽ",
      "ヾ",           "゛",           "ヿ",           "ゟ",           "〜",           "㍻",
      "\uF900",       "\u3400",       "é",            "😀",           "ß",            "\xE3\x81",
      "\xE3\x81\x41", "\xED\xA0\x80", "\xC0\xAF",     "写真\xFF.jpg", "テスト\u3000", "資料\u200B",
  };
  for (const char* text : others) {
    std::string out = "kept";
    EXPECT_FALSE(FoldPlainJapanese(text, true, out)) << text;
    EXPECT_FALSE(FoldPlainJapanese(text, false, out)) << text;
    EXPECT_EQ(out, "kept") << text;
  }
  EXPECT_EQ(FoldForSearch("ｶﾞｷﾞ資料"), "がぎ資料");
  EXPECT_EQ(FoldName("写真\xFF.jpg").text, "写真\uFFFD.jpg");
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
  // A gram a name holds twice comes twice with the name's number: listed once.
  for (uint32_t n : {0u, 0u, 7u, 7u, 7u, 9u}) builder.Add(3, n);
  std::string list_a, list_b, list_c;
  builder.ForEach([&](Gram g, std::string_view bytes) {
    (g == 1 ? list_a : g == 2 ? list_b : list_c) = std::string(bytes);
  });
  std::vector<uint32_t> out;
  DecodePostings(list_a, out);
  EXPECT_EQ(out, a);
  DecodePostings(list_b, out);
  EXPECT_EQ(out, b);
  DecodePostings(list_c, out);
  EXPECT_EQ(out, (std::vector<uint32_t>{0, 7, 9}));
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

// The list as the writer stores it.
std::string StoredList(const std::vector<uint32_t>& list) {
  PostingsBuilder builder;
  for (uint32_t x : list) builder.Add(1, x);
  std::string bytes;
  builder.ForEach([&](Gram, std::string_view b) { bytes = std::string(b); });
  return bytes;
}

// Each set intersected with the stored list gives what std::set_intersection does.
void ExpectIntersections(const std::vector<uint32_t>& list, const std::vector<std::vector<uint32_t>>& sets,
                         const std::string& what) {
  const std::string bytes = StoredList(list);
  for (std::vector<uint32_t> wanted : sets) {
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    std::vector<uint32_t> expected;
    std::set_intersection(wanted.begin(), wanted.end(), list.begin(), list.end(), std::back_inserter(expected));
    std::vector<uint32_t> set = wanted;
    IntersectPostings(bytes, set);
    EXPECT_EQ(set, expected) << what << ": of " << wanted.size() << " wanted, first "
                             << (wanted.empty() ? 0 : wanted[0]);
  }
}

// Long runs of one-byte deltas, which the intersection passes over eight at
// a time, beside longer deltas; one number wanted at each place of a run
// and just past it, and sets of many.
TEST(Postings, IntersectedAcrossRunsOfShortDeltas) {
  std::vector<uint32_t> list;
  uint32_t n = 0;
  for (int run = 0; run < 40; ++run) {
    for (int i = 0; i < 8 * (run % 5) + run % 3; ++i) list.push_back(n += 1 + (run * 7 + i) % 127);
    list.push_back(n += run % 2 ? 128 : 70000);
  }
  std::vector<std::vector<uint32_t>> sets = {{}, {0, list[7], list[8], list[9], list[15] + 1, list[16]}, list};
  std::vector<uint32_t> every_third;
  for (size_t i = 0; i < list.size(); i += 3) every_third.push_back(list[i]);
  for (size_t i = 1; i < list.size(); i += 5) every_third.push_back(list[i] + 1);
  sets.push_back(every_third);
  for (uint32_t x : list) {  // one number wanted, at each place in a run
    sets.push_back({x});
    sets.push_back({x + 1});
  }
  ExpectIntersections(list, sets, "runs of one-byte deltas");
}

// Lists whose deltas mix one and two bytes in each pattern the
// intersection passes over eight bytes at a time, with longer deltas among
// them; every number wanted alone and one past it, and every other one.
TEST(Postings, IntersectedAcrossMixedShortDeltas) {
  const std::vector<std::vector<uint32_t>> patterns = {
      {200},                        // two bytes each
      {5, 300},                     // one, two
      {130, 129, 1},                // two, two, one
      {1, 1, 1, 16383},             // the longest two-byte delta among short ones
      {127, 128, 127, 128, 70000},  // a three-byte delta now and then
      {16384, 3, 200},              // three bytes, then short ones
  };
  for (const std::vector<uint32_t>& deltas : patterns) {
    for (size_t offset = 0; offset < deltas.size(); ++offset) {
      std::vector<uint32_t> list;
      uint32_t n = 0;
      for (size_t i = 0; i < 90; ++i) list.push_back(n += deltas[(i + offset) % deltas.size()]);
      std::vector<std::vector<uint32_t>> sets;
      std::vector<uint32_t> every_other;
      for (size_t i = 0; i < list.size(); ++i) {
        sets.push_back({list[i]});
        sets.push_back({list[i] + 1});
        sets.push_back({list[i] - 1, list[i]});
        if (i % 2) every_other.push_back(list[i]);
      }
      sets.push_back(every_other);
      sets.push_back({0, 1, list.back() + 1});
      ExpectIntersections(list, sets, "deltas from " + std::to_string(deltas[offset]));
    }
  }
}

// A list ends where its bytes do, though more bytes follow in memory that
// would read as further deltas: after a pass over whole words of deltas that
// ends right at the end, too.
TEST(Postings, ReadNoFurtherThanTheirEnd) {
  const std::vector<std::vector<uint32_t>> lists = {
      {0, 1, 2, 3, 4, 5, 6, 7},                              // eight one-byte deltas
      {199, 399, 599, 799},                                  // eight bytes of two-byte deltas
      {0, 1, 2, 3, 4, 5, 6, 206, 207, 208, 209, 210, 211, 212},  // seven bytes, then eight
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},  // two words of one-byte deltas
  };
  for (const std::vector<uint32_t>& list : lists) {
    const std::string stored = StoredList(list);
    const std::string memory = stored + std::string(16, '\x01');
    for (uint32_t k = 1; k <= 16; ++k) {
      std::vector<uint32_t> set = {list.back() + k};
      IntersectPostings(std::string_view(memory).substr(0, stored.size()), set);
      EXPECT_TRUE(set.empty()) << stored.size() << " bytes: found " << k << " past the last";
    }
  }
}

}  // namespace
}  // namespace catalog
