/*
 * Reads the shared settings by walking the key table and saves them one key at a time through the
 * INI functions.
 */
#include "common/list_tool_settings.h"

#include "common/ini_file.h"

namespace rp {

// No separator is added, so `program_folder` must end in '/'.
std::string ListToolSettingsPath(const std::string& program_folder) {
  return program_folder + kListToolSettingsFileName;
}

ListToolSettings ReadListToolSettings(const std::string& ini_path, const std::string& default_output_folder) {
  ListToolSettings s;
  for (const ListToolSettingKey& key : kListToolSettingKeys) {
    std::string& value = s.*key.value;
    value = ReadIniString(kListToolSection, key.name, ini_path);
    // An empty value and a missing key both read as "", so both take the default.
    if (value.empty()) value = key.default_value ? key.default_value : default_output_folder;
  }
  return s;
}

bool SaveListToolSetting(const std::string& ini_path, const ListToolSettingKey& key, std::string_view value,
                         Failure* why) {
  Failure f = SaveIniString(kListToolSection, key.name, value, ini_path);
  // `why` is overwritten on success too, with a Failure that tests false.
  if (why) *why = f;
  return !f;
}

}  // namespace rp
