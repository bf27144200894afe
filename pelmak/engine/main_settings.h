// MyData.ini: the keys of Pelorin's main window, the forms of their values, and a run's input made from them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelmak/engine/list_run.h"

namespace pelmak {

inline constexpr char kSettingsSection[] = "TestSection";

// The keys, in the order start-up reads them.
inline constexpr char kOutputFolderKey[] = "syutusaki";       // Label6
inline constexpr char kCheck1Key[] = "hiduke";                // Check1 "日付表示"
inline constexpr char kCheck2Key[] = "kakutyo";               // Check2 "拡張子表示"
inline constexpr char kCheck3Key[] = "gaibumae";              // Check3, text before the list
inline constexpr char kCheck4Key[] = "gaibuusiro";            // Check4, text behind the list
inline constexpr char kCheck5Key[] = "UnCheck";               // Check5, archive entry counts
inline constexpr char kTextBeforeKey[] = "gaibutextmae";      // first entry of List1
inline constexpr char kTextBehindKey[] = "gaibutextusiro";    // first entry of List2
inline constexpr char kOutputFileNameKey[] = "filena";        // Text2
inline constexpr char kOutputFormKey[] = "keishiki";          // "True": Option1 TXT, "False": Option2 CSV
inline constexpr char kFolderNamingKey[] = "keishiki2";       // "True": Option3 path, "False": Option4 name only

// Shown when the stored value is empty, never saved.
inline constexpr char kDefaultOutputFileName[] = "list.txt";

std::string MainSettingsPath(const std::string& program_folder);  // program folder + "MyData.ini"

// The stored values. A check or choice key that is absent or holds no valid
// value is nullopt: its control keeps its first state.
struct MainSettings {
  std::string output_folder;
  std::optional<bool> check1, check2, check3, check4, check5;
  std::string text_before_path;
  std::string text_behind_path;
  std::string output_file_name;
  std::optional<bool> option1;  // true: TXT, false: CSV
  std::optional<bool> option3;  // true: path form, false: folder name only
};

// Reads every key once, whole (no read lengths cut values).
MainSettings ReadMainSettings(const std::string& ini_path);

// A check state is "0" or "1".
std::optional<bool> ParseCheckState(std::string_view text);
std::string_view CheckStateText(bool checked);
// A choice is "True" or "False" in any letter case, or a number as the
// Windows conversion reads it (non-zero is true), as hand-edited files may have it.
std::optional<bool> ParseChoice(std::string_view text);
std::string_view ChoiceText(bool chosen);

// Saves one key; false when the file could not be written, and then `why`
// (when given) says why.
bool SaveMainSetting(const std::string& ini_path, std::string_view key, std::string_view value,
                     rp::Failure* why = nullptr);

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
