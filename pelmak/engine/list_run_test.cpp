/*
 * Runs whole list creations in a temporary folder tree and compares the list, the settings file
 * and the returned result with expected values. The fixture prepares a plain TXT run without
 * target folders; a test adds its files, changes the input, calls RunListCreation and reads back
 * what is on disk. Lists are compared as decoded text, or as raw bytes where the encoding itself
 * is under test. Tests that lower a process limit do so in a child process, since the limit would
 * otherwise hold for the tests after them.
 */
#include "pelmak/engine/list_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <set>
#include <cstdlib>
#include <ctime>

#include "common/cp932.h"
#include "common/ini_file.h"
#include "common/testing/child_process.h"
#include "common/testing/temp_tree.h"
#include "pelmak/engine/main_settings.h"
#include "pelmak/engine/testing/archive_fixtures.h"

namespace pelmak {
namespace {

// Closes a successful list, even one without target folders. It is held in UTF-8 here, so it must
// be encoded before it is compared with the raw bytes of a list.
const char* const kFooter =
    "★☆★☆★☆★☆★☆★☆★☆★☆★☆★☆★☆\r\n"
    "このリストはPelorinによって作成されました\r\n"
    "★☆★☆★☆★☆★☆★☆★☆★☆★☆★☆★☆\r\n";

// The counts are those of the folder's direct children. The colon after the folder count's label
// is full-width and the one after the file count's is ASCII; both belong to the expected format.
std::string Header(const std::string& name, int folders, int files) {
  return "////////////////////////////////////////////////////////////\r\n" + name + "　フォルダ数：" +
         std::to_string(folders) + "　ファイル数:" + std::to_string(files) +
         "\r\n////////////////////////////////////////////////////////////\r\n";
}

// The input is left without target folders, so a test that adds none expects the footer alone.
class ListRun : public ::testing::Test {
 protected:
  // The time zone is fixed because the date column would otherwise depend on the machine; tzset
  // makes the C library take up the new value.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    // Both folders need their trailing slash: file names are appended to them by plain
    // concatenation, here and in the run.
    program = tree.Folder("program") + "/";
    out = tree.Folder("out") + "/";
    input.program_folder = program;
    input.output_folder = out;
    input.output_file_name = "list.txt";
    input.form = OutputForm::Txt;
    input.check2 = true;  // extensions shown
  }
  // Decoding lets the expected texts be written as UTF-8 literals. Where the exact bytes matter,
  // the tests read the file through the tree instead.
  std::string Output(const std::string& name = "list.txt") { return rp::DecodeCp932(tree.Read("out/" + name)); }
  std::string Ini(const char* key) { return rp::ReadIniString("TestSection", key, program + "MyData.ini"); }

