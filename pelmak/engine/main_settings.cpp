#include "pelmak/engine/main_settings.h"

#include <cstdlib>

#include "common/ini_file.h"
#include "common/text.h"

namespace pelmak {

std::string MainSettingsPath(const std::string& program_folder) { return program_folder + "MyData.ini"; }

MainSettings ReadMainSettings(const std::string& ini_path) {
  auto text = [&ini_path](const char* key) { return rp::ReadIniString(kSettingsSection, key, ini_path); };
  MainSettings s;
  s.output_folder = text(kOutputFolderKey);
  s.check1 = ParseCheckState(text(kCheck1Key));
  s.check2 = ParseCheckState(text(kCheck2Key));
  s.check3 = ParseCheckState(text(kCheck3Key));
  s.check4 = ParseCheckState(text(kCheck4Key));
  s.check5 = ParseCheckState(text(kCheck5Key));
  s.text_before_path = text(kTextBeforeKey);
  s.text_behind_path = text(kTextBehindKey);
  s.output_file_name = text(kOutputFileNameKey);
  s.option1 = ParseChoice(text(kOutputFormKey));
  s.option3 = ParseChoice(text(kFolderNamingKey));
  return s;
}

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
  const long n = std::strtol(number.c_str(), &end, 10);
  if (number.empty() || *end != '\0') return std::nullopt;
  return n != 0;
}

std::string_view ChoiceText(bool chosen) { return chosen ? "True" : "False"; }

bool SaveMainSetting(const std::string& ini_path, std::string_view key, std::string_view value, rp::Failure* why) {
  rp::Failure f = rp::SaveIniString(kSettingsSection, key, value, ini_path);
  if (why) *why = f;
  return !f;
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
  in.check1 = s.check1.value_or(false);
  in.check2 = s.check2.value_or(false);
  in.check3 = s.check3.value_or(false);
  in.check4 = s.check4.value_or(false);
  in.check5 = s.check5.value_or(false);
  in.option1 = s.option1.value_or(false);
  in.option2 = !in.option1;
  in.option3 = s.option3.value_or(false);
  in.option4 = !in.option3;
  return in;
}

}  // namespace pelmak
