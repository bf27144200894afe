/*
 * Feeds argument lists to ParseListOptions and compares the outcome with tables of expected
 * values. Two tests also pass the result through ApplyListOptions, since the final form and file
 * name are known only once the options meet a stored record. The others look at the parsed folders
 * and at the exact error texts. Apart from the first test, which needs a real folder on disk, the
 * paths are plain text under the made-up cwd "/home/u".
 */
#include "cli/list_options.h"

#include <gtest/gtest.h>

#include "common/testing/temp_tree.h"

namespace cli {
namespace {

// An unset value gets its own sign, so a field that lost its value does not pass for false.
std::string Show(const std::optional<bool>& b) { return b ? (*b ? "1" : "0") : "-"; }

// The record in one line: txt path dates ext before behind archives | folder | name | before | behind.
std::string Render(const pelmak::MainSettings& s) {
  // The seven signs come first, without separators: "0111001" has option3, check1, check2 and
  // check5 set, which is what --path-form --dates --ext --archives should give.
  return Show(s.option1) + Show(s.option3) + Show(s.check1) + Show(s.check2) + Show(s.check3) + Show(s.check4) +
         Show(s.check5) + "|" + s.output_folder + "|" + s.output_file_name + "|" + s.text_before_path + "|" +
         s.text_behind_path;
}

TEST(ListOptions, EachOptionReplacesItsFieldOnly) {
  rp::testing::TempTree tree;
  // "-o out" is taken as a folder because this one exists. "new/" is not created and has to be
  // recognised by its slash.
  tree.Folder("out");
  const std::string cwd = tree.root();
  // Relative paths in the cases are expected below this folder, whose name differs from run to
  // run.
  const std::string r = tree.root();
  // What the settings file held: every field set, so that each change shows.
  pelmak::MainSettings file;
  file.option1 = false;
  file.option3 = false;
  file.check1 = file.check2 = file.check3 = file.check4 = file.check5 = false;
  file.output_folder = "/stored/";
  // A .txt name beside the CSV form: where a case names just a folder, as "-o out" does, the
  // stored name must come through without a new extension.
  file.output_file_name = "stored.txt";
  file.text_before_path = "/stored-before.txt";
  file.text_behind_path = "/stored-behind.txt";
  const struct {
    Args args;
    std::string settings;  // Render of the record after the options
    // False for no arguments and for --settings alone. --no-settings expects true although it
    // leaves the record as it was.
    bool run_given;
  } cases[] = {
      {{}, "0000000|/stored/|stored.txt|/stored-before.txt|/stored-behind.txt", false},
      {{"--txt"}, "1000000|/stored/|stored.txt|/stored-before.txt|/stored-behind.txt", true},
      {{"--txt", "--csv"}, "0000000|/stored/|stored.txt|/stored-before.txt|/stored-behind.txt", true},
      {{"--path-form", "--dates", "--ext", "--archives"},
       "0111001|/stored/|stored.txt|/stored-before.txt|/stored-behind.txt",
       true},
      {{"--before", "head.txt"}, "0000100|/stored/|stored.txt|" + r + "/head.txt|/stored-behind.txt", true},
      {{"--behind=/abs/tail.txt"}, "0000010|/stored/|stored.txt|/stored-before.txt|/abs/tail.txt", true},
      {{"--before", "h.txt", "--no-before"}, "0000000|/stored/|stored.txt|" + r + "/h.txt|/stored-behind.txt", true},
      // A .txt name chooses the TXT form.
      {{"-o", "lists/nas.txt"}, "1000000|" + r + "/lists/|nas.txt|/stored-before.txt|/stored-behind.txt", true},
      {{"--output=/nas.csv"}, "0000000|/|nas.csv|/stored-before.txt|/stored-behind.txt", true},
      {{"-o", "out"}, "0000000|" + r + "/out/|stored.txt|/stored-before.txt|/stored-behind.txt", true},
      {{"-o", "new/"}, "0000000|" + r + "/new/|stored.txt|/stored-before.txt|/stored-behind.txt", true},
      {{"--settings", "prog"}, "0000000|/stored/|stored.txt|/stored-before.txt|/stored-behind.txt", false},
      {{"--no-settings"}, "0000000|/stored/|stored.txt|/stored-before.txt|/stored-behind.txt", true},
      // Folders given and no -o: list.txt or list.csv in the current folder.
      {{"data"}, "0000000|" + r + "/|list.csv|/stored-before.txt|/stored-behind.txt", true},
      {{"--txt", "data"}, "1000000|" + r + "/|list.txt|/stored-before.txt|/stored-behind.txt", true},
      {{"-o", "out", "data"}, "0000000|" + r + "/out/|stored.txt|/stored-before.txt|/stored-behind.txt", true},
  };
  for (const auto& c : cases) {
    std::string error;
    const std::optional<ListOptions> o = ParseListOptions(c.args, cwd, error);
    // Stops the test on a parse failure, because *o below must not be read without a value. The
    // message names the arguments, as the cases have no names.
    ASSERT_TRUE(o.has_value()) << ::testing::PrintToString(c.args) << ": " << error;
    // A fresh copy for each case, so that no option carries over to the next one.
    pelmak::MainSettings s = file;
    ApplyListOptions(*o, s);
    EXPECT_EQ(Render(s), c.settings) << ::testing::PrintToString(c.args);
    EXPECT_EQ(o->run_given, c.run_given) << ::testing::PrintToString(c.args);
  }
}

// Mixes folders with an option and "--" to show that operands may stand anywhere and that an
// argument after "--" is a folder even if it looks like an option.
TEST(ListOptions, FoldersAreMadeAbsoluteAndKeepTheirOrder) {
  std::string error;
  const std::optional<ListOptions> o =
      ParseListOptions({"b", "/mnt/nas/", "./x/../a", "--txt", "--", "--odd", "/"}, "/home/u", error);
  ASSERT_TRUE(o.has_value()) << error;
  // "/mnt/nas/" loses its last slash while "/" keeps its own, and "./x/../a" is cleaned to
  // "/home/u/a" without either folder existing.
  EXPECT_EQ(o->target_folders, (std::vector<std::string>{"/home/u/b", "/mnt/nas", "/home/u/a", "/home/u/--odd", "/"}));
  EXPECT_EQ(o->settings_folder, std::nullopt);
  const std::optional<ListOptions> p = ParseListOptions({"--settings", "prog"}, "/home/u", error);
  ASSERT_TRUE(p.has_value()) << error;
  // Unlike the target folders, the settings folder ends in a slash.
  EXPECT_EQ(p->settings_folder, "/home/u/prog/");
  // "prog" is the value of --settings and must not be counted as a folder to list.
  EXPECT_TRUE(p->target_folders.empty());
}

// The texts are compared whole, so a change of wording in the parser or in list's own checks has
// to be made here too. The --threads cases try both sides of the range, a sign, a trailing letter
// and a number too long to be added up.
TEST(ListOptions, UsageErrorsSayWhyInOneLine) {
  const struct {
    Args args;
    const char* error;
  } cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"-x"}, "unknown option -x"},
      {{"--before"}, "--before needs FILE"},
      {{"--txt", "-o"}, "-o needs OUTPUT"},
      {{"--output="}, "--output needs OUTPUT"},
      {{"--settings"}, "--settings needs FOLDER"},
      {{"-qz"}, "unknown option -z"},
      {{"--threads", "0"}, "--threads needs a number from 1 to 4096, not '0'"},
      {{"--threads=-2"}, "--threads needs a number from 1 to 4096, not '-2'"},
      {{"--threads=4097"}, "--threads needs a number from 1 to 4096, not '4097'"},
      {{"--threads=99999999999999999999"}, "--threads needs a number from 1 to 4096, not '99999999999999999999'"},
      {{"--threads=2x"}, "--threads needs a number from 1 to 4096, not '2x'"},
      {{"--txt", "-o", "a.csv"}, "--txt asks for the TXT form, but the output 'a.csv' ends in .csv"},
      {{"-o", "a.TXT", "--csv"}, "--csv asks for the CSV form, but the output 'a.TXT' ends in .txt"},
      {{"--txt=1"}, "--txt takes no value"},
      {{"--no-settings", "--settings", "p"}, "--settings and --no-settings exclude each other"},
  };
  for (const auto& c : cases) {
    // Starts empty for each case, so a text left from the case before cannot satisfy the
    // comparison.
    std::string error;
    // Both halves of the contract are checked: no value comes back, and the reason is set.
    EXPECT_FALSE(ParseListOptions(c.args, "/home/u", error).has_value()) << ::testing::PrintToString(c.args);
    EXPECT_EQ(error, c.error) << ::testing::PrintToString(c.args);
  }
}

