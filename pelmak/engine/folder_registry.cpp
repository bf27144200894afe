#include "pelmak/engine/folder_registry.h"

#include <functional>
#include <map>
#include <string_view>

#include "common/cp932.h"
#include "common/file_failure.h"

namespace pelmak {

std::string FolderRegistryPath(const std::string& program_folder) { return program_folder + "Folders.txt"; }

namespace {

// The file's lines as stored, without their breaks. Written by hand on Linux
// the file ends its lines in LF alone: each of CR LF, CR and LF ends a line,
// and a break at the very end adds no line.
std::vector<std::string_view> StoredLines(std::string_view data) {
  std::vector<std::string_view> lines;
  while (!data.empty()) {
    const size_t end = data.find_first_of("\r\n");
    lines.push_back(data.substr(0, end));
    if (end == std::string_view::npos) break;
    data.remove_prefix(data.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1);
  }
  return lines;
}

}  // namespace

rp::Failure ReadFolderRegistryFile(const std::string& path, std::vector<std::string>& folders) {
  folders.clear();
  std::string data;
  if (!rp::PathExists(path)) return {};
  if (rp::Failure f = rp::ReadWholeFile(path, data)) return f;
  for (std::string_view line : StoredLines(data)) folders.push_back(rp::DecodeStoredText(line));
  return {};
}

std::string FolderRegistryText(const std::vector<std::string>& folders, std::string_view stored) {
  // A folder read from a line that code page 932 cannot give back (UTF-8 of a
  // Linux editor, undecodable bytes) keeps that line's bytes.
  std::map<std::string, std::string_view, std::less<>> kept;
  for (std::string_view line : StoredLines(stored))
    if (!rp::IsCleanCp932(line)) kept.emplace(rp::DecodeStoredText(line), line);
  std::string text;
  for (const std::string& folder : folders) {
    if (auto it = kept.find(folder); it != kept.end())
      text.append(it->second);
    else
      rp::AppendEncodedCp932(text, folder);
    text.append("\r\n");
  }
  return text;
}

rp::Failure WriteFolderRegistryFile(const std::string& path, const std::vector<std::string>& folders) {
  std::string stored;
  if (rp::PathExists(path)) rp::ReadWholeFile(path, stored);  // unreadable: nothing to keep
  return rp::ReplaceFileAtomically(path, FolderRegistryText(folders, stored));
}

}  // namespace pelmak
