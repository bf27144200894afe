// A file of exclusion patterns: Exclude.txt beside Folders.txt, or one named on the command line.
#pragma once

#include <string>
#include <vector>

#include "common/file_failure.h"

namespace pelmak {

// program_folder + "Exclude.txt"
std::string ExcludeFilePath(const std::string& program_folder);

struct ExcludeFile {
  rp::Failure failure;    // the file could not be read
  std::string problem;    // it is not a file of patterns: why, with the line
  std::vector<std::string> patterns;
};

// One pattern a line (CR LF or LF); empty lines and lines beginning with '#'
// are none. UTF-8, or code page 932 as the programs' other files. With
// `missing_is_empty` a file that is not there holds no patterns.
ExcludeFile ReadExcludeFile(const std::string& path, bool missing_is_empty);

}  // namespace pelmak
