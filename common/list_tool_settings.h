// MyData2.ini, the settings file Vardix and Ostrum share: its keys, their defaults, one read at start.
#pragma once

#include <string>
#include <string_view>

#include "common/file_failure.h"

namespace rp {

inline constexpr char kListToolSettingsFileName[] = "MyData2.ini";
inline constexpr char kListToolSection[] = "TestSection";
inline constexpr char kListToolOutputFolderKey[] = "syutusaki";  // Label3
inline constexpr char kListToolOutputFileNameKey[] = "filena";   // Text7
// Shown when the stored name is empty, never saved.
inline constexpr char kListToolDefaultOutputFileName[] = "kavlolist.txt";

// program folder + "MyData2.ini".
std::string ListToolSettingsPath(const std::string& program_folder);

// What the two programs show at start.
struct ListToolSettings {
  std::string output_folder;
  std::string output_file_name;
};

// The stored values, whole, with the defaults in place of empty ones
// (`default_output_folder` for the folder). Writes nothing, so a first start
// leaves no settings file behind.
ListToolSettings ReadListToolSettings(const std::string& ini_path, const std::string& default_output_folder);

// Saves one key; false when the file could not be written, and then `why`
// (when given) says why.
bool SaveListToolSetting(const std::string& ini_path, std::string_view key, std::string_view value,
                         Failure* why = nullptr);

}  // namespace rp
