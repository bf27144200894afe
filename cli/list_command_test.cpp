#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "common/cp932.h"
#include "common/ini_file.h"
#include "common/testing/child_process.h"
#include "common/testing/temp_tree.h"
#include "pelmak/engine/archive_availability.h"
#include "pelmak/engine/testing/archive_fixtures.h"
#include "pelmak/engine/walk_disk.h"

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
  ASSERT_EQ(RunList({"--settings", tree.Path("program")}), kSuccess);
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
    ASSERT_EQ(RunList({"--settings", tree.Path("program")}), kSuccess) << word;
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
  ASSERT_EQ(RunList({"--settings", tree.Path("program")}), kSuccess);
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
    ASSERT_EQ(RunList({"--settings", tree.Path("program")}, [&] { return c.readers; }), kSuccess);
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
      {"program/Folders.txt", kFailed, "pelorin-cli list: cannot read 'PATH': NOMEM\n"},
      {"before.txt", kFailed, "pelorin-cli list: cannot read 'PATH': NOMEM\n"},
      {"program/MyData.ini", kSuccess, "pelorin-cli list: INIファイル保存に失敗しました\nPATH: NOMEM\n"},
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
      return RunList({"--settings", tree.Path("program")});
    });
    std::string expected = c.output;
    for (auto [from, to] : {std::pair<std::string, std::string>{"PATH", huge}, {"NOMEM", kNoMemory}})
      if (size_t at = expected.find(from); at != std::string::npos) expected.replace(at, from.size(), to);
    EXPECT_EQ(child.exit_code, c.exit_code) << c.huge << child.output;
    EXPECT_NE(child.output.find(expected), std::string::npos) << c.huge << child.output;
    EXPECT_EQ(child.output.find(expected), child.output.rfind(expected)) << c.huge << ": told once\n" << child.output;
  }
}

// A Folders.txt line holding a NUL byte names no folder, not the folder named
// by the part before it.
TEST(ListCommand, RegisteredFolderHoldingANulIsNotFound) {
  rp::testing::TempTree tree;
  tree.File("data/t/a.txt", "1");
  tree.File("program/Folders.txt", tree.Path("data/t") + std::string("\0junk\r\n", 7));
  rp::testing::ChildOutcome child =
      rp::testing::RunInChild([&] { return RunList({"--settings", tree.Path("program")}); });
  EXPECT_EQ(child.exit_code, kFailed) << child.output;
  EXPECT_NE(child.output.find("pelorin-cli list: cannot read '" + tree.Path("data/t") + "\\x00junk': "),
            std::string::npos)
      << child.output;
  EXPECT_FALSE(tree.Exists("program/list.csv"));
}

