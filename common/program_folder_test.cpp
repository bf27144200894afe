#include "common/program_folder.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "common/testing/temp_tree.h"

namespace rp {
namespace {

TEST(GetProgramFolder, IsTheFolderOfTheRunningProgramAndStaysPut) {
  const std::string first = GetProgramFolder();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.front(), '/');
  EXPECT_EQ(first.back(), '/');
  EXPECT_EQ(access((first + "common_test").c_str(), X_OK), 0) << first;
  testing::TempTree t;
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(t.root().c_str()), 0);
  EXPECT_EQ(GetProgramFolder(), first);
  ASSERT_EQ(chdir(old), 0);
}

TEST(WithTrailingSlash, RootKeepsOneSlash) {
  EXPECT_EQ(WithTrailingSlash("/"), "/");
  EXPECT_EQ(WithTrailingSlash("/opt/pelorin"), "/opt/pelorin/");
  EXPECT_EQ(WithTrailingSlash("/opt/pelorin/"), "/opt/pelorin/");
}

}  // namespace
}  // namespace rp