  rp::testing::TempTree tree;
  std::string program, out;
  RunInput input;
};

// Depth stays at 1, so "sub" appears as a line of data's block and gets no block of its own.
TEST_F(ListRun, WritesTheListAndSavesTheFourSettings) {
  tree.File("data/sub/a", std::string(2048, 'a'));
  tree.File("data/memo.txt", std::string(1536, 'm'));
  // Expected neither in the header's file count nor among the lines.
  tree.File("data/.hidden", "h");
  input.target_folders = {tree.Path("data")};
  input.text_before_path = tree.Path("nowhere.txt");  // saved, not read: Check3 is off
  RunResult r = RunListCreation(input);
  ASSERT_EQ(r.status, RunStatus::Succeeded) << r.failure.description;
  EXPECT_EQ(r.output_path, out + "list.txt");
  // The folder line carries the size of what lies in it: 2048 / 1024 gives 2.00KB for "sub", and
  // 1536 / 1024 gives 1.50KB for the memo. Folders come before files.
  EXPECT_EQ(Output(), Header("data", 1, 1) +
                          ": フォルダ    1file      2.00KB  *  sub\r\n"
                          ":      1.50KB  *  memo.txt\r\n\r\n" +
                          kFooter);
  EXPECT_EQ(Ini("syutusaki"), out);
  // The path is saved as given although the file does not exist, because saving takes place before
  // any text is opened.
  EXPECT_EQ(Ini("gaibutextmae"), tree.Path("nowhere.txt"));
  EXPECT_EQ(Ini("gaibutextusiro"), "");
  EXPECT_EQ(Ini("filena"), "list.txt");
  EXPECT_TRUE(r.unsaved_keys.empty());
}

TEST_F(ListRun, ARunTakenFromTheCommandLineSavesNothing) {
  tree.File("data/memo.txt", "m");
  input.target_folders = {tree.Path("data")};
  input.save_settings = false;
  RunResult r = RunListCreation(input);
  ASSERT_EQ(r.status, RunStatus::Succeeded) << r.failure.description;
  EXPECT_EQ(Output(), Header("data", 0, 1) + ":       1Byte  *  memo.txt\r\n\r\n" + kFooter);
  // The file's absence shows that saving was skipped altogether, not that empty values were
  // written.
  EXPECT_FALSE(tree.Exists("program/MyData.ini"));
}

TEST_F(ListRun, PathFormDatesAndTexts) {
  tree.File("d/f.txt", "x");
  tree.SetTime("d/f.txt", 1216598400);  // 2008-07-21 00:00:00 UTC
  tree.File("before.txt", rp::EncodeCp932("前のテキスト\r\n"));
  // Has no line break at its end, which shows that nothing is put between the text behind and the
  // footer.
  tree.File("behind.txt", "tail");
  input.target_folders = {tree.Path("d")};
  input.naming = FolderNaming::Path;
  input.check1 = true;
  input.check3 = input.check4 = true;
  input.text_before_path = tree.Path("before.txt");
  input.text_behind_path = tree.Path("behind.txt");
  ASSERT_EQ(RunListCreation(input).status, RunStatus::Succeeded);
  // The text before ends in its own line break and one more follows it, hence the blank line ahead
  // of the header. With path naming the header holds the full path instead of the last name.
  EXPECT_EQ(Output(), "前のテキスト\r\n\r\n" + Header(tree.Path("d"), 0, 1) +
                          ":       1Byte  2008/07/21         *  f.txt\r\n\r\ntail" + kFooter);
}

// External texts written by Linux editors are UTF-8: the list holds them in
// code page 932, as it holds everything else. Code page 932 ones stay as they are.
TEST_F(ListRun, ExternalTextsInUtf8AreWrittenInCodePage932) {
  tree.File("d/f.txt", "x");
  input.target_folders = {tree.Path("d")};
  input.check3 = input.check4 = true;
  input.text_before_path = tree.Path("before.txt");
  input.text_behind_path = tree.Path("behind.txt");
  // The 'a's fill bytes 0 to 1,048,574, so the three UTF-8 bytes of the last character start on
  // the final byte of the first MiB and end in the next one. Converting each piece on its own
  // would break that character.
  const std::string long_text = std::string((1 << 20) - 1, 'a') + "前";  // a character across a read's edge
  // The expected fields hold code page 932 bytes, not decoded text: the lone 0x80 of the first
  // case has to arrive unchanged, which a comparison after decoding might not show.
  struct TextCase {
    const char* what;
    std::string before, behind;  // the files' bytes
    std::string in_list_before, in_list_behind;
  } const cases[] = {
      {"code page 932, bytes kept", rp::EncodeCp932("前") + "\x80", rp::EncodeCp932("後"),
       rp::EncodeCp932("前") + "\x80", rp::EncodeCp932("後")},
      {"UTF-8", "前のテキスト\r\n", "後ろのテキスト", rp::EncodeCp932("前のテキスト\r\n"),
       rp::EncodeCp932("後ろのテキスト")},
      {"UTF-8 with a byte order mark", "\xEF\xBB\xBF前", "\xEF\xBB\xBF後", rp::EncodeCp932("前"),
       rp::EncodeCp932("後")},
      {"a character the code page lacks", "前😀", "", rp::EncodeCp932("前") + "?", ""},
      {"longer than a read", long_text, "ascii", rp::EncodeCp932(long_text), "ascii"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Both texts are overwritten for each case, while the input with its paths stays the same.
    tree.File("before.txt", c.before);
    tree.File("behind.txt", c.behind);
    const RunResult r = RunListCreation(input);
    ASSERT_EQ(r.status, RunStatus::Succeeded) << r.warning;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing texts of a megabyte. The line
    // break after the text before is added whether or not the text ends in one.
    EXPECT_TRUE(tree.Read("out/list.txt") == c.in_list_before + "\r\n" + rp::EncodeCp932(Header("d", 0, 1)) +
                                               ":       1Byte  *  f.txt\r\n\r\n" + c.in_list_behind +
                                               rp::EncodeCp932(kFooter));
  }
}

// Both paths lead nowhere, so an attempt to open either would fail the run with FileNotFound;
// success shows that the texts are skipped when there is no folder to walk.
TEST_F(ListRun, NoTargetFoldersGiveTheFooterAloneAndReadNoText) {
  input.check3 = input.check4 = true;
  input.text_before_path = tree.Path("missing-before.txt");
  input.text_behind_path = tree.Path("missing-behind.txt");
  ASSERT_EQ(RunListCreation(input).status, RunStatus::Succeeded);
  EXPECT_EQ(Output(), kFooter);
}

TEST_F(ListRun, TextBoxCheckedWithNoPathAddsNothing) {
  tree.Folder("d");
  input.target_folders = {tree.Path("d")};
  input.check3 = true;
  ASSERT_EQ(RunListCreation(input).status, RunStatus::Succeeded);
  // No separator line precedes the header, since that line belongs to a text that was really
  // copied. The lone line break is the end of the empty folder's block.
  EXPECT_EQ(Output(), Header("d", 0, 0) + "\r\n" + kFooter);
}

TEST_F(ListRun, MissingExternalTextFailsBeforeTheFirstFolder) {
  // This folder is missing too: had the walk begun first, the failure would be PathNotFound
  // instead of FileNotFound.
  input.target_folders = {tree.Path("no-such-folder")};
  input.check4 = true;
  input.text_behind_path = tree.Path("gone.txt");
  std::vector<std::string> walked;
  RunControl control;
  // Progress is reported for a target folder before it is walked, so an empty record means that
  // the loop over the folders was never reached.
  control.progress = [&](const RunProgress& p) { walked.push_back(p.item); };
  RunResult r = RunListCreation(input, control);
  ASSERT_EQ(r.status, RunStatus::Failed);
  EXPECT_EQ(r.failure.kind, rp::FailureKind::FileNotFound);
  EXPECT_EQ(FailureMessage(r.failure), "存在しない外部テキストが指定されています");
  EXPECT_TRUE(walked.empty());
  EXPECT_FALSE(tree.Exists("out/list.txt"));
  EXPECT_EQ(Ini("filena"), "list.txt");  // saved before anything else
}

// An external text larger than the memory the run may have fails the run with
// the system's description and that text's path, as the other runs report it.
TEST_F(ListRun, ExternalTextBeyondMemoryFailsWithItsPath) {
  if (rp::testing::AddressSpaceLimitsUnusable()) GTEST_SKIP() << "no address-space limit under sanitizers";
  tree.Folder("data");
  const std::string huge = tree.File("huge.txt");
  // 100 << 30 is 100 GiB. Being sparse, the file has that length without taking up the disk space.
  ASSERT_EQ(::truncate(huge.c_str(), off_t{100} << 30), 0);  // sparse
  input.target_folders = {tree.Path("data")};
  // The two texts are opened and copied at different points of the run, the one behind only after
  // the walk, so each is tried by itself.
  for (bool before : {true, false}) {
    RunInput in = input;
    (before ? in.check3 : in.check4) = true;
    (before ? in.text_before_path : in.text_behind_path) = huge;
    // An address-space limit lasts as long as its process, so it is set in a child and the outcome
    // comes back through the child's output.
    rp::testing::ChildOutcome child = rp::testing::RunInChild([&] {
      // 512 << 20 is 512 MiB, far below the text's 100 GiB. Exit code 3 tells a limit that could
      // not be set from a run that went wrong.
      if (!rp::testing::LimitResource(RLIMIT_AS, rlim_t{512} << 20)) return 3;
      RunControl control;
      // Thread stacks take address space as well, so the number of workers is kept small under the
      // limit.
      control.threads = 2;
      const RunResult r = RunListCreation(in, control);
      std::printf("%d|%s|%s", static_cast<int>(r.status), r.warning.c_str(), r.failure.path.c_str());
      return 0;
    });
    EXPECT_EQ(child.exit_code, 0) << child.output;
    // The path must be the text's. RunListCreation hands the list's own path to GuardRun, so a
    // failure reported with that path would not match.
    EXPECT_EQ(child.output, std::to_string(static_cast<int>(RunStatus::Failed)) + "|" + std::strerror(ENOMEM) + "\n" +
                                huge + "|" + huge)
        << before;
    EXPECT_FALSE(tree.Exists("out/list.txt"));
  }
}

TEST_F(ListRun, MissingTargetFolderAfterAnExistingOneWritesNothingAndLeavesNoTrace) {
  tree.File("first/a.txt");
  // The first folder's block has already been made when the second folder fails, so this also
  // checks that a partly made list never reaches the output folder.
  input.target_folders = {tree.Path("first"), tree.Path("gone")};
  RunResult r = RunListCreation(input);
  ASSERT_EQ(r.status, RunStatus::Failed);
  EXPECT_EQ(r.failure.kind, rp::FailureKind::PathNotFound);
  EXPECT_EQ(r.failure.path, tree.Path("gone"));
  EXPECT_EQ(FailureMessage(r.failure), "出力対象フォルダに存在しないフォルダが登録されています");
  EXPECT_FALSE(tree.Exists("out/list.txt"));

  // The same input without the missing folder gives the first block once, with nothing left over
  // from the failed run.
  input.target_folders = {tree.Path("first")};
  ASSERT_EQ(RunListCreation(input).status, RunStatus::Succeeded);
  EXPECT_EQ(Output(), Header("first", 0, 1) + ":       0Byte  *  a.txt\r\n\r\n" + kFooter);
}

// The list is written while the folders are walked: a walk that meets the
// output folder afterwards sees it as it was before the run.
TEST_F(ListRun, OutputFolderInsideATargetFolderIsListedAsItWas) {
  tree.File("data/out/list.txt", "old");
  // Enough files that the first block is formatted and written in pieces.
  for (int i = 0; i < 20000; ++i)
    tree.File("data/f" + std::to_string(i) + ".dat", std::string(static_cast<size_t>(i % 3), 'x'));
  input.output_folder = tree.Path("data/out") + "/";
  // The same folder is named twice so that its second walk happens after the first block has been
  // written.
  input.target_folders = {tree.Path("data"), tree.Path("data")};
  ASSERT_EQ(RunListCreation(input).status, RunStatus::Succeeded);
  const std::string list = rp::DecodeCp932(tree.Read("data/out/list.txt"));
  const std::string footer = kFooter;
  ASSERT_GT(list.size(), footer.size());
  // Without the footer the list must be two equal halves. A file that appeared or changed between
  // the two walks would make them differ.
  const std::string block = list.substr(0, (list.size() - footer.size()) / 2);
  EXPECT_EQ(list, block + block + footer);
  // The old list is 3 bytes long and alone in its folder. A temporary file with a name would raise
  // the count to 2file, and a list already replaced would change the size.
  EXPECT_NE(block.find(": フォルダ    1file       3Byte  *  out\r\n"), std::string::npos);
  // No temporary file may stay behind beside the list.
  EXPECT_EQ(tree.Names("data/out"), std::set<std::string>{"list.txt"});
}

// A list file that cannot be written fails where the list is written, after
// the walk, so a failure of the walk still comes first.
TEST_F(ListRun, TheWalksFailureComesBeforeTheOutputFilesFailure) {
  tree.File("first/a.txt");
  tree.File("out/list.txt", "keep me");
  // This alone would fail the run with AccessError, as a later test shows; together with the
  // missing folder it makes the order of the two failures visible.
  tree.Chmod("out/list.txt", 0444);
  input.target_folders = {tree.Path("first"), tree.Path("gone")};
  RunResult r = RunListCreation(input);
  ASSERT_EQ(r.status, RunStatus::Failed);
  EXPECT_EQ(r.failure.kind, rp::FailureKind::PathNotFound);
  EXPECT_EQ(r.failure.path, tree.Path("gone"));
  EXPECT_EQ(tree.Read("out/list.txt"), "keep me");
  EXPECT_EQ(tree.Names("out"), std::set<std::string>{"list.txt"});
}

TEST_F(ListRun, OutputFileNames) {
  // In the CSV form an extension is cut when a dot stands four bytes from the end and three ASCII
  // letters or digits follow. "disk.001" qualifies. "a.gz" does not, as its fourth byte from the
  // end is 'a', and neither does a kana ending, whose characters take three bytes each. ".txt"
  // leaves an empty base, so there is no name.
  const struct {
    bool csv;
    const char* name;
    const char* written;  // nullptr: the run fails
  } cases[] = {
      {true, "list.txt", "list.csv"},
      {true, "リスト一覧.txt", "リスト一覧.csv"},
      {true, "list.CSV", "list.csv"},
      {true, "a.b.log", "a.b.csv"},
      {true, "disk.001", "disk.csv"},
      // Any other name keeps every character: two days' lists stay two files.
      {true, "report", "report.csv"},
      {true, "nas-2026-12-25", "nas-2026-12-25.csv"},
      {true, "nas-2026-12-26", "nas-2026-12-26.csv"},
      {true, "list", "list.csv"},
      {true, "abc", "abc.csv"},
      {true, "list.text", "list.text.csv"},
      {true, "data.json", "data.json.csv"},
      {true, "a.gz", "a.gz.csv"},
      {true, "写真.テキ", "写真.テキ.csv"},
      {true, ".txt", nullptr},
      {true, "", nullptr},
      {false, "list.csv", "list.csv"},
      {false, "abc", "abc"},
      {false, "", nullptr},
  };
  tree.Folder("d");
  for (const auto& c : cases) {
    input.target_folders = {tree.Path("d")};
    input.form = c.csv ? OutputForm::Csv : OutputForm::Txt;
    input.output_file_name = c.name;
    // Lists of earlier cases are still in the folder, so a failing case is checked against what
    // was there just before it.
    const std::set<std::string> before = tree.Names("out");
    RunResult r = RunListCreation(input);
    if (!c.written) {
      EXPECT_EQ(r.status, RunStatus::Failed) << c.name;
      EXPECT_EQ(r.warning, "出力ファイル名が指定されていません") << c.name;
      EXPECT_EQ(tree.Names("out"), before) << c.name << ": nothing written";
      continue;
    }
    ASSERT_EQ(r.status, RunStatus::Succeeded) << c.name;
    EXPECT_EQ(r.output_path, out + c.written);
    const std::string list = Output(c.written);
    // The header line is the same in both forms, so searching for it serves TXT and CSV cases
    // alike.
    EXPECT_EQ(list.find("d　フォルダ数：0　ファイル数:0\r\n") != std::string::npos, true) << c.name;
  }
  EXPECT_TRUE(tree.Exists("out/nas-2026-12-25.csv") && tree.Exists("out/nas-2026-12-26.csv"));
}

TEST_F(ListRun, ExistingOutputIsReplacedAndReadOnlyOutputFailsUnchanged) {
  tree.Folder("d");
  input.target_folders = {tree.Path("d")};
  // Longer than the new list, so that writing over the old file without shortening it would leave
  // a tail behind the footer.
  tree.File("out/list.txt", "old contents that are longer than the new list file would ever be....");
  ASSERT_EQ(RunListCreation(input).status, RunStatus::Succeeded);
  EXPECT_EQ(Output(), Header("d", 0, 0) + "\r\n" + kFooter);

  tree.File("out/list.txt", "keep me");
  // Renaming a new file over this one needs write permission on the folder, not on the file. The
  // run is still expected to respect the file's mode and fail.
  tree.Chmod("out/list.txt", 0444);
  RunResult r = RunListCreation(input);
  ASSERT_EQ(r.status, RunStatus::Failed);
  EXPECT_EQ(r.failure.kind, rp::FailureKind::AccessError);
  // The mended warning names the cause and the file.
  EXPECT_EQ(FailureMessage(r.failure), r.failure.description + "\n" + out + "list.txt");
  EXPECT_FALSE(r.failure.description.empty());
  EXPECT_EQ(tree.Read("out/list.txt"), "keep me");
}

// A name longer than the system takes is "any other failure": the system's
// description and the path, not the warnings about missing files or folders.
TEST_F(ListRun, OverlongPathsFailWithTheSystemsDescription) {
  tree.Folder("data");
  // At 1,048,580 bytes the name exceeds the limits for a single name and for a whole path.
  const std::string overlong = std::string(1 << 20, 'n') + ".txt";
  // The long name is used in turn for the list, the text before and a target folder.
  for (int which = 0; which < 3; ++which) {
    RunInput in = input;
    in.target_folders = {tree.Path("data")};
    std::string path;
    if (which == 0) {
      in.output_file_name = overlong;
      path = out + overlong;
    } else if (which == 1) {
      in.check3 = true;
      in.text_before_path = path = tree.Path(overlong);
    } else {
      in.target_folders = {path = tree.Path(overlong)};
    }
    const RunResult r = RunListCreation(in);
    ASSERT_EQ(r.status, RunStatus::Failed) << which;
    // The kind Other takes FailureMessage to its default branch, which joins the description and
    // the path with a line break.
    EXPECT_EQ(r.failure.kind, rp::FailureKind::Other) << which;
    EXPECT_EQ(r.warning, std::string(std::strerror(ENAMETOOLONG)) + "\n" + path) << which;
  }
  EXPECT_FALSE(tree.Exists("out/list.txt"));
}

TEST_F(ListRun, MissingOutputFolderIsPathNotFound) {
  // With no target folders nothing is walked, so the failure can come only from writing the list.
  // OutputFailure leaves PathNotFound as it is.
  input.output_folder = tree.Path("no/such/") ;
  RunResult r = RunListCreation(input);
  ASSERT_EQ(r.status, RunStatus::Failed);
  EXPECT_EQ(r.failure.kind, rp::FailureKind::PathNotFound);
}

// Creating a file in /proc fails with ENOENT although the folder is there.
TEST_F(ListRun, AListThatCannotBeCreatedInAnExistingFolderShowsTheSystemsReasonAndThePath) {
  if (!rp::IsFolder("/proc/self")) GTEST_SKIP() << "no /proc";
  tree.Folder("data");
  input.target_folders = {tree.Path("data")};
  input.output_folder = "/proc/";
  const RunResult r = RunListCreation(input);
  ASSERT_EQ(r.status, RunStatus::Failed);
  // OutputFailure turns FileNotFound into Other. Without that, the warning would speak of a
  // missing external text.
  EXPECT_EQ(r.failure.kind, rp::FailureKind::Other);
  EXPECT_EQ(r.warning, r.failure.description + "\n/proc/list.txt");
  EXPECT_NE(r.warning.find("/proc/list.txt"), std::string::npos);
  EXPECT_EQ(r.warning.find("存在しない外部テキスト"), std::string::npos);
}

TEST_F(ListRun, NamesHoldingLineBreaksCannotBreakTheList) {
  // A carriage return, a line feed and the pair of both are each tried, in files and in a folder.
  tree.File("d/one\rtwo.txt", "");
  tree.File("d/three\nfour.txt", "");
  tree.Folder("d/sub\r\nfolder");
  input.target_folders = {tree.Path("d")};
  ASSERT_EQ(RunListCreation(input).status, RunStatus::Succeeded);
  // Each control character becomes one '?', so the pair in the folder's name gives two. The list
  // keeps one line for each entry.
  EXPECT_EQ(Output(), Header("d", 1, 2) +
                          ": フォルダ    0file       0Byte  *  sub??folder\r\n"
                          ":       0Byte  *  one?two.txt\r\n"
                          ":       0Byte  *  three?four.txt\r\n\r\n" +
                          kFooter);
}

// A settings file that cannot be written is told once, with the file and the
// system's reason; every key is still tried, and the run goes on.
TEST_F(ListRun, UnsavedSettingsAreReportedOnceAndTheRunGoesOn) {
  const struct {
    const char* folder;
    std::function<bool(const std::string& ini)> make;  // false: the case cannot be made here
    // The errno value whose system text the report must carry.
    int error;
  } cases[] = {
      {"as-folder", [&](const std::string&) { return !tree.Folder("as-folder/MyData.ini").empty(); }, EISDIR},
      {"read-only",
       [&](const std::string& ini) {
         tree.File("read-only/MyData.ini", "[TestSection]\r\n");
         tree.Chmod("read-only/MyData.ini", 0444);
         // The folder is closed as well as the file, so a new file cannot be created beside the
         // old one and moved over it.
         tree.Chmod("read-only", 0555);
         // A user whom permissions do not bind, such as root, still gets write access here, and
         // the case is skipped.
         return ::access(ini.c_str(), W_OK) != 0;
       },
       EACCES},
  };
  for (const auto& c : cases) {
    input.program_folder = tree.Folder(c.folder) + "/";
    const std::string ini = input.program_folder + "MyData.ini";
    if (!c.make(ini)) continue;  // permissions are not enforced
    std::vector<rp::Failure> told;
    RunControl control;
    control.setting_not_saved = [&](const rp::Failure& f) { told.push_back(f); };
    RunResult r = RunListCreation(input, control);
    EXPECT_EQ(r.status, RunStatus::Succeeded) << c.folder;
    // Four keys fail to be saved, yet the callback is called once; the result lists the keys
    // themselves.
    ASSERT_EQ(told.size(), 1u) << c.folder;
    EXPECT_EQ(told[0].path, ini) << c.folder;
    EXPECT_EQ(told[0].description, std::strerror(c.error)) << c.folder;
    EXPECT_EQ(r.settings_failure.path, ini) << c.folder;
    EXPECT_EQ(r.unsaved_keys, (std::vector<std::string>{"syutusaki", "gaibutextmae", "gaibutextusiro", "filena"}));
    EXPECT_EQ(Output(), kFooter) << c.folder;
  }
}

TEST_F(ListRun, EverySavedSettingReadAndWrittenBackKeepsItsBytes) {
  const char* const keys[] = {"syutusaki", "gaibutextmae", "gaibutextusiro", "filena"};
  // The other lines already hold what the run will save, so a correct run leaves the whole file
  // byte for byte as it was.
  const std::string plain[] = {out, "", "", "list.txt"};  // what the run saves for the other keys
  // The length of 17 for the last value is needed because a string built from the literal alone
  // would end at the NUL, after 9 bytes.
  const struct {
    const char* name;
    std::string bytes;
  } values[] = {
      {"UTF-8", "/tmp/リスト.txt"},
      {"undecodable bytes", "/tmp/x\x81 \xff.txt"},
      {"a NUL", std::string("/tmp/list\0old.txt", 17)},
  };
  const std::string ini = program + "MyData.ini";
  for (const char* key : keys) {
    for (const auto& v : values) {
      std::string file = "[TestSection]\r\n";
      for (size_t k = 0; k < std::size(keys); ++k)
        file += std::string(keys[k]) + "=" + (keys[k] == key ? v.bytes : plain[k]) + "\r\n";
      tree.File("program/MyData.ini", file);
      const RunInput in = RunInputFromSettings(ReadMainSettings(ini), program, out, {});
      // The status is not checked: some of these values name an output folder that does not exist,
      // so the run may fail. Saving comes first and is what counts here.
      const RunResult r = RunListCreation(in);
      EXPECT_TRUE(r.unsaved_keys.empty()) << key << ", " << v.name;
      EXPECT_EQ(tree.Read("program/MyData.ini"), file) << key << ", " << v.name;
    }
  }
  // A name in UTF-8 names the list as it reads.
  tree.File("program/MyData.ini", "[TestSection]\r\nfilena=リスト.txt\r\n");
  const RunResult r = RunListCreation(RunInputFromSettings(ReadMainSettings(ini), program, out, {}));
  ASSERT_EQ(r.status, RunStatus::Succeeded) << r.warning;
  // The extension is replaced for the CSV list alone; the settings keep the name as it was given,
  // with ".txt".
  EXPECT_EQ(r.output_path, out + "リスト.csv");
  // Searching backwards from position 0 is a test for a prefix. The existing line keeps its place
  // and bytes, and the missing keys are added after it.
  EXPECT_EQ(tree.Read("program/MyData.ini").rfind("[TestSection]\r\nfilena=リスト.txt\r\nsyutusaki=", 0), 0u);
}

TEST_F(ListRun, ArchiveCountsOfEveryFileLine) {
  const std::vector<testing::FixtureEntry> three = {
      {"a.txt", false, "1"}, {"b.txt", false, "2"}, {"c.txt", false, "3"}};
  const std::string zip = testing::ZipArchive(three);
  const std::string lzh = testing::LzhArchive({{"one.txt", false, "1"}}, 1);
  tree.File("d/a.zip", zip);
  // The upper-case extension must be recognised as well.
  tree.File("d/b.LZH", lzh);
  // 14 bytes that no archive reader can count; the line shows "RAR?" in place of a number.
  tree.File("d/broken.rar", "not an archive");
  tree.File("d/plain.txt", "x");
  input.target_folders = {tree.Path("d")};
  input.check5 = true;
  ASSERT_EQ(RunListCreation(input).status, RunStatus::Succeeded);
  const std::string list = Output();
  // Expects `fields` to be 14 characters wide and pads the size to 12, so "14Byte" gets 6 spaces
  // before it. It serves small files alone, as larger sizes are written in KB.
  const auto line = [](const std::string& fields, int64_t size, const char* name) {
    std::string size_text = std::to_string(size) + "Byte";
    return ":" + fields + std::string(12 - size_text.size(), ' ') + size_text + "  *  " + name + "\r\n";
  };
  EXPECT_NE(list.find(line(" ZIP     3file", static_cast<int64_t>(zip.size()), "a.zip")), std::string::npos) << list;
  EXPECT_NE(list.find(line(" LZH     1file", static_cast<int64_t>(lzh.size()), "b.LZH")), std::string::npos);
  EXPECT_NE(list.find(line(" RAR      RAR?", 14, "broken.rar")), std::string::npos);
  // A file that is no archive gets 14 spaces, which keep the size column in line.
  EXPECT_NE(list.find(line(std::string(14, ' '), 1, "plain.txt")), std::string::npos);
}

TEST_F(ListRun, CancelledRunWritesNothing) {
  tree.File("a/x");
  tree.File("b/y");
  input.target_folders = {tree.Path("a"), tree.Path("b")};
  // The walk receives a pointer to this flag, so it has to outlive the run.
  std::atomic<bool> cancel{false};
  RunControl control;
  control.cancel = &cancel;
  // Cancel while the second folder is about to be walked.
  control.progress = [&](const RunProgress& p) {
    // Progress for the second folder comes after the loop's own check of the flag, so the
    // cancellation is noticed during that folder's walk or right after it. The first block,
    // already made, is dropped.
    if (p.done == 1) cancel = true;
  };
  RunResult r = RunListCreation(input, control);
  EXPECT_EQ(r.status, RunStatus::Cancelled);
  EXPECT_FALSE(tree.Exists("out/list.txt"));
}

TEST_F(ListRun, WorkersThatCannotBeStartedFailTheRunInsteadOfEndingTheProgram) {
  if (::geteuid() == 0) GTEST_SKIP() << "root is not bound by the process limit";
  tree.File("data/a", "x");
  input.target_folders = {tree.Path("data")};
  // The process limit set below cannot be allowed to reach the test program itself, and a crash of
  // the run must be seen from outside.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // No further thread may be had: the pool's start throws std::system_error.
    struct rlimit none {0, 0};
    ::setrlimit(RLIMIT_NPROC, &none);
    RunControl control;
    control.threads = 4;
    const RunResult r = RunListCreation(input, control);
    // The exception from the pool has to arrive as an ordinary failure that carries the system's
    // text for EAGAIN.
    const bool reported = r.status == RunStatus::Failed && r.failure.description == std::strerror(EAGAIN) &&
                          r.warning.find(std::strerror(EAGAIN)) != std::string::npos;
    ::_exit(reported ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // An exception that escaped would end the child by a signal, and WIFEXITED would be false.
  ASSERT_TRUE(WIFEXITED(status)) << "the run ended the program";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(tree.Exists("out/list.txt"));
}

TEST_F(ListRun, ProgressCountsFolders) {
  tree.File("a/x");
  tree.File("b/y/z");
  input.target_folders = {tree.Path("a"), tree.Path("b")};
  // Keeps the latest report; after the run this is the one made behind the loop, where `done`
  // equals `total`. The last report inside the loop has `done` at 1.
  RunProgress last;
  RunControl control;
  control.progress = [&](const RunProgress& p) { last = p; };
  ASSERT_EQ(RunListCreation(input, control).status, RunStatus::Succeeded);
  EXPECT_EQ(last.done, 2u);
  EXPECT_EQ(last.total, 2u);
  // x, y and z: subfolders count as entries, the target folders themselves do not.
  EXPECT_EQ(last.entries, 3u);
  EXPECT_EQ(last.folders, 3u);  // a, b and b/y
}

}  // namespace
}  // namespace pelmak
