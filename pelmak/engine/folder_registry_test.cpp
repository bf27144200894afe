#include "pelmak/engine/folder_registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/cp932.h"
#include "common/testing/temp_tree.h"

namespace pelmak {
namespace {

TEST(FolderRegistry, WritesEachEntryWithCrLfAndNothingForAnEmptyList) {
  rp::testing::TempTree tree;
  const std::string path = FolderRegistryPath(tree.root() + "/");
  const std::vector<std::string> folders = {"/data/写真", "/mnt/with blank", "/"};
  ASSERT_FALSE(WriteFolderRegistryFile(path, folders));
  EXPECT_EQ(tree.Read("Folders.txt"), rp::EncodeCp932("/data/写真\r\n/mnt/with blank\r\n/\r\n"));
  std::vector<std::string> back;
  ASSERT_FALSE(ReadFolderRegistryFile(path, back));
  EXPECT_EQ(back, folders);
  ASSERT_FALSE(WriteFolderRegistryFile(path, {}));
  EXPECT_EQ(tree.Read("Folders.txt"), "");
}

TEST(FolderRegistry, ReadsEveryLine) {
  const struct {
    std::string bytes;
    std::vector<std::string> entries;
  } cases[] = {
      {"", {}},
      {"/a\r\n/b", {"/a", "/b"}},               // the last line without its break
      {"/a\r\n\r\n/b\r\n", {"/a", "", "/b"}},   // an empty line is an empty entry
      {"\r\n", {""}},
      {rp::EncodeCp932("/日本\r\n"), {"/日本"}},
      // Written by hand with the line ends of Linux or of old Macs, or mixed.
      {"/a\n/b\n", {"/a", "/b"}},
      {"/a\n\n/b", {"/a", "", "/b"}},
      {"/a\r/b\r", {"/a", "/b"}},
      {"/a\r\n/b\n/c\r\n", {"/a", "/b", "/c"}},
      {"/a\n\r\n/b", {"/a", "", "/b"}},
      {"\n", {""}},
  };
  for (const auto& c : cases) {
    rp::testing::TempTree tree;
    std::vector<std::string> entries = {"left over"};
    ASSERT_FALSE(ReadFolderRegistryFile(tree.File("Folders.txt", c.bytes), entries));
    EXPECT_EQ(entries, c.entries) << c.bytes;
  }
}

// A Folders.txt written by hand in UTF-8 loses no byte when the window
// rewrites it (an entry removed, the rest moved): each kept line is written
// with its own bytes; a new entry is written in code page 932.
TEST(FolderRegistry, LinesCodePage932CannotGiveBackKeepTheirBytesWhenRewritten) {
  const std::string utf8 = "/data/リスト";                 // UTF-8 of a Linux editor
  const std::string beyond = "/data/中文简体";  // UTF-8 with characters code page 932 has not
  const std::string broken = "/data/\x81";               // a lead byte alone
  const std::string plain = rp::EncodeCp932("/data/動画");
  rp::testing::TempTree tree;
  const std::string path = tree.File("Folders.txt", utf8 + "\n" + beyond + "\r\n" + broken + "\r\n" + plain + "\r\n");
  std::vector<std::string> folders;
  ASSERT_FALSE(ReadFolderRegistryFile(path, folders));
  ASSERT_EQ(folders.size(), 4u);
  EXPECT_EQ(folders[0], utf8);
  EXPECT_EQ(folders[1], beyond);
  EXPECT_EQ(folders[3], "/data/動画");
  std::vector<std::string> rewritten = {folders[3], folders[1], folders[2], folders[0], "/mnt/新しい"};
  ASSERT_FALSE(WriteFolderRegistryFile(path, rewritten));
  EXPECT_EQ(tree.Read("Folders.txt"), plain + "\r\n" + beyond + "\r\n" + broken + "\r\n" + utf8 + "\r\n" +
                                          rp::EncodeCp932("/mnt/新しい") + "\r\n");
  std::vector<std::string> back;
  ASSERT_FALSE(ReadFolderRegistryFile(path, back));
  EXPECT_EQ(back, rewritten);
}

TEST(FolderRegistry, AMissingFileIsAnEmptyList) {
  rp::testing::TempTree tree;
  std::vector<std::string> entries = {"left over"};
  EXPECT_FALSE(ReadFolderRegistryFile(tree.Path("Folders.txt"), entries));
  EXPECT_TRUE(entries.empty());
  EXPECT_FALSE(tree.Exists("Folders.txt"));
}

TEST(FolderRegistry, AReadOnlyFileFailsAndStaysWhole) {
  rp::testing::TempTree tree;
  const std::string path = tree.File("Folders.txt", "/old\r\n/older\r\n");
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  const rp::Failure f = WriteFolderRegistryFile(path, {"/new"});
  EXPECT_EQ(f.kind, rp::FailureKind::AccessError);
  EXPECT_EQ(tree.Read("Folders.txt"), "/old\r\n/older\r\n");
}

}  // namespace
}  // namespace pelmak
