/*
 * Moves settings between the ini file, MainSettings and a run's input, driven by the key table,
 * whose member pointers say which field each key fills or is saved from. Reading parses each value
 * by its form and leaves an invalid check or choice as nullopt. Defaults come in only when
 * RunInputFromSettings() builds the input. SaveRunSettings() goes the other way, from the input
 * back to the file.
 */
#include "pelmak/engine/main_settings.h"

#include <cstdlib>

#include "common/ini_file.h"
#include "common/text.h"

namespace pelmak {

// Joined without a separator, so `program_folder` must already end in one.
std::string MainSettingsPath(const std::string& program_folder) { return program_folder + kSettingsFileName; }

MainSettings ReadMainSettings(const std::string& ini_path) {
  MainSettings s;
  for (const MainSettingKey& key : kMainSettingKeys) {
    std::string text = rp::ReadIniString(kSettingsSection, key.name, ini_path);
    switch (key.form) {
      case ValueForm::Text:
        s.*key.text = std::move(text);
        break;
      case ValueForm::CheckState:
        s.*key.state = ParseCheckState(text);
        break;
      case ValueForm::Choice:
        s.*key.state = ParseChoice(text);
        break;
    }
  }
  return s;
}

// Compared exactly: " 1" or "True" gives nullopt, not a state.
std::optional<bool> ParseCheckState(std::string_view text) {
  if (text == "0") return false;
  if (text == "1") return true;
  return std::nullopt;
}

std::string_view CheckStateText(bool checked) { return checked ? "1" : "0"; }

std::optional<bool> ParseChoice(std::string_view text) {
  if (rp::EqualIgnoringCase(text, "True")) return true;
  if (rp::EqualIgnoringCase(text, "False")) return false;
  const std::string number(text);
  char* end = nullptr;
  // strtol() accepts leading blanks and a sign, so "-1" is true and "12x" is nullopt. A number too
  // large is clamped to a non-zero limit and stays true. Empty text needs its own test, since
  // `end` then already stands on the terminator.
  const long n = std::strtol(number.c_str(), &end, 10);
  if (number.empty() || *end != '\0') return std::nullopt;
  return n != 0;
}

std::string_view ChoiceText(bool chosen) { return chosen ? "True" : "False"; }

bool SaveMainSetting(const std::string& ini_path, const MainSettingKey& key, std::string_view text,
                     rp::Failure* why) {
  rp::Failure f = rp::SaveIniString(kSettingsSection, key.name, text, ini_path);
  // Also assigned on success, so a failure left in `why` from an earlier call is cleared.
  if (why) *why = f;
  return !f;
}

bool SaveMainSettingState(const std::string& ini_path, const MainSettingKey& key, bool state, rp::Failure* why) {
  return SaveMainSetting(ini_path, key, key.form == ValueForm::Choice ? ChoiceText(state) : CheckStateText(state), why);
}

void SaveRunSettings(const RunInput& in, const std::string& ini_path, const rp::RunControl& control,
                     RunResult& result) {
  // Every key is tried, but a file that cannot be written is told once.
  for (const MainSettingKey& key : kMainSettingKeys) {
    // Check and choice keys have no such member and are left as the file holds them.
    if (!key.saved_by_run) continue;
    rp::Failure f;
    if (SaveMainSetting(ini_path, key, in.*key.saved_by_run, &f)) continue;
    // Lists every key that failed, while the test below lets only the first failure through to
    // `control`.
    result.unsaved_keys.emplace_back(key.name);
    if (!result.settings_failure) {
      result.settings_failure = f;
      control.SettingNotSaved(f);
    }
  }
}

std::string OutputFolderOrDefault(const std::string& stored, const std::string& default_folder) {
  return stored.empty() ? default_folder : stored;
}

std::string OutputFileNameOrDefault(const std::string& stored) {
  return stored.empty() ? std::string(kDefaultOutputFileName) : stored;
}

RunInput RunInputFromSettings(const MainSettings& s, const std::string& program_folder,
                              const std::string& default_output_folder, std::vector<std::string> target_folders) {
  RunInput in;
  in.program_folder = program_folder;
  in.target_folders = std::move(target_folders);
  in.output_folder = OutputFolderOrDefault(s.output_folder, default_output_folder);
  in.output_file_name = OutputFileNameOrDefault(s.output_file_name);
  in.text_before_path = s.text_before_path;
  in.text_behind_path = s.text_behind_path;
  // A check or choice without a valid stored value: the control's first state.
  auto state = [&s](const MainSettingKey& key) {
    // Dereferenced below without a test, so a check or choice key in the table must have a default
    // its own parser accepts, such as "0" or "False".
    const std::optional<bool> first =
        key.form == ValueForm::Choice ? ParseChoice(key.default_value) : ParseCheckState(key.default_value);
    return (s.*key.state).value_or(*first);
  };
  in.check1 = state(kCheck1Key);
  in.check2 = state(kCheck2Key);
  in.check3 = state(kCheck3Key);
  in.check4 = state(kCheck4Key);
  in.check5 = state(kCheck5Key);
  // With no valid stored value both choices fall back to "False", giving Csv and NameOnly.
  in.form = state(kOutputFormKey) ? OutputForm::Txt : OutputForm::Csv;
  in.naming = state(kFolderNamingKey) ? FolderNaming::Path : FolderNaming::NameOnly;
  return in;
}

}  // namespace pelmak
