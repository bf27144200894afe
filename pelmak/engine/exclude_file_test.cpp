/*
 * Feeds ReadExcludeFile real files in a temporary folder and compares patterns and problem text.
 * The table covers line ends, comments, both encodings and refused content; the second test covers
 * paths that cannot be read as a file.
 */
#include "pelmak/engine/exclude_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/testing/temp_tree.h"

namespace pelmak {
namespace {

TEST(ExcludeFile, PatternsALineCommentsAndEndsOfLine) {
  const struct {
    // A std::string, as one case holds a NUL that a plain literal would end at.
    std::string bytes;
    std::vector<std::string> patterns;
    std::string problem;
  } cases[] = {
      {"*.tmp\r\n@eaDir\r\n", {"*.tmp", "@eaDir"}, ""},
      {"*.tmp\n\n# a comment\n  # indented is a pattern\nphotos/tmp",
       {"*.tmp", "  # indented is a pattern", "photos/tmp"},
       ""},
      {"\xEF\xBB\xBF"
       "写真\r\n",
       {"写真"},
       ""},                                    // UTF-8 with its mark
      {"\x8E\xCA\x90\x5E\r\n", {"写真"}, ""},  // code page 932
      {"", {}, ""},
      {"ok\n[broken\n", {}, "line 2: a '[' without its ']'"},
      {std::string("a\0b\n", 4), {}, "not a text file"},
      {"\x81\n", {}, "neither UTF-8 nor code page 932 text"},
  };
  for (const auto& c : cases) {
    rp::testing::TempTree tree;
    const ExcludeFile file = ReadExcludeFile(tree.File("Exclude.txt", c.bytes), false);
    EXPECT_FALSE(file.failure) << c.bytes;
    // The "[broken" case expects no patterns at all: the good "ok" before it is dropped too.
    EXPECT_EQ(file.patterns, c.patterns) << c.bytes;
    EXPECT_EQ(file.problem, c.problem) << c.bytes;
  }
}

TEST(ExcludeFile, AMissingFile) {
  rp::testing::TempTree tree;
  EXPECT_FALSE(ReadExcludeFile(tree.Path("Exclude.txt"), true).failure);
  // A missing file is an empty list or a failure depending on the flag alone; a folder in the
  // file's place is a failure.
  EXPECT_TRUE(ReadExcludeFile(tree.Path("Exclude.txt"), true).patterns.empty());
  EXPECT_TRUE(ReadExcludeFile(tree.Path("Exclude.txt"), false).failure);
  EXPECT_TRUE(ReadExcludeFile(tree.Folder("folder"), false).failure);
}

}  // namespace
}  // namespace pelmak
