#include "common/list_tool_settings.h"

#include "common/ini_file.h"

namespace rp {

std::string ListToolSettingsPath(const std::string& program_folder) {
  return program_folder + kListToolSettingsFileName;
}

ListToolSettings ReadListToolSettings(const std::string& ini_path, const std::string& default_output_folder) {
  ListToolSettings s;
  s.output_folder = ReadIniString(kListToolSection, kListToolOutputFolderKey, ini_path);
  s.output_file_name = ReadIniString(kListToolSection, kListToolOutputFileNameKey, ini_path);
  if (s.output_folder.empty()) s.output_folder = default_output_folder;
  if (s.output_file_name.empty()) s.output_file_name = kListToolDefaultOutputFileName;
  return s;
}

bool SaveListToolSetting(const std::string& ini_path, std::string_view key, std::string_view value, Failure* why) {
  Failure f = SaveIniString(kListToolSection, key, value, ini_path);
  if (why) *why = f;
  return !f;
}

}  // namespace rp