// The same run made from a settings file and from options: the same bytes.
// Made from options it writes no settings, and a settings file given beside
// the options gives only what they leave out.
TEST(ListCommand, OptionsMakeTheSameListAsTheSettingsFile) {
  using Keys = std::vector<std::pair<const char*, std::string>>;
  rp::testing::TempTree tree;
  tree.File("data1/a.txt", "alpha");
  tree.File("data1/sub/b.zip", pelmak::testing::ZipArchive({{"x.txt", false, "x"}}));
  tree.File("data1/.hidden", "h");
  tree.File("data2/c.csv", "1,2");
  tree.SetTime("data1/a.txt", 1216598400);
  tree.File("head.txt", "先頭\r\n");
  tree.File("tail.txt", "末尾\r\n");
  const std::string head = tree.Path("head.txt"), tail = tree.Path("tail.txt");
  const struct {
    Args options;
    Keys keys;
  } cases[] = {
      {{}, {}},
      {{"--txt"}, {{"keishiki", "True"}}},
      {{"--csv", "--name-only"}, {{"keishiki", "False"}, {"keishiki2", "False"}}},
      {{"--txt", "--path-form", "--dates", "--ext"},
       {{"keishiki", "True"}, {"keishiki2", "True"}, {"hiduke", "1"}, {"kakutyo", "1"}}},
      {{"--before", head, "--behind", tail},
       {{"gaibumae", "1"}, {"gaibutextmae", head}, {"gaibuusiro", "1"}, {"gaibutextusiro", tail}}},
      {{"--archives", "--ext", "--txt"}, {{"UnCheck", "1"}, {"kakutyo", "1"}, {"keishiki", "True"}}},
  };
  const auto all_readers = [] { return pelmak::ArchiveReaders{true, true, true}; };
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = std::to_string(n++);
    const bool txt = std::find(c.options.begin(), c.options.end(), "--txt") != c.options.end();
    const std::string list = txt ? "/list.txt" : "/list.csv";
    // From the settings file.
    const std::string by_file = tree.Folder("by-file" + name);
    const std::string ini = tree.Path("program" + name + "/MyData.ini");
    tree.File("program" + name + "/Folders.txt",
              rp::EncodeCp932(tree.Path("data1") + "\r\n" + tree.Path("data2") + "\r\n"));
    ASSERT_EQ(rp::WriteIniString("TestSection", "syutusaki", by_file + "/", ini), "1");
    for (const auto& [key, value] : c.keys) ASSERT_EQ(rp::WriteIniString("TestSection", key, value, ini), "1");
    ASSERT_EQ(RunList({"--settings", tree.Path("program" + name)}, all_readers), kSuccess) << name;
    const std::string expected = tree.Read("by-file" + name + list);
    ASSERT_FALSE(expected.empty()) << name;

    // From the options alone.
    tree.Folder("alone" + name);
    tree.Folder("over" + name);
    Args alone = c.options;
    for (const std::string& a :
         {std::string("--no-settings"), std::string("-o"), tree.Path("alone" + name) + "/list", tree.Path("data1"),
          tree.Path("data2")})
      alone.push_back(a);
    ASSERT_EQ(RunList(alone, all_readers), kSuccess) << name;
    EXPECT_EQ(tree.Read("alone" + name + list), expected) << name;

    // From the options over a settings file that says otherwise wherever they
    // speak: the file is only read.
    const auto Opposite = [](const std::string& v) -> std::string {
      if (v == "1" || v == "0") return v == "1" ? "0" : "1";
      if (v == "True" || v == "False") return v == "True" ? "False" : "True";
      return "/nowhere.txt";
    };
    Keys other_keys{{"syutusaki", "/nowhere/"}, {"filena", "other.txt"}};
    for (const auto& [key, value] : c.keys) other_keys.emplace_back(key, Opposite(value));
    const std::string other_ini = tree.Path("other" + name + "/MyData.ini");
    tree.Folder("other" + name);
    for (const auto& [key, value] : other_keys)
      ASSERT_EQ(rp::WriteIniString("TestSection", key, value, other_ini), "1");
    tree.File("other" + name + "/Folders.txt", rp::EncodeCp932(tree.Path("nowhere") + "\r\n"));
    const std::string other_before = tree.Read("other" + name + "/MyData.ini");
    Args over = c.options;
    for (const std::string& a : {std::string("--settings"), tree.Path("other" + name), std::string("-o"),
                                 tree.Path("over" + name) + "/list", tree.Path("data1"), tree.Path("data2")})
      over.push_back(a);
    ASSERT_EQ(RunList(over, all_readers), kSuccess) << name;
    EXPECT_EQ(tree.Read("over" + name + list), expected) << name;
    EXPECT_EQ(tree.Read("other" + name + "/MyData.ini"), other_before) << name;
  }
}

TEST(ListCommand, OptionsTakeTheRestFromTheSettingsFileAndItsFolders) {
  rp::testing::TempTree tree;
  tree.File("data/a.txt", "1");
  tree.Folder("out");
  const std::string ini = tree.Path("program/MyData.ini");
  tree.File("program/Folders.txt", rp::EncodeCp932(tree.Path("data") + "\r\n"));
  for (const auto& [key, value] : std::vector<std::pair<const char*, std::string>>{
           {"keishiki", "True"}, {"syutusaki", tree.Path("out") + "/"}, {"filena", "mine.txt"}})
    ASSERT_EQ(rp::WriteIniString("TestSection", key, value, ini), "1");
  const std::string before = tree.Read("program/MyData.ini");
  // --ext alone: TXT form, output folder and name, and the folders from the files.
  ASSERT_EQ(RunList({"--settings", tree.Path("program"), "--ext"}), kSuccess);
  const std::string list = rp::DecodeCp932(tree.Read("out/mine.txt"));
  EXPECT_NE(list.find("  *  a.txt\r\n"), std::string::npos) << list;
  EXPECT_EQ(tree.Read("program/MyData.ini"), before);
}

TEST(ListCommand, ArchiveCountsAskedByAnOptionStoreNothingWhenTheReadersAreMissing) {
  rp::testing::TempTree tree;
  tree.File("data/a.zip", pelmak::testing::ZipArchive({{"y.txt", false, "y"}}));
  tree.Folder("out");
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(RunList({"--no-settings", "--archives", "-o", tree.Path("out/"), tree.Path("data")},
                    [] { return pelmak::ArchiveReaders{true, false, true}; }),
            kSuccess);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "pelorin-cli list: libarchive(ZIP)がインストールされてない為、チェックを有効にできません。\n");
  EXPECT_EQ(rp::DecodeCp932(tree.Read("out/list.csv")).find("ZIP"), std::string::npos);
}

