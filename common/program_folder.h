// The program folder (settings files, Folders.txt) and the default output folder.
#pragma once

#include <string>

namespace rp {

// The folder that holds the running program's file, absolute, ending in "/".
const std::string& ExecutableFolder();

// Where settings files and Folders.txt live, absolute, ending in "/"; decided
// once and kept for the life of the process. It is the program's own folder
// where the user may write there (a portable install, the build's bin/) and
// the folder is not a system-wide install (one that holds
// kSystemInstallMarker, as the package's does); otherwise the suite's folder
// under $XDG_CONFIG_HOME (default ~/.config), shared by the three programs and
// pelorin-cli and created on first use.
const std::string& GetProgramFolder();

// The output folder a program offers before one is chosen, ending in "/": the
// program folder of a portable install, the user's home folder otherwise.
const std::string& DefaultOutputFolder();

struct ProgramFolders {
  std::string program;  // as GetProgramFolder
  std::string output;   // as DefaultOutputFolder
};

// The choice behind the two above, for a program whose file lies in
// `executable_folder`, with the environment's XDG_CONFIG_HOME and HOME (null
// when unset). Creates the suite's settings folder when it is chosen and
// missing; a folder that cannot be created is still the answer, so that the
// first settings write reports the failure as any other would.
ProgramFolders ChooseProgramFolders(const std::string& executable_folder, const char* xdg_config_home,
                                    const char* home);

// A file beside the programs that marks their folder as a system-wide
// install, whose settings are each user's own even where the folder may be
// written (by root). Installed by the package only.
inline constexpr const char* kSystemInstallMarker = "system-install";

// The name of the suite's settings folder under $XDG_CONFIG_HOME.
inline constexpr const char* kSuiteFolderName = "pelorin-suite";

// Appends "/" unless the text already ends in one (a root stays "/").
std::string WithTrailingSlash(std::string folder);

}  // namespace rp
