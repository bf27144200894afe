// The options and folder arguments of pelorin-cli list, and how they change the settings file's record.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "pelmak/engine/main_settings.h"

namespace cli {

struct ListOptions {
  std::string cwd;                             // relative paths are taken from here
  bool help = false;                           // --help: show it and run nothing
  std::optional<std::string> settings_folder;  // --settings: where MyData.ini and Folders.txt are read
  bool no_settings = false;                    // --no-settings: read neither
  // Each set field replaces the settings file's value; paths are absolute.
  pelmak::MainSettings overrides;
  bool output_folder_given = false;         // the output folder is overrides.output_folder
  bool output_file_name_given = false;      // the file name is overrides.output_file_name too
  bool output_name_exact = false;           // the file name is written as it stands (no cut for CSV)
  bool append_extension = false;            // the form's extension goes after overrides.output_file_name
  bool to_stdout = false;                   // -o -: the list goes to standard output
  bool text_before_given = false;           // --before (overrides.text_before_path)
  bool text_behind_given = false;           // --behind (overrides.text_behind_path)
  std::vector<std::string> target_folders;  // the FOLDER arguments, absolute
  std::vector<std::string> exclude_patterns;  // --exclude, and the lines of each --exclude-from
  bool exclude_litter = false;                // --exclude-litter
  bool one_file_system = false;               // --one-file-system
  unsigned depth = 1;                         // --depth N; --all-levels: 0
  unsigned threads = 0;                     // --threads; 0: the usable cores
  bool quiet = false;                       // --quiet: neither the path nor progress printed
  bool skip_unreadable = false;             // --skip-unreadable: a folder that cannot be read is left out
  // Any option of the run or any folder: then the settings are only read.
  bool run_given = false;
  std::optional<std::string> output;  // -o as given, until the form is known
};

// The options of list, declared once: they parse and they make the help.
std::vector<OptionHelp> ListOptionHelp();

// Parses the arguments after "list"; relative paths are taken from `cwd`.
// On a usage error returns nullopt and sets `error` to a one-line reason.
std::optional<ListOptions> ParseListOptions(const Args& args, const std::string& cwd, std::string& error);

// The settings file's record with every option given put in its place.
void ApplyListOptions(const ListOptions& options, pelmak::MainSettings& settings);

}  // namespace cli