// One line of reason, one pointing at the command's help; nothing run.
TEST(ListCommand, BadOptionsExitTwoWithOneLine) {
  rp::testing::TempTree tree;
  tree.Folder("data");
  const std::string data = tree.Path("data");
  for (const Args& args : {Args{"--bogus"}, Args{"--before"}, Args{"--settings"}, Args{"--txt=yes"},
                           Args{"--threads", "0", data}, Args{"--csv", "-o", tree.Path("x.txt"), data}}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(RunList(args), kUsage) << args[0];
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("pelorin-cli list: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    EXPECT_NE(err.find("\nTry 'pelorin-cli list --help' for more information.\n"), std::string::npos) << err;
  }
  EXPECT_EQ(tree.Names(""), std::set<std::string>{"data"});
}

TEST(ListCommand, FailuresAndUsage) {
  rp::testing::TempTree tree;
  tree.File("program/Folders.txt", rp::EncodeCp932(tree.Path("missing") + "\r\n"));
  EXPECT_EQ(RunList({"--settings", tree.Path("program")}), kFailed);
  EXPECT_FALSE(tree.Exists("program/list.csv"));
  EXPECT_EQ(RunList({"--settings", tree.Path("no-such-program-folder")}), kUsage);
}

// MyData.ini edited in UTF-8, as Linux users do: the run names its list as the
// file reads and saves the values back with their own bytes.
TEST(ListCommand, SettingsInUtf8StayByteForByte) {
  rp::testing::TempTree tree;
  const std::string out = tree.Folder("出力") + "/";
  const std::string file = "[TestSection]\r\nsyutusaki=" + out + "\r\nfilena=リスト.txt\r\n";
  tree.File("program/MyData.ini", file);
  tree.Folder("data");
  tree.File("program/Folders.txt", rp::EncodeCp932(tree.Path("data") + "\r\n"));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(RunList({"--settings", tree.Path("program")}), kSuccess);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), out + "リスト.csv\n");
  const std::string list = rp::DecodeCp932(tree.Read("出力/リスト.csv"));
  EXPECT_EQ(list.substr(list.size() - std::string(kFooter).size()), kFooter) << list;
  EXPECT_EQ(tree.Read("program/MyData.ini"), file + "gaibutextmae=\r\ngaibutextusiro=\r\n");
}

// The name given is the name written, in either form, and nothing else is
// written; a name that contradicts the form writes nothing at all.
TEST(ListCommand, OutputNameIsWrittenAsGiven) {
  const struct {
    Args options;
    const char* output;
    int exit_code;
    const char* written;  // nullptr: nothing
    bool txt;
  } cases[] = {
      {{}, "X.CSV", kSuccess, "X.CSV", false},
      {{}, "x.TxT", kSuccess, "x.TxT", true},
      {{"--csv"}, "nas-2026-12-25", kSuccess, "nas-2026-12-25.csv", false},
      {{"--csv"}, "abc", kSuccess, "abc.csv", false},
      {{"--txt"}, "data.json", kSuccess, "data.json.txt", true},
      {{"--txt"}, "a.csv", kUsage, nullptr, false},
      {{"--csv"}, "a.txt", kUsage, nullptr, false},
  };
  for (const auto& c : cases) {
    rp::testing::TempTree tree;
    tree.File("data/a.txt", "1");
    Args args = c.options;
    for (const std::string& a : {std::string("--no-settings"), std::string("-o"),
                                 tree.Path(std::string("out/") + c.output), tree.Path("data")})
      args.push_back(a);
    tree.Folder("out");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunList(args), c.exit_code) << c.output;
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    if (!c.written) {
      EXPECT_EQ(tree.Names("out"), std::set<std::string>{}) << c.output;
      EXPECT_NE(err.find(std::string("'") + tree.Path(std::string("out/") + c.output) + "'"), std::string::npos) << err;
      continue;
    }
    EXPECT_EQ(tree.Names("out"), std::set<std::string>{c.written}) << c.output;
    EXPECT_EQ(out, tree.Path(std::string("out/") + c.written) + "\n");
    const std::string list = rp::DecodeCp932(tree.Read(std::string("out/") + c.written));
    EXPECT_EQ(list.find(c.txt ? ":       1Byte  *  a\r\n" : ":,       1Byte,  *  ,a,\r\n") != std::string::npos, true)
        << c.output << "\n" << list;
  }
}

