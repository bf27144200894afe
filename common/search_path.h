// Finding a file the way the system searches for a program's libraries.
#pragma once

#include <string>

namespace rp {

// Looks for `file_name` in the folder of the program file, the current folder, then each
// folder of PATH. On success `folder` is the folder it was found in, ending in
// "/"; otherwise `folder` is emptied.
bool FindOnSearchPath(const std::string& file_name, std::string& folder);

}  // namespace rp
