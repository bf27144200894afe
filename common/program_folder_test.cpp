/*
 * Tests the choice of program and output folder on temporary trees. One test covers the
 * process-wide answer, which is fixed at its first use; a table then drives ChooseProgramFolders()
 * directly with its own XDG and home values, and the last cases look at the modes of new folders
 * and at folders that can't be made. Where a test needs a read-only folder, it asks access() first
 * and skips itself if the mode is not enforced, as happens for root.
 */
#include "common/program_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "common/testing/temp_tree.h"

namespace rp {
namespace {

TEST(GetProgramFolder, IsChosenOnceForTheRunningProgramAndStaysPut) {
  // ExecutableFolder() must hold the running test itself, so this name has to match the test
  // binary's.
  EXPECT_EQ(access((ExecutableFolder() + "common_test").c_str(), X_OK), 0) << ExecutableFolder();
  testing::TempTree t;
  // Where the test's user may not write the build's folder, the choice lands here.
  setenv("XDG_CONFIG_HOME", t.Path("config").c_str(), 1);
  // Takes the same three inputs that the getters read on their first call. Where the build's
  // folder is not writable, the two agree only if nothing in the process asked for the program
  // folder before XDG_CONFIG_HOME was set above.
  const ProgramFolders expected = ChooseProgramFolders(ExecutableFolder(), getenv("XDG_CONFIG_HOME"), getenv("HOME"));
  const std::string first = GetProgramFolder();
  EXPECT_EQ(first, expected.program);
  EXPECT_EQ(DefaultOutputFolder(), expected.output);
  EXPECT_EQ(first.front(), '/');
  EXPECT_EQ(first.back(), '/');
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  // The working directory and XDG_CONFIG_HOME both change before the second call, and the answer
  // must follow neither.
  ASSERT_EQ(chdir(t.root().c_str()), 0);
  setenv("XDG_CONFIG_HOME", t.Path("elsewhere").c_str(), 1);
  EXPECT_EQ(GetProgramFolder(), first);
  ASSERT_EQ(chdir(old), 0);
  unsetenv("XDG_CONFIG_HOME");
}

// Paths in the table are relative to a temporary root; "" for unset.
struct FolderCase {
  const char* name;
  // False takes the write permission off "opt" (mode 0555) before the choice.
  bool program_writable;
  bool system_install;          // the folder holds the package's marker
  const char* xdg_config_home;  // nullptr: unset; "=..." passed as it stands
  const char* home;
  const char* existing;  // folders there before the choice, ';'-separated
  const char* program;   // expected program folder
  const char* output;    // expected default output folder
};

// A writable folder without the marker gives "opt/" twice, whatever XDG says. A read-only one, or
// one with the marker, gives the suite's folder and the home folder. In the "=xdg" row the code
// gets the relative "xdg", ignores it and falls back to "home/.config/pelorin-suite/".
const FolderCase kFolderCases[] = {
    {"portable install", true, false, "xdg", "home", "xdg", "opt/", "opt/"},
    {"portable install, XDG unset", true, false, nullptr, "home", "", "opt/", "opt/"},
    {"system install, XDG set", false, false, "xdg", "home", "xdg", "xdg/pelorin-suite/", "home/"},
    {"system install, XDG set with a slash", false, false, "xdg/", "home/", "xdg", "xdg/pelorin-suite/", "home/"},
    {"system install, XDG set but missing", false, false, "xdg", "home", "", "xdg/pelorin-suite/", "home/"},
    {"system install, XDG unset", false, false, nullptr, "home", "home/.config", "home/.config/pelorin-suite/",
     "home/"},
    {"system install, no ~/.config yet", false, false, nullptr, "home", "", "home/.config/pelorin-suite/", "home/"},
    {"system install, XDG empty", false, false, "", "home", "", "home/.config/pelorin-suite/", "home/"},
    {"system install, XDG relative", false, false, "=xdg", "home", "", "home/.config/pelorin-suite/", "home/"},
    {"system install, suite folder already there", false, false, nullptr, "home", "home/.config/pelorin-suite",
     "home/.config/pelorin-suite/", "home/"},
    {"packaged install the user may write (root)", true, true, "xdg", "home", "xdg", "xdg/pelorin-suite/", "home/"},
    {"packaged install the user may write, XDG unset", true, true, nullptr, "home", "", "home/.config/pelorin-suite/",
     "home/"},
    {"packaged install, read-only", false, true, nullptr, "home", "", "home/.config/pelorin-suite/", "home/"},
};

// GoogleTest finds this overload by argument-dependent lookup and shows the row's name in its
// messages.
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class ProgramFolderChoice : public ::testing::TestWithParam<FolderCase> {};

TEST_P(ProgramFolderChoice, FollowsWhetherTheProgramsFolderMayBeWritten) {
  const FolderCase& c = GetParam();
  testing::TempTree t;
  t.Folder("opt");
  t.File("opt/pelmak", "");
  if (c.system_install) t.File(std::string("opt/") + kSystemInstallMarker, "");
  t.Folder("home");
  // Cuts at each ';': "a;b" makes "a", then "b". The last piece has no ';' and leaves `rest`
  // empty, which ends the loop.
  for (std::string rest = c.existing; !rest.empty();) {
    const size_t semi = rest.find(';');
    t.Folder(rest.substr(0, semi));
    rest = semi == std::string::npos ? "" : rest.substr(semi + 1);
  }
  if (!c.program_writable) t.Chmod("opt", 0555);
  // A process that may write despite mode 0555 would be given "opt/", and the row would fail for a
  // reason that has nothing to do with the choice.
  if (c.program_writable != (access(t.Path("opt").c_str(), W_OK) == 0)) {
    t.Chmod("opt", 0755);
    GTEST_SKIP() << "permissions are not enforced";
  }
  const std::string root = t.root() + "/";
  std::string xdg;
  const char* xdg_arg = nullptr;
  if (c.xdg_config_home != nullptr) {
    const std::string_view v = c.xdg_config_home;
    // "" stays empty, "=xdg" becomes the relative "xdg", and "xdg" becomes a path under the root.
    // `xdg` is declared outside this block because `xdg_arg` points into it until the call.
    xdg = v.empty() ? "" : v[0] == '=' ? std::string(v.substr(1)) : root + std::string(v);
    xdg_arg = xdg.c_str();
  }
  const ProgramFolders got = ChooseProgramFolders(t.Path("opt"), xdg_arg, (root + c.home).c_str());
  EXPECT_EQ(got.program, root + c.program) << c.name;
  EXPECT_EQ(got.output, root + c.output) << c.name;
  struct stat st;
  // Holds even for rows that list no existing folder: the choice has to create each missing level.
  ASSERT_EQ(stat(got.program.c_str(), &st), 0) << c.name << ": the program folder is there after the choice";
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(access(got.program.c_str(), W_OK), 0) << c.name;
  if (!c.program_writable) {
    // A read-only program folder must be left as it was, with the settings folder made elsewhere.
    EXPECT_FALSE(t.Exists("opt/pelorin-suite")) << c.name;
    t.Chmod("opt", 0755);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramFolderChoice, ::testing::ValuesIn(kFolderCases));

TEST(ProgramFolderChoice, AFolderMadeForTheSettingsIsTheUsersAlone) {
  testing::TempTree t;
  t.Folder("opt");
  t.Folder("home");
  t.Chmod("opt", 0555);
  if (access(t.Path("opt").c_str(), W_OK) == 0) GTEST_SKIP() << "permissions are not enforced";
  // Neither ".config" nor the suite's folder exists yet, so both are made by this call and both
  // modes can be checked.
  const ProgramFolders got = ChooseProgramFolders(t.Path("opt"), nullptr, t.Path("home").c_str());
  struct stat st;
  ASSERT_EQ(stat(t.Path("home/.config").c_str(), &st), 0);
  // The usual umasks, such as 022 and 077, take nothing from 0700, so the exact mode can be
  // compared.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(got.program.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  t.Chmod("opt", 0755);
}

TEST(ProgramFolderChoice, AFolderThatCannotBeMadeIsStillTheAnswer) {
  // The first settings write then fails with the usual message instead of
  // landing somewhere unexpected.
  testing::TempTree t;
  t.Folder("opt");
  t.Folder("home");
  t.Chmod("opt", 0555);
  // With the home folder read-only too, making "home/.config" fails and nothing below it is tried.
  t.Chmod("home", 0555);
  if (access(t.Path("home").c_str(), W_OK) == 0) GTEST_SKIP() << "permissions are not enforced";
  const ProgramFolders got = ChooseProgramFolders(t.Path("opt"), nullptr, t.Path("home").c_str());
  EXPECT_EQ(got.program, t.Path("home/.config/pelorin-suite/"));
  EXPECT_EQ(got.output, t.Path("home/"));
  EXPECT_FALSE(t.Exists("home/.config"));
  t.Chmod("opt", 0755);
  t.Chmod("home", 0755);
}

TEST(WithTrailingSlash, RootKeepsOneSlash) {
  // The root already ends in "/"; a second one would give "//".
  EXPECT_EQ(WithTrailingSlash("/"), "/");
  EXPECT_EQ(WithTrailingSlash("/opt/pelorin"), "/opt/pelorin/");
  EXPECT_EQ(WithTrailingSlash("/opt/pelorin/"), "/opt/pelorin/");
}

}  // namespace
}  // namespace rp