// An -o name means what it says: its .txt or .csv chooses the form, another
// name gets the form's extension, and nothing is ever cut.
TEST(ListOptions, OutputNamesMeanWhatTheySay) {
  // Each case pairs the arguments with a stored form, often the opposite of the expected one, to
  // show which side wins. "x.txt" turns a stored CSV form into TXT, while "report" follows the
  // stored form. "list.text" does not end in ".txt" and so becomes "list.text.csv".
  const struct {
    Args args;
    // nullopt is a settings file that names no form; "report" then becomes "report.csv".
    std::optional<bool> stored_txt;  // the settings' form
    const char* name;                // the file written
    bool txt;                        // its form
  } cases[] = {
      {{"-o", "report"}, false, "report.csv", false},
      {{"-o", "report"}, true, "report.txt", true},
      {{"-o", "report"}, std::nullopt, "report.csv", false},
      {{"-o", "list.text"}, false, "list.text.csv", false},
      {{"-o", "nas-2026-12-25"}, false, "nas-2026-12-25.csv", false},
      {{"-o", "data.json"}, true, "data.json.txt", true},
      {{"-o", "x.txt"}, false, "x.txt", true},
      {{"-o", "X.CSV"}, true, "X.CSV", false},
      {{"-o", "a.Txt"}, false, "a.Txt", true},
      {{"-o", ".csv"}, true, ".csv", false},
      {{"-o", "abc"}, false, "abc.csv", false},
      {{"--txt", "-o", "r"}, false, "r.txt", true},
      {{"-o", "r", "--csv"}, true, "r.csv", false},
      {{"--csv", "-o", "a.csv"}, true, "a.csv", false},
      {{"--txt", "-o", "a.TXT"}, false, "a.TXT", true},
      {{"-oout.csv"}, true, "out.csv", false},
      {{"--output=n.txt"}, false, "n.txt", true},
  };
  for (const auto& c : cases) {
    std::string error;
    const std::optional<ListOptions> o = ParseListOptions(c.args, "/home/u", error);
    ASSERT_TRUE(o.has_value()) << ::testing::PrintToString(c.args) << ": " << error;
    pelmak::MainSettings s;
    s.option1 = c.stored_txt;
    // A name that no case expects, so a result that was never replaced shows up.
    s.output_file_name = "stored.txt";
    ApplyListOptions(*o, s);
    EXPECT_EQ(s.output_file_name, c.name) << ::testing::PrintToString(c.args);
    // Reads an unset form as CSV, the same way ApplyListOptions picks the extension.
    EXPECT_EQ(s.option1.value_or(false), c.txt) << ::testing::PrintToString(c.args);
    // None of the names has a folder part, so the list's place is cwd with a slash added.
    EXPECT_EQ(s.output_folder, "/home/u/") << ::testing::PrintToString(c.args);
    // Expected for names with and without an extension of their own, since -o named a file in each
    // case.
    EXPECT_TRUE(o->output_name_exact) << ::testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace cli
