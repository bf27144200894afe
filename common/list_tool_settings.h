// MyData2.ini, the settings file Vardix and Ostrum share: its keys, their defaults, one read at start.
#pragma once

#include <string>
#include <string_view>

#include "common/file_failure.h"

namespace rp {

inline constexpr char kListToolSettingsFileName[] = "MyData2.ini";
inline constexpr char kListToolSection[] = "TestSection";

// What the two programs show at start.
struct ListToolSettings {
  std::string output_folder;
  std::string output_file_name;
};

// One key of MyData2.ini: its value is the control's text as it stands.
struct ListToolSettingKey {
  const char* name;
  // What an empty or absent key stands for, shown and never saved; nullptr:
  // the default output folder, which the caller knows.
  const char* default_value;
  std::string ListToolSettings::*value;
};

// Every key; the one place their names are written.
inline constexpr ListToolSettingKey kListToolSettingKeys[] = {
    {"syutusaki", nullptr, &ListToolSettings::output_folder},            // Label3
    {"filena", "kavlolist.txt", &ListToolSettings::output_file_name},  // Text7; Vardix's run saves it again
};
inline constexpr const ListToolSettingKey& kListToolOutputFolderKey = kListToolSettingKeys[0];
inline constexpr const ListToolSettingKey& kListToolOutputFileNameKey = kListToolSettingKeys[1];
// Shown when the stored name is empty, never saved.
inline constexpr const char* kListToolDefaultOutputFileName = kListToolOutputFileNameKey.default_value;

// program folder + "MyData2.ini".
std::string ListToolSettingsPath(const std::string& program_folder);

// The stored values, whole, with the defaults in place of empty ones
// (`default_output_folder` for the folder). Writes nothing, so a first start
// leaves no settings file behind.
ListToolSettings ReadListToolSettings(const std::string& ini_path, const std::string& default_output_folder);

// Saves one key; false when the file could not be written, and then `why`
// (when given) says why.
bool SaveListToolSetting(const std::string& ini_path, const ListToolSettingKey& key, std::string_view value,
                         Failure* why = nullptr);

}  // namespace rp
