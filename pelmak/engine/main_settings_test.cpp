#include "pelmak/engine/main_settings.h"

#include <gtest/gtest.h>

#include "common/ini_file.h"
#include "common/testing/temp_tree.h"

namespace pelmak {
namespace {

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
  const std::string long_folder = "/" + std::string(300, 'f') + "/";
  const std::string long_name = std::string(60, 'n') + "名前.txt";
  const std::pair<const char*, std::string> keys[] = {
      {"SYUTUSAKI", long_folder}, {"hiduke", "1"}, {"kakutyo", "0"}, {"gaibumae", "1"}, {"gaibuusiro", "x"},
      {"UnCheck", "1"}, {"gaibutextmae", "/t/前.txt"}, {"gaibutextusiro", "/t/後.csv"}, {"filena", long_name},
      {"keishiki", "True"}, {"keishiki2", "False"},
  };
  for (const auto& [key, value] : keys) ASSERT_TRUE(SaveMainSetting(ini, key, value));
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
  EXPECT_FALSE(tree.Exists("MyData.ini"));
  const RunInput in = RunInputFromSettings(s, program, "/home/user/", {"/a", "/b"});
  EXPECT_EQ(in.output_folder, "/home/user/");
  EXPECT_EQ(in.output_file_name, "list.txt");
  EXPECT_EQ(in.program_folder, program);
  EXPECT_EQ(in.target_folders, (std::vector<std::string>{"/a", "/b"}));
  EXPECT_TRUE(in.option2);
  EXPECT_FALSE(in.option1);
  EXPECT_TRUE(in.option4);
  EXPECT_FALSE(in.option3);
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
  EXPECT_TRUE(in.option1 && !in.option2 && in.option3 && !in.option4 && in.check2);
}

TEST(MainSettings, AFailedSaveSaysSo) {
  rp::testing::TempTree tree;
  EXPECT_FALSE(SaveMainSetting(tree.Folder("MyData.ini"), "hiduke", "1"));
}

}  // namespace
}  // namespace pelmak
