#include "pelmak/engine/entry_order.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <random>
#include <set>

#include "common/text.h"
#include "common/testing/temp_tree.h"
#include "pelmak/engine/testing/listed.h"

namespace pelmak {
namespace {

using namespace pelmak::testing;  // the listing helpers

TEST(EntryOrder, EntriesAscendWithoutRegardToCaseTiesByBytes) {
  rp::testing::TempTree tree;
  for (const char* name : {"b.txt", "a.txt", "B.txt", "Ä.txt", "ä.txt", "_x", "10", "9", "C"}) tree.File(name);
  for (const char* name : {"zeta", "Alpha", "beta"}) tree.Folder(name);
  Listed l = List(tree.root());
  ASSERT_FALSE(l.failure) << l.failure.description;
  EXPECT_EQ(SubfolderNames(l.record), (std::vector<std::string>{"Alpha", "beta", "zeta"}));
  EXPECT_EQ(FileNames(l.record),
            (std::vector<std::string>{"10", "9", "_x", "a.txt", "B.txt", "b.txt", "C", "Ä.txt", "ä.txt"}));
}

// Enough names for the sort to be cut over several workers, made to meet
// every case of its keys: long shared beginnings, letter case, folding that
// changes the length (ß, ﬁ), non-ASCII, bytes that are no UTF-8, names that
// begin other names.
TEST(EntryOrder, ManyNamesAreInListOrderWhateverTheirShape) {
  const std::vector<std::string> stems = {"IMG_",       "img_",        "Photo_2024_holiday_at_the_sea_", "photo_2024_",
                                          "Straße_",    "STRASSE_",    "ﬁle_",                           "FILE_",
                                          "Σίσυφος_",   "σίσυφος_",    "データ",                          "写真_",
                                          "bad\xff\xfe", "Ab",          "aB",                              "ab"};
  std::mt19937 random(5);
  std::set<std::string> names;
  while (names.size() < 20000) {
    std::string name = stems[random() % stems.size()];
    if (random() % 4) name += std::to_string(random() % 100000);
    if (random() % 3 == 0) name += random() % 2 ? ".JPG" : ".jpg";
    names.insert(name);
  }
  // The longest names a folder takes, in both cases and with a letter beyond ASCII.
  names.insert({std::string(255, 'Z'), std::string(255, 'z'), std::string(253, 'z') + "é"});
  rp::testing::TempTree tree;
  for (const std::string& name : names) tree.File(name);
  std::vector<std::string> want(names.begin(), names.end());
  std::sort(want.begin(), want.end(), [](const std::string& a, const std::string& b) {
    const std::string ka = rp::FoldCase(rp::ToValidUtf8(a)), kb = rp::FoldCase(rp::ToValidUtf8(b));
    return ka != kb ? ka < kb : a < b;
  });
  for (std::string& name : want) name = rp::ToValidUtf8(name);
  for (unsigned threads : {1u, 8u}) {
    Listed l = List(tree.root(), threads);
    ASSERT_FALSE(l.failure);
    EXPECT_EQ(FileNames(l.record), want) << threads;
  }
}

}  // namespace
}  // namespace pelmak
