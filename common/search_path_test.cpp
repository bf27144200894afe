/*
 * Runs the search with PATH and the current folder pointed into a temporary tree, and checks both
 * the result and the folder reported. Both settings belong to the whole process, so they are saved
 * first and put back at the end.
 */
#include "common/search_path.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "common/program_folder.h"
#include "common/testing/temp_tree.h"

namespace rp {
namespace {

TEST(FindOnSearchPath, FindsInProgramFolderCurrentFolderAndPath) {
  testing::TempTree t;
  t.File("bin/libfound.so", "x");
  t.File("here/libhere.so", "x");
  const char* old_path = std::getenv("PATH");
  // Copied, because the setenv below may invalidate the pointer.
  const std::string saved = old_path ? old_path : "";
  setenv("PATH", ("/nonexistent:" + t.Path("bin")).c_str(), 1);
  char old_cwd[4096];
  ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
  ASSERT_EQ(chdir(t.Path("here").c_str()), 0);

  std::string folder = "stale";
  EXPECT_TRUE(FindOnSearchPath("libfound.so", folder));
  EXPECT_EQ(folder, t.Path("bin") + "/");
  EXPECT_TRUE(FindOnSearchPath("libhere.so", folder));
  EXPECT_EQ(folder, t.Path("here") + "/");
  // Needs a file of this name beside the running program.
  EXPECT_TRUE(FindOnSearchPath("common_test", folder));
  EXPECT_EQ(folder, ExecutableFolder());
  EXPECT_FALSE(FindOnSearchPath("libmissing.so", folder));
  EXPECT_EQ(folder, "");
  EXPECT_FALSE(FindOnSearchPath("bin", folder)) << "a folder is no file";
  // The length 16 keeps the NUL and "junk" in the string.
  EXPECT_FALSE(FindOnSearchPath(std::string("libfound.so\0junk", 16), folder)) << "a NUL names no file";

  ASSERT_EQ(chdir(old_cwd), 0);
  setenv("PATH", saved.c_str(), 1);
}

}  // namespace
}  // namespace rp
