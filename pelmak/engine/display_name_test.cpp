/*
 * Checks how a registered path becomes the shown name, in folder name form and in path form. Most
 * cases hand DisplayName a lookup of their own, so the result doesn't hang on the discs mounted on
 * the machine; the last test runs the real CdromVolumeLabel on folders that are no disc.
 */
#include "pelmak/engine/display_name.h"

#include <gtest/gtest.h>

#include "common/testing/temp_tree.h"

namespace pelmak {
namespace {

std::optional<std::string> NoCdrom(const std::string&) { return std::nullopt; }

TEST(DisplayName, BothForms) {
  const struct {
    const char* registered;
    bool path_form;
    const char* shown;
  } cases[] = {
      {"/home/user/data", false, "data"},   {"/home/user/data", true, "/home/user/data"},
      {"/home/user/data/", false, "/home/user/data/"}, {"/", false, "/"},
      {"/", true, "/"},                     {"relative/Dir", false, "Dir"},
  };
  for (const auto& c : cases) EXPECT_EQ(DisplayName(c.registered, c.path_form, NoCdrom), c.shown) << c.registered;
}

TEST(DisplayName, DotsAreResolvedToTheFolderItself) {
  rp::testing::TempTree tree;
  tree.Folder("outer/inner");
  // The folders must exist, since the dots are resolved on the disk.
  EXPECT_EQ(DisplayName(tree.Path("outer/inner/.."), false, NoCdrom), "outer");
  EXPECT_EQ(DisplayName(tree.Path("outer/inner/."), false, NoCdrom), "inner");
}

TEST(DisplayName, CdromRootShowsItsLabelInBothForms) {
  auto label = [](const std::string& path) -> std::optional<std::string> {
    // Matches only with the closing slash, which shows that the name reaches the lookup unstripped
    // and that "/media/cdrom" is never replaced.
    if (path == "/media/cdrom/") return std::string("DISC1");
    return std::nullopt;
  };
  EXPECT_EQ(DisplayName("/media/cdrom/", false, label), "DISC1");
  EXPECT_EQ(DisplayName("/media/cdrom/", true, label), "DISC1");
  EXPECT_EQ(DisplayName("/media/cdrom", false, label), "cdrom");
  EXPECT_EQ(DisplayName("/media/cdrom", true, label), "/media/cdrom");
}

TEST(DisplayName, AnOrdinaryRootIsNoCdrom) {
  EXPECT_EQ(CdromVolumeLabel("/"), std::nullopt);
  rp::testing::TempTree tree;
  EXPECT_EQ(CdromVolumeLabel(tree.root() + "/"), std::nullopt);
}

}  // namespace
}  // namespace pelmak
