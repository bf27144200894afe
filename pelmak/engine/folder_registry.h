// Folders.txt: the registered target folders, one per line, code page 932, CR LF.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/file_failure.h"

namespace pelmak {

std::string FolderRegistryPath(const std::string& program_folder);  // program folder + "Folders.txt"

// Every line without its break (CR LF, CR or LF) becomes one entry (UTF-8;
// a line in UTF-8 that is not code page 932 is read as UTF-8), an empty line
// an empty entry, a last line without a break included. A missing file is an
// empty list.
rp::Failure ReadFolderRegistryFile(const std::string& path, std::vector<std::string>& folders);

// The file's bytes for `folders`: each entry followed by CR LF; nothing at
// all for an empty list. An entry read from a line of `stored` (the file as
// it was) that code page 932 cannot give back is written with that line's
// own bytes.
std::string FolderRegistryText(const std::vector<std::string>& folders, std::string_view stored = {});

// Replaces the file with the whole list in one piece: a failure leaves the
// old file as it was.
rp::Failure WriteFolderRegistryFile(const std::string& path, const std::vector<std::string>& folders);

}  // namespace pelmak
