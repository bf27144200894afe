// The list file's layout: options and folder records in, code page 932 bytes out, no file system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pelmak/engine/archive_count.h"

namespace pelmak {

struct ListOptions {
  bool csv = true;              // Option2 "CSV形式"; false: Option1 "TXT形式"
  bool show_date = false;       // Check1 "日付表示"
  bool show_extension = false;  // Check2 "拡張子表示"
  bool archive_counts = false;  // Check5: file lines carry kind and count fields
};

// A local date-time as the list shows it.
struct DateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Names are UTF-8; the layout writes control characters in them as "?".
struct SubfolderEntry {
  std::string_view name;
  int64_t file_count = 0;  // files directly inside
  int64_t total_size = 0;  // bytes of every file beneath, all levels
  DateTime created;        // used only with show_date
};

struct FileEntry {
  std::string_view name;  // as listed, with its extension
  int64_t size = 0;
  DateTime modified;      // used only with show_date
  ArchiveResult archive;  // used only with archive_counts
};

struct FolderRecord {
  std::string display_name;
  std::vector<SubfolderEntry> subfolders;
  std::vector<FileEntry> files;
};

// "1.50KB", "1023Byte": the size text without padding.
std::string SizeText(int64_t bytes);
// "2008/07/21 9:05:30", or the date alone at midnight.
std::string DateTimeText(const DateTime& t);
// The name without its last extension (memo.txt -> memo; .profile stays).
std::string_view CutExtension(std::string_view name);

// Appends one folder block (header, subfolder lines, file lines, empty line).
void AppendFolderBlock(std::string& out, const ListOptions& options, const FolderRecord& folder);
// Appends the three footer lines.
void AppendListFooter(std::string& out);

// The whole list file. `text_before` and `text_behind` are the external texts
// as read (code page 932 bytes, copied unchanged); `has_text_before` says
// whether the text before the list is in use (it then gets a CR LF of its own).
std::string LayoutList(const ListOptions& options, const std::vector<FolderRecord>& folders, bool has_text_before,
                       std::string_view text_before, std::string_view text_behind);

}  // namespace pelmak
