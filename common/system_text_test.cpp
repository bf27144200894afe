/*
 * Checks the lookup and the rewriting of warnings, with strerror supplying the inputs so that the
 * tests do not depend on the locale's wording.
 */
#include "common/system_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace rp {
namespace {

TEST(JapaneseSystemText, TheCommonFailuresInJapaneseWhateverTheLocale) {
  struct Case {
    int error;
    const char* japanese;
  };
  for (const Case& c : {Case{ENOENT, "そのようなファイルやディレクトリはありません"}, Case{EACCES, "許可がありません"},
                        Case{ENOSPC, "デバイスに空き領域がありません"}, Case{EROFS, "読み込み専用ファイルシステムです"},
                        Case{EINVAL, "無効な引数です"}})
    EXPECT_EQ(JapaneseSystemText(std::strerror(c.error)), c.japanese) << c.error;
}

TEST(JapaneseSystemText, AnyOtherTextStandsAsItIs) {
  EXPECT_EQ(JapaneseSystemText("std::bad_variant_access"), "std::bad_variant_access");
  EXPECT_EQ(JapaneseSystemText(""), "");
  // EHWPOISON has no entry in the table, so its description must come back untouched; adding an
  // entry would break this check.
  EXPECT_EQ(JapaneseSystemText(std::strerror(EHWPOISON)), std::strerror(EHWPOISON));
}

TEST(JapaneseWarning, OnlyALeadingSystemDescriptionIsTranslated) {
  const Failure full{FailureKind::Other, std::strerror(ENOSPC), "/mnt/usb/list.txt"};
  EXPECT_EQ(JapaneseWarning(full.description + "\n" + full.path, full),
            "デバイスに空き領域がありません\n/mnt/usb/list.txt");
  // The failure is set, but the warning does not begin with its description, so nothing is
  // translated.
  EXPECT_EQ(JapaneseWarning("テキストが指定されていません", full), "テキストが指定されていません");
  const Failure none;
  EXPECT_EQ(JapaneseWarning("", none), "");
}

}  // namespace
}  // namespace rp
