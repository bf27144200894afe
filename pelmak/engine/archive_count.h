// The archive result of one file line: its kind by extension, and its entry count.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pelmak {

enum class ArchiveKind { None, Lzh, Zip, Rar };

// kind None: not an archive. Otherwise counted with `count` entries, or not
// counted (the reader did not accept the file).
struct ArchiveResult {
  ArchiveKind kind = ArchiveKind::None;
  bool counted = false;
  int64_t count = 0;

  bool operator==(const ArchiveResult&) const = default;
};

// "LZH", "ZIP", "RAR"; "" for None.
std::string_view ArchiveKindText(ArchiveKind kind);

// The kind by the extension of the name as listed (its last "." to the end,
// ASCII letters in any case), tested LZH, ZIP, RAR in that order.
ArchiveKind ArchiveKindOf(std::string_view listed_name);

// The whole result for the file `name` (its bytes) inside the open folder
// `folder_fd`, whose listed name is `listed_name`. Safe to call from several
// threads at once; never blocks on anything but a regular file.
ArchiveResult ArchiveResultOf(int folder_fd, const std::string& name, std::string_view listed_name);

// The same for the file `name` of kind `kind` (not None) that the caller's own
// look, links followed, found to be a regular file: only the look on the open
// file is made again, which still catches one swapped in meanwhile.
ArchiveResult RegularArchiveResult(int folder_fd, const char* name, ArchiveKind kind);

}  // namespace pelmak
