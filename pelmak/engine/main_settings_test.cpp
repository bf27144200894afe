/*
 * Checks how main settings travel between the INI file, the MainSettings fields and the RunInput
 * of a run. Text forms are parsed and printed first, then whole files are read, defaults filled
 * in, and each key of the table saved and read back. Tests that touch the disk work in a TempTree
 * of their own, so none depends on what another wrote.
 */
#include "pelmak/engine/main_settings.h"

#include <gtest/gtest.h>

#include <set>

#include "common/cp932.h"
#include "common/ini_file.h"
#include "common/text.h"
#include "common/testing/temp_tree.h"

namespace pelmak {
namespace {

// The two parsers differ in strictness. A check state takes exactly "0" or "1", so " 1" and "2"
// give no value, while a choice also takes the words in either case shown and other whole numbers,
// nonzero being true. Neither accepts "1x" or an empty text.
TEST(MainSettings, ValueForms) {
  const struct {
    std::string text;
    std::optional<bool> check, choice;
  } cases[] = {
      {"0", false, false}, {"1", true, true},   {"True", std::nullopt, true}, {"false", std::nullopt, false},
      {"-1", std::nullopt, true}, {"2", std::nullopt, true}, {"", std::nullopt, std::nullopt},
      {"yes", std::nullopt, std::nullopt}, {" 1", std::nullopt, true}, {"1x", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseCheckState(c.text), c.check) << c.text;
    EXPECT_EQ(ParseChoice(c.text), c.choice) << c.text;
  }
  EXPECT_EQ(CheckStateText(true), "1");
  EXPECT_EQ(CheckStateText(false), "0");
  EXPECT_EQ(ChoiceText(true), "True");
  EXPECT_EQ(ChoiceText(false), "False");
}

TEST(MainSettings, EveryKeyReadsIntoItsFieldWhole) {
  rp::testing::TempTree tree;
  const std::string ini = MainSettingsPath(tree.root() + "/");
  // 302 characters with the slashes, so a read that cuts values at a shorter length fails the
  // comparison below.
  const std::string long_folder = "/" + std::string(300, 'f') + "/";
  const std::string long_name = std::string(60, 'n') + "名前.txt";
  const std::pair<const char*, std::string> keys[] = {
      {"SYUTUSAKI", long_folder}, {"hiduke", "1"}, {"kakutyo", "0"}, {"gaibumae", "1"}, {"gaibuusiro", "x"},
      {"UnCheck", "1"}, {"gaibutextmae", "/t/前.txt"}, {"gaibutextusiro", "/t/後.csv"}, {"filena", long_name},
      {"keishiki", "True"}, {"keishiki2", "False"},
  };
  // "x" under gaibuusiro is no check state: check4 must come back unset while its neighbours keep
  // their values.
  for (const auto& [key, value] : keys) ASSERT_EQ(rp::WriteIniString(kSettingsSection, key, value, ini), "1");
  const MainSettings s = ReadMainSettings(ini);
  EXPECT_EQ(s.output_folder, long_folder);
  EXPECT_EQ(s.check1, true);
  EXPECT_EQ(s.check2, false);
  EXPECT_EQ(s.check3, true);
  EXPECT_EQ(s.check4, std::nullopt);
  EXPECT_EQ(s.check5, true);
  EXPECT_EQ(s.text_before_path, "/t/前.txt");
  EXPECT_EQ(s.text_behind_path, "/t/後.csv");
  EXPECT_EQ(s.output_file_name, long_name);
  EXPECT_EQ(s.option1, true);
  EXPECT_EQ(s.option3, false);
}

TEST(MainSettings, AMissingFileGivesTheWindowsFirstStateAndCreatesNothing) {
  rp::testing::TempTree tree;
  const std::string program = tree.root() + "/";
  const MainSettings s = ReadMainSettings(MainSettingsPath(program));
  // Asked before anything else runs, so that a file made by the read alone is noticed.
  EXPECT_FALSE(tree.Exists("MyData.ini"));
  const RunInput in = RunInputFromSettings(s, program, "/home/user/", {"/a", "/b"});
  EXPECT_EQ(in.output_folder, "/home/user/");
  EXPECT_EQ(in.output_file_name, "list.txt");
  EXPECT_EQ(in.program_folder, program);
  EXPECT_EQ(in.target_folders, (std::vector<std::string>{"/a", "/b"}));
  // Unset options fall to Csv and NameOnly, the same as false; true selects Txt and Path.
  EXPECT_EQ(in.form, OutputForm::Csv);
  EXPECT_EQ(in.naming, FolderNaming::NameOnly);
  EXPECT_FALSE(in.check1 || in.check2 || in.check3 || in.check4 || in.check5);
}

TEST(MainSettings, StoredValuesWinOverTheDefaults) {
  MainSettings s;
  s.output_folder = "/out/";
  s.output_file_name = "mine.txt";
  s.option1 = true;
  s.option3 = true;
  s.check2 = true;
  const RunInput in = RunInputFromSettings(s, "/p/", "/home/user/", {});
  EXPECT_EQ(in.output_folder, "/out/");
  EXPECT_EQ(in.output_file_name, "mine.txt");
  EXPECT_TRUE(in.form == OutputForm::Txt && in.naming == FolderNaming::Path && in.check2);
}

// Each key of the table, saved in its form, is the one field read back, in
// the bytes the program has always written.
TEST(MainSettings, EachKeySavesAndReadsItsOwnField) {
  std::set<std::string> names;
  for (const MainSettingKey& key : kMainSettingKeys) {
    SCOPED_TRACE(key.name);
    // Names are compared with case folded, so two keys that differ only in case count as a
    // duplicate.
    EXPECT_TRUE(names.insert(rp::FoldCase(key.name)).second) << "written once";
    // A fresh tree for each key, since the file is compared whole and must hold this one entry.
    rp::testing::TempTree tree;
    const std::string ini = MainSettingsPath(tree.root() + "/");
    std::string stored;
    if (key.form == ValueForm::Text) {
      ASSERT_TRUE(SaveMainSetting(ini, key, "/値/"));
      stored = "/値/";
    } else {
      ASSERT_TRUE(SaveMainSettingState(ini, key, true));
      stored = key.form == ValueForm::Choice ? "True" : "1";
    }
    // Compared as raw bytes: a Choice key named K must leave "[TestSection]", CRLF, "K=True",
    // CRLF.
    EXPECT_EQ(tree.Read("MyData.ini"),
              rp::EncodeCp932("[TestSection]\r\n" + std::string(key.name) + "=" + stored + "\r\n"));
    // Only the key's own field is set, so a key tied to the wrong field fails.
    MainSettings expected;
    if (key.text) expected.*key.text = "/値/";
    if (key.state) expected.*key.state = true;
    const MainSettings s = ReadMainSettings(ini);
    // A field added to MainSettings is checked only once it joins this list.
    EXPECT_TRUE(s.output_folder == expected.output_folder && s.text_before_path == expected.text_before_path &&
                s.text_behind_path == expected.text_behind_path && s.output_file_name == expected.output_file_name &&
                s.check1 == expected.check1 && s.check2 == expected.check2 && s.check3 == expected.check3 &&
                s.check4 == expected.check4 && s.check5 == expected.check5 && s.option1 == expected.option1 &&
                s.option3 == expected.option3);
  }
}

TEST(MainSettings, AFailedSaveSaysSo) {
  rp::testing::TempTree tree;
  EXPECT_FALSE(SaveMainSettingState(tree.Folder("MyData.ini"), kCheck1Key, true));
}

}  // namespace
}  // namespace pelmak