// FOLDERs without -o: the list goes into the current folder, never into the
// settings' output folder; no folders at all is a failure, not a footer.
TEST(ListCommand, FoldersWithoutOutputWriteIntoTheCurrentFolder) {
  rp::testing::TempTree tree;
  tree.File("data/a.txt", "1");
  tree.Folder("here");
  tree.Folder("stored");
  tree.File("program/Folders.txt", "");
  ASSERT_EQ(rp::WriteIniString("TestSection", "syutusaki", tree.Path("stored") + "/", tree.Path("program/MyData.ini")),
            "1");
  const std::string before = tree.Read("program/MyData.ini");
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(::chdir(tree.Path("here").c_str()), 0);
  testing::internal::CaptureStdout();
  const int listed = RunList({"--settings", tree.Path("program"), "../data"});
  const std::string out = testing::internal::GetCapturedStdout();
  testing::internal::CaptureStderr();
  const int empty = RunList({"--settings", tree.Path("program")});
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(::chdir(previous), 0);
  EXPECT_EQ(listed, kSuccess);
  EXPECT_EQ(out, tree.Path("here/list.csv") + "\n");
  EXPECT_EQ(tree.Names("here"), std::set<std::string>{"list.csv"});
  EXPECT_EQ(tree.Names("stored"), std::set<std::string>{});
  EXPECT_EQ(empty, kFailed);
  EXPECT_EQ(err, "pelorin-cli list: no folders to list: give them as FOLDER arguments or register them in '" +
                     tree.Path("program/Folders.txt") + "'\n");
  EXPECT_EQ(tree.Names("stored"), std::set<std::string>{});
  EXPECT_EQ(tree.Read("program/MyData.ini"), before);
}

// --skip-unreadable: the list holds what could be read, each folder left out
// is named, and the status says the list is incomplete; without it, or for a
// missing target folder, the run fails and writes nothing.
TEST(ListCommand, SkipUnreadableWritesWhatCouldBeRead) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  const struct {
    const char* what;
    bool skip;
    bool missing_target;
    int exit_code;
    std::vector<std::string> in_list;  // "" entries: none
    const char* err;                   // @ for the tree's root
  } cases[] = {
      {"fails as the window does", false, false, kFailed, {}, "pelorin-cli list: cannot read '@/data/sub/deep': "},
      {"skipped",
       true,
       false,
       kIncomplete,
       {": フォルダ    1file       2Byte  *  sub\r\n", ":       1Byte  *  a.txt\r\n",
        "data　フォルダ数：1　ファイル数:1"},
       "pelorin-cli list: left out '@/data/sub/deep': "},
      {"a missing target still fails", true, true, kFailed, {}, "pelorin-cli list: cannot read '@/gone': "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rp::testing::TempTree tree;
    tree.File("data/a.txt", "1");
    tree.File("data/sub/b.txt", "22");
    tree.File("data/sub/deep/c.txt", "333");
    tree.File("closed/d.txt", "4");
    tree.Chmod("data/sub/deep", 0);
    tree.Chmod("closed", 0);
    Args args{"--no-settings", "--txt", "--ext", "-o", tree.Path("out.txt"), tree.Path("data"), tree.Path("closed")};
    if (c.skip) args.push_back("--skip-unreadable");
    if (c.missing_target) args.push_back(tree.Path("gone"));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunList(args), c.exit_code);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    std::string expected = c.err;
    expected.replace(expected.find('@'), 1, tree.root());
    EXPECT_NE(err.find(expected + std::strerror(c.missing_target ? ENOENT : EACCES)), std::string::npos) << err;
    tree.Chmod("data/sub/deep", 0755);
    tree.Chmod("closed", 0755);
    if (c.in_list.empty()) {
      EXPECT_FALSE(tree.Exists("out.txt"));
      EXPECT_EQ(out, "");
      continue;
    }
    EXPECT_EQ(out, tree.Path("out.txt") + "\n");
    // The target folder that could not be opened is left out whole, and named.
    EXPECT_NE(err.find("pelorin-cli list: left out '" + tree.Path("closed") + "': "), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    const std::string list = rp::DecodeCp932(tree.Read("out.txt"));
    for (const std::string& text : c.in_list) EXPECT_NE(list.find(text), std::string::npos) << text << "\n" << list;
    EXPECT_EQ(list.find("closed"), std::string::npos) << list;
  }
}

