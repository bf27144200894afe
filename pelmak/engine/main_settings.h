// MyData.ini: the keys of Pelorin's main window, the forms of their values, and a run's input made from them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelmak/engine/list_run.h"

namespace pelmak {

inline constexpr char kSettingsFileName[] = "MyData.ini";
inline constexpr char kSettingsSection[] = "TestSection";

std::string MainSettingsPath(const std::string& program_folder);  // program folder + "MyData.ini"

// The stored values. A check or choice key that is absent or holds no valid
// value is nullopt: its control keeps its first state.
struct MainSettings {
  std::string output_folder;
  std::optional<bool> check1, check2, check3, check4, check5;
  std::string text_before_path;
  std::string text_behind_path;
  std::string output_file_name;
  std::optional<bool> option1;  // true: Option1 TXT, false: Option2 CSV
  std::optional<bool> option3;  // true: Option3 path form, false: Option4 folder name only
};

// How a key's value is written, and read back.
enum class ValueForm {
  Text,        // the control's text as it stands: a path or a file name
  CheckState,  // "0" or "1"
  Choice,      // "True" or "False"; read in any letter case, or as a number the Windows conversion reads
};

// One key of MyData.ini.
struct MainSettingKey {
  const char* name;
  ValueForm form;
  // What an empty or absent key stands for, shown and never saved; nullptr:
  // the default output folder, which the caller knows.
  const char* default_value;
  std::string MainSettings::*text = nullptr;           // a Text key's value
  std::optional<bool> MainSettings::*state = nullptr;  // a CheckState or Choice key's value
  std::string RunInput::*saved_by_run = nullptr;       // a Text key that every run saves again, from there
};

// Every key, in the order start-up reads them; the one place their names are written.
inline constexpr MainSettingKey kMainSettingKeys[] = {
    {"syutusaki", ValueForm::Text, nullptr, &MainSettings::output_folder, nullptr, &RunInput::output_folder},  // Label6
    {"hiduke", ValueForm::CheckState, "0", nullptr, &MainSettings::check1},      // Check1 "日付表示"
    {"kakutyo", ValueForm::CheckState, "0", nullptr, &MainSettings::check2},     // Check2 "拡張子表示"
    {"gaibumae", ValueForm::CheckState, "0", nullptr, &MainSettings::check3},    // Check3, text before the list
    {"gaibuusiro", ValueForm::CheckState, "0", nullptr, &MainSettings::check4},  // Check4, text behind the list
    {"UnCheck", ValueForm::CheckState, "0", nullptr, &MainSettings::check5},     // Check5, archive entry counts
    {"gaibutextmae", ValueForm::Text, "", &MainSettings::text_before_path, nullptr,
     &RunInput::text_before_path},  // first entry of List1
    {"gaibutextusiro", ValueForm::Text, "", &MainSettings::text_behind_path, nullptr,
     &RunInput::text_behind_path},  // first entry of List2
    {"filena", ValueForm::Text, "list.txt", &MainSettings::output_file_name, nullptr,
     &RunInput::output_file_name},                                         // Text2
    {"keishiki", ValueForm::Choice, "False", nullptr, &MainSettings::option1},   // Option1 TXT | Option2 CSV
    {"keishiki2", ValueForm::Choice, "False", nullptr, &MainSettings::option3},  // Option3 path | Option4 name only
};
inline constexpr const MainSettingKey& kOutputFolderKey = kMainSettingKeys[0];
inline constexpr const MainSettingKey& kCheck1Key = kMainSettingKeys[1];
inline constexpr const MainSettingKey& kCheck2Key = kMainSettingKeys[2];
inline constexpr const MainSettingKey& kCheck3Key = kMainSettingKeys[3];
inline constexpr const MainSettingKey& kCheck4Key = kMainSettingKeys[4];
inline constexpr const MainSettingKey& kCheck5Key = kMainSettingKeys[5];
inline constexpr const MainSettingKey& kTextBeforeKey = kMainSettingKeys[6];
inline constexpr const MainSettingKey& kTextBehindKey = kMainSettingKeys[7];
inline constexpr const MainSettingKey& kOutputFileNameKey = kMainSettingKeys[8];
inline constexpr const MainSettingKey& kOutputFormKey = kMainSettingKeys[9];
inline constexpr const MainSettingKey& kFolderNamingKey = kMainSettingKeys[10];

// Shown when the stored value is empty, never saved.
inline constexpr const char* kDefaultOutputFileName = kOutputFileNameKey.default_value;

// Reads every key once, whole (no read lengths cut values).
MainSettings ReadMainSettings(const std::string& ini_path);

// A check state is "0" or "1".
std::optional<bool> ParseCheckState(std::string_view text);
std::string_view CheckStateText(bool checked);
// A choice is "True" or "False" in any letter case, or a number as the
// Windows conversion reads it (non-zero is true), as hand-edited files may have it.
std::optional<bool> ParseChoice(std::string_view text);
std::string_view ChoiceText(bool chosen);

// Saves one key as the text given, or a check or choice key in its form;
// false when the file could not be written, and then `why` (when given) says why.
bool SaveMainSetting(const std::string& ini_path, const MainSettingKey& key, std::string_view text,
                     rp::Failure* why = nullptr);
bool SaveMainSettingState(const std::string& ini_path, const MainSettingKey& key, bool state,
                          rp::Failure* why = nullptr);

// The four keys a run saves at its start, from its input, in the table's
// order; the keys that could not be saved go into `result` (the first
// failure told to `control` once).
void SaveRunSettings(const RunInput& in, const std::string& ini_path, const rp::RunControl& control,
                     RunResult& result);

// The output folder shown: the stored one, or `default_folder` when empty.
std::string OutputFolderOrDefault(const std::string& stored, const std::string& default_folder);
// The output file name shown: the stored one, or "list.txt" when empty.
std::string OutputFileNameOrDefault(const std::string& stored);

// The run's input as the window holds it after start-up with these settings:
// defaults filled in, controls without a valid value in their first state.
// Check5 is taken as stored; whether it may stay checked is the caller's
// (ChangeCheck5).
RunInput RunInputFromSettings(const MainSettings& settings, const std::string& program_folder,
                              const std::string& default_output_folder, std::vector<std::string> target_folders);

}  // namespace pelmak
