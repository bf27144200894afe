// pelorin-cli list with entries left out (by pattern, file of patterns, litter set, Exclude.txt) and of more levels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/commands.h"
#include "common/cp932.h"
#include "common/testing/temp_tree.h"

namespace cli {
namespace {

// The lines of the list's one block between its header's rules and the empty line.
std::string Block(const std::string& list) {
  const std::string rule = std::string(60, '/') + "\r\n";
  const size_t begin = list.find(rule);
  const size_t end = list.find("\r\n\r\n");
  return list.substr(begin, end - begin);
}

std::string Header(const std::string& name, int folders, int files) {
  const std::string rule = std::string(60, '/') + "\r\n";
  return rule + name + "　フォルダ数：" + std::to_string(folders) + "　ファイル数:" + std::to_string(files) + "\r\n" +
         rule;
}

void MakeTree(rp::testing::TempTree& tree) {
  tree.File("data/keep.txt", "1");
  tree.File("data/a.tmp", "22");
  tree.File("data/@eaDir/x", "333");
  tree.File("data/photos/p.jpg", "4444");
  tree.File("data/photos/@eaDir/t", "55555");
  tree.File("data/photos/Thumbs.db", "666666");
  tree.File("excludes.txt", "# what the night's list leaves out\r\n*.tmp\r\n\r\nphotos/*.jpg\r\n");
}

TEST(ListExclude, PatternsFilesAndTheLitterSet) {
  const struct {
    std::vector<std::string> options;
    std::string block;  // after the header
    int folders, files;
  } cases[] = {
      {{},
       ": フォルダ    1file       3Byte  *  @eaDir\r\n"
       ": フォルダ    2file      15Byte  *  photos\r\n"
       ":       2Byte  *  a.tmp\r\n"
       ":       1Byte  *  keep.txt",
       2, 2},
      {{"--exclude", "*.tmp"},
       ": フォルダ    1file       3Byte  *  @eaDir\r\n"
       ": フォルダ    2file      15Byte  *  photos\r\n"
       ":       1Byte  *  keep.txt",
       2, 1},
      {{"--exclude-litter"},
       ": フォルダ    1file       4Byte  *  photos\r\n"
       ":       2Byte  *  a.tmp\r\n"
       ":       1Byte  *  keep.txt",
       1, 2},
      {{"--exclude-from", "%excludes.txt", "--exclude", "@eaDir"},
       ": フォルダ    1file       6Byte  *  photos\r\n"
       ":       1Byte  *  keep.txt",
       1, 1},
      {{"--exclude=photos", "--exclude=keep.*"},
       ": フォルダ    1file       3Byte  *  @eaDir\r\n"
       ":       2Byte  *  a.tmp",
       1, 1},
  };
  for (const auto& c : cases) {
    rp::testing::TempTree tree;
    MakeTree(tree);
    std::vector<std::string> args = {"--txt", "--ext", "--no-settings", "-o", tree.Path("list.txt")};
    for (const std::string& o : c.options) args.push_back(o[0] == '%' ? tree.Path(o.substr(1)) : o);
    args.push_back(tree.Path("data"));
    ASSERT_EQ(RunList(args), kSuccess) << c.options.size();
    EXPECT_EQ(Block(rp::DecodeCp932(tree.Read("list.txt"))), Header("data", c.folders, c.files) + c.block)
        << (c.options.empty() ? "" : c.options[0]);
  }
}

// Exclude.txt beside Folders.txt is read with the settings, as the window reads it.
TEST(ListExclude, ExcludeTxtOfTheSettingsFolder) {
  for (const bool given : {false, true}) {
    rp::testing::TempTree tree;
    MakeTree(tree);
    tree.File("program/Folders.txt", rp::EncodeCp932(tree.Path("data") + "\r\n"));
    tree.File("program/MyData.ini", "[TestSection]\r\nkeishiki=True\r\nkakutyo=1\r\n");
    if (given) tree.File("program/Exclude.txt", "@eaDir\r\n*.tmp\r\n");
    ASSERT_EQ(RunList({"--settings", tree.Path("program")}), kSuccess);
    const std::string block = Block(rp::DecodeCp932(tree.Read("program/list.txt")));
    EXPECT_EQ(block.find("@eaDir") == std::string::npos, given) << block;
    EXPECT_EQ(block.find("a.tmp") == std::string::npos, given) << block;
    EXPECT_NE(block.find("keep.txt"), std::string::npos) << block;
  }
}

// Input that cannot be used is a usage error naming it, and no list is written.
TEST(ListExclude, BadInput) {
  const std::string kDepthRange = "needs a number from 1 to 1000 (--all-levels for every level), not ";
  const struct {
    std::vector<std::string> options;
    const char* exclude_txt;  // nullptr: none
    std::string message;
  } cases[] = {
      {{"--exclude", "[abc"}, nullptr, "--exclude '[abc': a '[' without its ']'"},
      {{"--exclude", ""}, nullptr, "--exclude needs PATTERN"},
      {{"--exclude"}, nullptr, "--exclude needs PATTERN"},
      {{"--exclude-from", "%missing.txt"}, nullptr, "--exclude-from '%missing.txt': No such file or directory"},
      {{"--exclude-from", "%binary"}, nullptr, "--exclude-from '%binary': not a text file"},
      {{"--exclude-from", "%bad.txt"}, nullptr, "--exclude-from '%bad.txt': line 2: a '\\' with nothing after it"},
      {{"--exclude-litter=yes"}, nullptr, "--exclude-litter takes no value"},
      {{"--depth", "0"}, nullptr, "--depth " + kDepthRange + "'0'"},
      {{"--depth", "-2"}, nullptr, "--depth " + kDepthRange + "'-2'"},
      {{"--depth", "1001"}, nullptr, "--depth " + kDepthRange + "'1001'"},
      {{"--depth=99999999999999999999"}, nullptr, "--depth " + kDepthRange + "'99999999999999999999'"},
      {{"--depth", "2x"}, nullptr, "--depth " + kDepthRange + "'2x'"},
      {{"--all-levels=3"}, nullptr, "--all-levels takes no value"},
      {{"--settings", "%program"}, "ok\r\n[x\r\n", "%program/Exclude.txt: line 2: a '[' without its ']'"},
  };
  for (const auto& c : cases) {
    rp::testing::TempTree tree;
    MakeTree(tree);
    tree.File("binary", std::string("a\0b", 3));
    tree.File("bad.txt", "fine\nbroken\\");
    tree.File("program/Folders.txt", rp::EncodeCp932(tree.Path("data") + "\r\n"));
    if (c.exclude_txt) tree.File("program/Exclude.txt", c.exclude_txt);
    auto at = [&](std::string s) {
      for (size_t p; (p = s.find('%')) != std::string::npos;) s.replace(p, 1, tree.root() + "/");
      return s;
    };
    std::vector<std::string> args;
    for (const std::string& o : c.options) args.push_back(o[0] == '%' ? tree.Path(o.substr(1)) : o);
    if (!c.exclude_txt) args.insert(args.begin(), {"--no-settings", "-o", tree.Path("list.txt"), tree.Path("data")});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(RunList(args), kUsage) << c.message;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "pelorin-cli list: " + at(c.message) + "\nTry 'pelorin-cli list --help' for more information.\n");
    EXPECT_FALSE(tree.Exists("list.txt"));
    EXPECT_FALSE(tree.Exists("program/list.csv"));
  }
}

TEST(ListExclude, DepthAndAllLevels) {
  rp::testing::TempTree tree;
  MakeTree(tree);
  const std::pair<std::vector<std::string>, std::vector<const char*>> cases[] = {
      {{}, {"data"}},
      {{"--depth", "1"}, {"data"}},
      {{"--depth=2"}, {"data", "data/@eaDir", "data/photos"}},
      {{"--all-levels"}, {"data", "data/@eaDir", "data/photos", "data/photos/@eaDir"}},
      {{"--all-levels", "--exclude-litter"}, {"data", "data/photos"}},
  };
  for (const auto& [options, headers] : cases) {
    std::vector<std::string> args = {"--txt", "--no-settings", "-o", tree.Path("list.txt")};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(tree.Path("data"));
    ASSERT_EQ(RunList(args), kSuccess);
    const std::string list = rp::DecodeCp932(tree.Read("list.txt"));
    size_t blocks = 0;
    for (size_t at = 0; (at = list.find("　フォルダ数：", at)) != std::string::npos; ++at) ++blocks;
    EXPECT_EQ(blocks, headers.size()) << options.size();
    for (const char* header : headers)
      EXPECT_NE(list.find(std::string("\r\n") + header + "　フォルダ数："), std::string::npos) << header;
  }
}

}  // namespace
}  // namespace cli
