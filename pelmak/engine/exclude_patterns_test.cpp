/*
 * Checks which entries the patterns leave out and which patterns are refused beforehand. The first
 * test goes the way a caller must: Problem, then Add, then Excludes with both the name and the
 * path from the target folder. The second calls Problem alone.
 */
#include "pelmak/engine/exclude_patterns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelmak {
namespace {

TEST(ExcludePatterns, NamesPathsAndTheLitterSet) {
  // Name patterns ignore the path, so "cache" matches at any depth. Path patterns must match from
  // the target folder on: "photos/tmp" misses "other/photos/tmp", and "/tmp" is kept as "tmp",
  // which misses "a/tmp". Litter names must match whole unless they end in '*', so "Thumbs.db.bak"
  // stays.
  const struct {
    std::vector<std::string> patterns;
    bool litter;
    const char* name;
    const char* path;  // from the target folder
    bool excluded;
  } cases[] = {
      {{"*.tmp"}, false, "a.tmp", "x/y/a.tmp", true},
      {{"*.tmp"}, false, "a.tmp.txt", "a.tmp.txt", false},
      {{"*.tmp"}, false, "A.TMP", "A.TMP", false},  // a shell pattern minds case
      {{"cache"}, false, "cache", "deep/down/cache", true},
      {{"cache"}, false, "cache2", "cache2", false},
      {{"IMG_[0-9]?.jpg"}, false, "IMG_12.jpg", "IMG_12.jpg", true},
      {{"IMG_[!0-9]*"}, false, "IMG_12.jpg", "IMG_12.jpg", false},
      {{"\\*"}, false, "*", "*", true},
      {{"\\*"}, false, "a", "a", false},
      {{"photos/tmp"}, false, "tmp", "photos/tmp", true},
      {{"photos/tmp"}, false, "tmp", "other/photos/tmp", false},
      {{"/tmp"}, false, "tmp", "tmp", true},
      {{"/tmp"}, false, "tmp", "a/tmp", false},
      {{"*/tmp"}, false, "tmp", "a/tmp", true},
      {{"*/tmp"}, false, "tmp", "a/b/tmp", false},  // '*' stays within one name
      {{"a/*/c"}, false, "c", "a/b/c", true},
      {{}, true, "@eaDir", "x/@eaDir", true},
      {{}, true, "#recycle", "#recycle", true},
      {{}, true, "$Recycle.Bin", "$Recycle.Bin", true},  // as Windows writes it now
      {{}, true, "DESKTOP.INI", "DESKTOP.INI", true},
      {{}, true, ".Trash-1000", ".Trash-1000", true},
      {{}, true, "._photo.jpg", "._photo.jpg", true},
      {{}, true, "System Volume Information", "System Volume Information", true},
      {{}, true, "Thumbs.db.bak", "Thumbs.db.bak", false},
      {{}, true, "eaDir", "eaDir", false},
      {{}, true, ".Trash", ".Trash", false},
      {{}, false, "@eaDir", "@eaDir", false},
      {{"*.jpg", "*.png"}, true, "b.png", "b.png", true},
  };
  for (const auto& c : cases) {
    ExcludePatterns patterns;
    for (const std::string& p : c.patterns) {
      ASSERT_FALSE(ExcludePatterns::Problem(p)) << p;
      patterns.Add(p);
    }
    if (c.litter) patterns.AddLitter();
    EXPECT_EQ(patterns.Excludes(c.name, c.path), c.excluded) << c.name << " " << c.path;
  }
}

TEST(ExcludePatterns, PatternsThatCannotBeParsed) {
  // "/" and "//" are refused because nothing is left once the leading slashes are gone, and Add
  // strips them without checking for an end.
  for (const char* bad : {"", "[abc", "a[", "x\\", "[!", "/", "//"}) {
    EXPECT_TRUE(ExcludePatterns::Problem(bad)) << bad;
  }
  // In "[]]" the first ']' belongs to the set and the second closes it; in "a\\[" the backslash
  // takes the bracket's meaning away, so no ']' is needed.
  for (const char* good : {"[]]", "[!]]x", "a\\[", "*", "?", "[a-z]*", "#recycle", "a/b"}) {
    EXPECT_FALSE(ExcludePatterns::Problem(good)) << good;
  }
  // The length is given because the string would otherwise end at the NUL and pass as "a".
  EXPECT_TRUE(ExcludePatterns::Problem(std::string("a\0b", 3)));
}

}  // namespace
}  // namespace pelmak
