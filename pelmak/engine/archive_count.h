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

// libarchive turns the MS-DOS dates of LZH, ZIP and RAR headers into times
// with mktime(), which, while TZ is unset, looks at the zone file again on
// every call under one process-wide lock: a system call per entry, and the
// counting threads wait on each other. A program calls this once at the start
// of main(), before any thread: it names the zone that applies anyway in TZ,
// so the file is read once. A TZ already set is left alone.
void PinLocalTimeZone();

}  // namespace pelmak