// Opening a folder of one name, or measuring a file of another, fails as
// for one its user may not read: the tests run as root, whom permissions do
// not bind.
class LockedDisk : public pelmak::WalkDisk {
 public:
  LockedDisk(std::string folder, std::string file) : folder_(std::move(folder)), file_(std::move(file)) {}
  int OpenFolder(int at, const char* name, int flags) override {
    if (Is(name, folder_)) return Refused();
    return WalkDisk::OpenFolder(at, name, flags);
  }
  int Statx(int at, const char* name, int flags, unsigned mask, struct statx* out) override {
    if (Is(name, file_)) return Refused();
    return WalkDisk::Statx(at, name, flags, mask, out);
  }

 private:
  static bool Is(const char* path, const std::string& name) {
    const char* slash = std::strrchr(path, '/');
    return name == (slash ? slash + 1 : path);
  }
  static int Refused() {
    errno = EACCES;
    return -1;
  }
  std::string folder_, file_;
};

// --skip-unreadable with blocks below: a folder that cannot be read keeps
// its line, with nothing counted, has no block (nor has anything beneath it),
// and is named once; a file that cannot be measured counts as the figures
// count it, is left out of its folder's block and named once; the target
// folder's block is the one-level list's.
TEST(ListCommand, SkipUnreadableBelowKeepsTheLineAndLeavesOutTheBlock) {
  const std::string rule(60, '/');
  const struct {
    std::vector<std::string> levels;
    bool skip;
    int exit_code;
    std::vector<std::string> headers;  // none: no list
  } cases[] = {
      {{"--all-levels"}, true, kIncomplete, {"data", "data/sub", "data/sub/open"}},
      {{"--depth", "2"}, true, kIncomplete, {"data", "data/sub"}},
      {{}, true, kIncomplete, {"data"}},
      {{"--all-levels"}, false, kFailed, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.levels.empty() ? "one level" : c.levels[0]) + (c.skip ? " skipping" : ""));
    rp::testing::TempTree tree;
    tree.File("data/a.txt", "1");
    tree.File("data/sub/b.txt", "22");
    tree.File("data/sub/locked/c.txt", "333");
    tree.File("data/sub/locked/deeper/d.txt", "4444");
    tree.File("data/sub/open/e.txt", "55555");
    tree.File("data/sub/open/secret.txt", "666666");
    LockedDisk disk("locked", "secret.txt");
    Args args{"--no-settings", "--txt", "--ext", "-o", tree.Path("out.txt")};
    args.insert(args.end(), c.levels.begin(), c.levels.end());
    if (c.skip) args.push_back("--skip-unreadable");
    args.push_back(tree.Path("data"));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunList(args, disk), c.exit_code);
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    auto named = [&tree](const std::string& path) {
      return "'" + tree.Path(path) + "': " + std::strerror(EACCES) + "\n";
    };
    if (c.headers.empty()) {
      EXPECT_EQ(err, "pelorin-cli list: cannot read " + named("data/sub/locked"));
      EXPECT_FALSE(tree.Exists("out.txt"));
      continue;
    }
    EXPECT_EQ(err, "pelorin-cli list: left out " + named("data/sub/locked") + "pelorin-cli list: left out " +
                       named("data/sub/open/secret.txt"));
    const std::string list = rp::DecodeCp932(tree.Read("out.txt"));
    std::vector<std::string> headers;
    // A header is a line between two rules.
    for (size_t at = 0; (at = list.find(rule + "\r\n", at)) != std::string::npos;) {
      at += rule.size() + 2;
      const size_t end = list.find("\r\n", at);
      if (list.compare(end + 2, rule.size(), rule) != 0) continue;
      headers.push_back(list.substr(at, list.find("　", at) - at));
      at = end + 2 + rule.size();
    }
    EXPECT_EQ(headers, c.headers) << list;
    EXPECT_NE(list.find(rule + "\r\ndata　フォルダ数：1　ファイル数:1\r\n" + rule +
                        "\r\n: フォルダ    1file       7Byte  *  sub\r\n:       1Byte  *  a.txt\r\n\r\n"),
              std::string::npos)
        << list;
    if (c.headers.size() > 1) {
      EXPECT_NE(list.find(rule + "\r\ndata/sub　フォルダ数：2　ファイル数:1\r\n" + rule +
                          "\r\n: フォルダ    0file       0Byte  *  locked\r\n"
                          ": フォルダ    2file       5Byte  *  open\r\n:       2Byte  *  b.txt\r\n\r\n"),
                std::string::npos)
          << list;
    }
    if (c.headers.size() > 2) {
      EXPECT_NE(list.find(rule + "\r\ndata/sub/open　フォルダ数：0　ファイル数:1\r\n" + rule +
                          "\r\n:       5Byte  *  e.txt\r\n\r\n"),
                std::string::npos)
          << list;
    }
  }
}

}  // namespace
}  // namespace cli
