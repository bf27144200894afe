// The options and folder arguments of pelorin-cli list, and how they change the settings file's record.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "pelmak/engine/main_settings.h"

namespace cli {

struct ListOptions {
  std::optional<std::string> settings_folder;  // --settings: where MyData.ini and Folders.txt are read
  bool no_settings = false;                    // --no-settings: read neither
  // Each set field replaces the settings file's value; paths are absolute.
  pelmak::MainSettings overrides;
  bool output_folder_given = false;         // -o named a folder (overrides.output_folder)
  bool output_file_name_given = false;      // -o named a file (overrides.output_file_name too)
  bool text_before_given = false;           // --before (overrides.text_before_path)
  bool text_behind_given = false;           // --behind (overrides.text_behind_path)
  std::vector<std::string> target_folders;  // the FOLDER arguments, absolute
  std::vector<std::string> exclude_patterns;  // --exclude, and the lines of each --exclude-from
  bool exclude_litter = false;                // --exclude-litter
  bool one_file_system = false;               // --one-file-system
  // Any option of the run or any folder: then the settings are only read.
  bool run_given = false;
};

// Parses the arguments after "list"; relative paths are taken from `cwd`.
// On a usage error returns nullopt and sets `error` to a one-line reason.
std::optional<ListOptions> ParseListOptions(const Args& args, const std::string& cwd, std::string& error);

// The settings file's record with every option given put in its place.
void ApplyListOptions(const ListOptions& options, pelmak::MainSettings& settings);

}  // namespace cli
