#include "pelmak/engine/folder_registry.h"

#include "common/cp932.h"
#include "common/line_reader.h"

namespace pelmak {

std::string FolderRegistryPath(const std::string& program_folder) { return program_folder + "Folders.txt"; }

rp::Failure ReadFolderRegistryFile(const std::string& path, std::vector<std::string>& folders) {
  folders.clear();
  std::string data;
  if (!rp::PathExists(path)) return {};
  if (rp::Failure f = rp::ReadWholeFile(path, data)) return f;
  rp::LineReader lines(data);
  while (lines.Next()) folders.push_back(lines.Text());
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
