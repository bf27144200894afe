#include "pelmak/engine/folder_registry.h"

#include <string_view>

#include "common/cp932.h"
#include "common/file_failure.h"

namespace pelmak {

std::string FolderRegistryPath(const std::string& program_folder) { return program_folder + "Folders.txt"; }

rp::Failure ReadFolderRegistryFile(const std::string& path, std::vector<std::string>& folders) {
  folders.clear();
  std::string data;
  if (!rp::PathExists(path)) return {};
  if (rp::Failure f = rp::ReadWholeFile(path, data)) return f;
  // Written by hand on Linux the file ends its lines in LF alone: each of CR
  // LF, CR and LF ends a line, and a break at the very end adds no entry.
  std::string_view rest = data;
  while (!rest.empty()) {
    const size_t end = rest.find_first_of("\r\n");
    folders.push_back(rp::DecodeCp932(rest.substr(0, end)));
    if (end == std::string_view::npos) break;
    const size_t next = rest.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
    rest.remove_prefix(next);
  }
  return {};
}

std::string FolderRegistryText(const std::vector<std::string>& folders) {
  std::string text;
  for (const std::string& folder : folders) {
    rp::AppendEncodedCp932(text, folder);
    text.append("\r\n");
  }
  return text;
}

rp::Failure WriteFolderRegistryFile(const std::string& path, const std::vector<std::string>& folders) {
  return rp::ReplaceFileAtomically(path, FolderRegistryText(folders));
}

}  // namespace pelmak
