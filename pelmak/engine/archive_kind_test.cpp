/*
 * Checks that the kind follows the last extension whatever its ASCII case, and that None has an
 * empty label.
 */
#include <gtest/gtest.h>

#include "pelmak/engine/archive_count.h"

namespace pelmak {
namespace {

TEST(ArchiveKindOf, ExtensionOfTheNameAsListed) {
  // The near misses matter most: "zip" has no dot, "x.zipx" is longer than ".zip", and "d.zip.bak"
  // ends in another extension.
  const std::pair<const char*, ArchiveKind> cases[] = {
      {"a.LZH", ArchiveKind::Lzh},  {"b.Zip", ArchiveKind::Zip},  {"c.rAr", ArchiveKind::Rar},
      {"d.zip.bak", ArchiveKind::None}, {"e.txt", ArchiveKind::None}, {"report.tar.lzh", ArchiveKind::Lzh},
      {".zip", ArchiveKind::Zip},   {"zip", ArchiveKind::None},   {"x.zipx", ArchiveKind::None},
      {"x.ｚｉｐ", ArchiveKind::None},  // only ASCII letters fold
      {"写真.lZh", ArchiveKind::Lzh},
  };
  for (const auto& [name, kind] : cases) EXPECT_EQ(ArchiveKindOf(name), kind) << name;
  EXPECT_EQ(ArchiveKindText(ArchiveKind::Zip), "ZIP");
  EXPECT_EQ(ArchiveKindText(ArchiveKind::None), "");
}

}  // namespace
}  // namespace pelmak
