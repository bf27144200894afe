// The folder that holds the running program, where settings files live.
#pragma once

#include <string>

namespace rp {

// Absolute, always ending in "/"; found once and kept for the life of the process.
const std::string& GetProgramFolder();

// Appends "/" unless the text already ends in one (a root stays "/").
std::string WithTrailingSlash(std::string folder);

}  // namespace rp
