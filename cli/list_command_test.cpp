#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "cli/commands.h"
#include "common/cp932.h"
#include "common/ini_file.h"
#include "common/testing/child_process.h"
#include "common/testing/temp_tree.h"
#include "pelmak/engine/archive_availability.h"
#include "pelmak/engine/testing/archive_fixtures.h"

namespace cli {
namespace {

const char* const kFooter =
    "★☆★☆★☆★☆★☆★☆★☆★☆★☆★☆★☆\r\n"
    "このリストはPelorinによって作成されました\r\n"
    "★☆★☆★☆★☆★☆★☆★☆★☆★☆★☆★☆\r\n";

TEST(ListCommand, MissingKeysTakeTheWindowsFirstState) {
  rp::testing::TempTree tree;
  tree.File("data/memo.txt", "abc");
  tree.File("program/Folders.txt", rp::EncodeCp932(tree.Path("data") + "\r\n"));
  ASSERT_EQ(RunList({tree.Path("program")}), kSuccess);
  // CSV form, folder name only, no extensions, written into the program folder.
  EXPECT_EQ(rp::DecodeCp932(tree.Read("program/list.csv")),
            "////////////////////////////////////////////////////////////\r\n"
            "data　フォルダ数：0　ファイル数:1\r\n"
            "////////////////////////////////////////////////////////////\r\n"
            ":,       3Byte,  *  ,memo,\r\n"
            "\r\n" +
                std::string(kFooter));
  const std::string ini = tree.Path("program/MyData.ini");
  EXPECT_EQ(rp::ReadIniString("TestSection", "syutusaki", ini), tree.Path("program") + "/");
  EXPECT_EQ(rp::ReadIniString("TestSection", "filena", ini), "list.txt");
}

TEST(ListCommand, OutputFormWordsReadAsTheWindowsConversionDoes) {
  const std::pair<const char*, const char*> cases[] = {
      {"True", "list.txt"}, {"true", "list.txt"}, {"-1", "list.txt"}, {"1", "list.txt"},
      {"False", "list.csv"}, {"0", "list.csv"}, {"", "list.csv"}, {"yes", "list.csv"},
  };
  for (const auto& [word, written] : cases) {
    rp::testing::TempTree tree;
    tree.Folder("data");
    tree.File("program/Folders.txt", rp::EncodeCp932(tree.Path("data") + "\r\n"));
    ASSERT_EQ(rp::WriteIniString("TestSection", "keishiki", word, tree.Path("program/MyData.ini")), "1");
    ASSERT_EQ(RunList({tree.Path("program")}), kSuccess) << word;
    EXPECT_TRUE(tree.Exists(std::string("program/") + written)) << word;
  }
}

TEST(ListCommand, SettingsAndRegistryDecideTheRun) {
  rp::testing::TempTree tree;
  tree.File("日本/a.txt", "1");
  tree.File("second/b.zip", "not a zip");
  tree.Folder("out");
  tree.File("before.txt", "head");
  tree.File("program/Folders.txt", rp::EncodeCp932(tree.Path("日本") + "\r\n" + tree.Path("second")));
  const std::string ini = tree.Path("program/MyData.ini");
  const std::pair<const char*, std::string> keys[] = {
      {"syutusaki", tree.Path("out") + "/"}, {"filena", "mine.txt"}, {"keishiki", "True"}, {"keishiki2", "True"},
      {"kakutyo", "1"}, {"gaibumae", "1"}, {"gaibutextmae", tree.Path("before.txt")}, {"UnCheck", "1"},
  };
  for (const auto& [key, value] : keys) ASSERT_EQ(rp::WriteIniString("TestSection", key, value, ini), "1");
  ASSERT_EQ(RunList({tree.Path("program")}), kSuccess);
  const std::string list = rp::DecodeCp932(tree.Read("out/mine.txt"));
  EXPECT_EQ(list.rfind("head\r\n", 0), 0u);
  EXPECT_NE(list.find(tree.Path("日本") + "　フォルダ数：0　ファイル数:1\r\n"), std::string::npos);
  EXPECT_NE(list.find(":" + std::string(21, ' ') + "1Byte  *  a.txt\r\n"), std::string::npos);
  EXPECT_NE(list.find(": ZIP      ZIP?       9Byte  *  b.zip\r\n"), std::string::npos);
}

TEST(ListCommand, ArchiveCountsNeedTheirReadersFirst) {
  const std::string fixed = "がインストールされてない為、チェックを有効にできません。";
  const struct {
    pelmak::ArchiveReaders readers;
    std::string message;  // "": counts stay on
  } cases[] = {
      {{true, true, true}, ""},
      {{true, false, true}, "libarchive(ZIP)" + fixed},
      {{false, true, false}, "libarchive(LZH),libarchive(RAR)" + fixed},
      {{false, false, false}, "libarchive(LZH),libarchive(ZIP),libarchive(RAR)" + fixed},
  };
  for (const auto& c : cases) {
    rp::testing::TempTree tree;
    tree.File("data/a.zip", pelmak::testing::ZipArchive({{"x", true, ""}, {"x/y.txt", false, "y"}}));
    tree.File("program/Folders.txt", rp::EncodeCp932(tree.Path("data") + "\r\n"));
    const std::string ini = tree.Path("program/MyData.ini");
    for (const char* key : {"kakutyo", "UnCheck"}) ASSERT_EQ(rp::WriteIniString("TestSection", key, "1", ini), "1");
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(RunList({tree.Path("program")}, [&] { return c.readers; }), kSuccess);
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string list = rp::DecodeCp932(tree.Read("program/list.csv"));
    if (c.message.empty()) {
      EXPECT_EQ(err, "");
      EXPECT_EQ(rp::ReadIniString("TestSection", "UnCheck", ini), "1");
      EXPECT_NE(list.find(":, ZIP ,    2file,"), std::string::npos) << list;
    } else {
      EXPECT_EQ(err, "pelorin-cli list: " + c.message + "\n");
      EXPECT_EQ(rp::ReadIniString("TestSection", "UnCheck", ini), "0") << c.message;
      EXPECT_EQ(list.find("ZIP"), std::string::npos) << list;
    }
  }
}

// Files of 100 GB (sparse) where the run reads whole files: a clear failure
// naming the file, or for the settings file the window's first state and the
// unsaved-settings warnings; never the program ended by an exception.
TEST(ListCommand, InputFilesBeyondMemory) {
  if (rp::testing::AddressSpaceLimitsUnusable()) GTEST_SKIP() << "no address-space limit under sanitizers";
  const std::string kNoMemory = std::strerror(ENOMEM);
  const struct {
    const char* huge;  // the file made huge
    int exit_code;
    const char* output;  // what stderr must hold, with PATH for the huge file's path
  } cases[] = {
      {"program/Folders.txt", kFailed, "pelorin-cli list: PATH: NOMEM\n"},
      {"before.txt", kFailed, "pelorin-cli list: NOMEM\nPATH\n"},
      {"program/MyData.ini", kSuccess, "INIファイル保存に失敗しました (filena)\n"},
  };
  for (const auto& c : cases) {
    rp::testing::TempTree tree;
    tree.Folder("data");
    tree.File("before.txt", "head");
    tree.File("program/Folders.txt", rp::EncodeCp932(tree.Path("data") + "\r\n"));
    const std::string ini = tree.Path("program/MyData.ini");
    ASSERT_EQ(rp::WriteIniString("TestSection", "gaibumae", "1", ini), "1");
    ASSERT_EQ(rp::WriteIniString("TestSection", "gaibutextmae", tree.Path("before.txt"), ini), "1");
    const std::string huge = tree.Path(c.huge);
    ASSERT_EQ(::truncate(huge.c_str(), off_t{100} << 30), 0);
    rp::testing::ChildOutcome child = rp::testing::RunInChild([&] {
      if (!rp::testing::LimitResource(RLIMIT_AS, rlim_t{1} << 30)) return 3;
      return RunList({tree.Path("program")});
    });
    std::string expected = c.output;
    for (auto [from, to] : {std::pair<std::string, std::string>{"PATH", huge}, {"NOMEM", kNoMemory}})
      if (size_t at = expected.find(from); at != std::string::npos) expected.replace(at, from.size(), to);
    EXPECT_EQ(child.exit_code, c.exit_code) << c.huge << child.output;
    EXPECT_NE(child.output.find(expected), std::string::npos) << c.huge << child.output;
  }
}

// A Folders.txt line holding a NUL byte names no folder, not the folder named
// by the part before it.
TEST(ListCommand, RegisteredFolderHoldingANulIsNotFound) {
  rp::testing::TempTree tree;
  tree.File("data/t/a.txt", "1");
  tree.File("program/Folders.txt", tree.Path("data/t") + std::string("\0junk\r\n", 7));
  rp::testing::ChildOutcome child = rp::testing::RunInChild([&] { return RunList({tree.Path("program")}); });
  EXPECT_EQ(child.exit_code, kFailed) << child.output;
  EXPECT_NE(child.output.find("出力対象フォルダに存在しないフォルダが登録されています"), std::string::npos) << child.output;
  EXPECT_FALSE(tree.Exists("program/list.csv"));
}

TEST(ListCommand, FailuresAndUsage) {
  rp::testing::TempTree tree;
  tree.File("program/Folders.txt", rp::EncodeCp932(tree.Path("missing") + "\r\n"));
  EXPECT_EQ(RunList({tree.Path("program")}), kFailed);
  EXPECT_FALSE(tree.Exists("program/list.csv"));
  EXPECT_EQ(RunList({tree.Path("no-such-program-folder")}), kUsage);
  EXPECT_EQ(RunList({"a", "b"}), kUsage);
  EXPECT_EQ(RunList({"--bogus"}), kUsage);
}

}  // namespace
}  // namespace cli
