/*
 * Checks the settings path, the defaults filled in at start, and the bytes a save leaves in
 * MyData2.ini. Files are made in a TempTree and looked at directly, so a read that created or
 * changed one would be noticed.
 */
#include "common/list_tool_settings.h"

#include <gtest/gtest.h>

#include "common/cp932.h"
#include "common/ini_file.h"
#include "common/testing/temp_tree.h"

namespace rp {
namespace {

using testing::TempTree;

TEST(ListToolSettings, PathIsMyData2InTheProgramFolder) {
  EXPECT_EQ(ListToolSettingsPath("/opt/suite/"), "/opt/suite/MyData2.ini");
}

// Each value falls back by itself: with only the folder stored, the name still takes its default,
// and the other way round.
TEST(ListToolSettings, StartUpValuesWithTheirDefaults) {
  std::string long_folder = "/home/ユーザー/";
  while (long_folder.size() < 400) long_folder += "とても長いフォルダ名/";  // past the old 150 bytes
  const std::string long_name = std::string(60, 'n') + "結果.txt";          // past the old 50
  const struct {
    const char* name;
    std::string file;  // "" : no settings file
    std::string folder, file_name;
  } cases[] = {
      {"no file", "", "/default/", "kavlolist.txt"},
      {"empty values", "[TestSection]\r\nsyutusaki=\r\nfilena=\r\n", "/default/", "kavlolist.txt"},
      {"folder only", "[TestSection]\r\nsyutusaki=/out/\r\n", "/out/", "kavlolist.txt"},
      {"name only", "[TestSection]\r\nfilena=mine.txt\r\n", "/default/", "mine.txt"},
      {"other section", "[Other]\r\nsyutusaki=/out/\r\nfilena=mine.txt\r\n", "/default/", "kavlolist.txt"},
      {"long values whole",
       EncodeCp932("[TestSection]\r\nsyutusaki=" + long_folder + "\r\nfilena=" + long_name + "\r\n"), long_folder,
       long_name},
  };
  // A new TempTree for each case keeps one case's file from being read by the next.
  for (const auto& c : cases) {
    TempTree t;
    // The slash is added here because ListToolSettingsPath joins the two parts as they are.
    const std::string ini = ListToolSettingsPath(t.root() + "/");
    if (!c.file.empty()) t.File("MyData2.ini", c.file);
    const ListToolSettings s = ReadListToolSettings(ini, "/default/");
    EXPECT_EQ(s.output_folder, c.folder) << c.name;
    EXPECT_EQ(s.output_file_name, c.file_name) << c.name;
    // The defaults are only returned: with no file at the start, there must be none after the
    // read.
    EXPECT_EQ(t.Exists("MyData2.ini"), !c.file.empty()) << c.name << ": the read writes nothing";
  }
}

TEST(ListToolSettings, SaveKeepsTheWindowsFormAndReportsFailure) {
  TempTree t;
  const std::string ini = ListToolSettingsPath(t.root() + "/");
  // The first save creates the file and its section, the second adds its key at the end of that
  // section, so the order of the calls sets the order of the lines compared below.
  ASSERT_TRUE(SaveListToolSetting(ini, kListToolOutputFolderKey, "/出力/"));
  ASSERT_TRUE(SaveListToolSetting(ini, kListToolOutputFileNameKey, "名前.txt"));
  EXPECT_EQ(t.Read("MyData2.ini"), EncodeCp932("[TestSection]\r\nsyutusaki=/出力/\r\nfilena=名前.txt\r\n"));
  const ListToolSettings s = ReadListToolSettings(ini, "/default/");
  EXPECT_EQ(s.output_folder, "/出力/");
  EXPECT_EQ(s.output_file_name, "名前.txt");
  // The folder "missing" does not exist, so the save fails; `why` is left out, which must be
  // allowed on failure too.
  EXPECT_FALSE(SaveListToolSetting(t.Path("missing/MyData2.ini"), kListToolOutputFileNameKey, "x.txt"));
}

}  // namespace
}  // namespace rp
