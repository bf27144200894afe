// Reading list files that Pelorin writes: their blocks and entry lines, back from the bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "pelmak/engine/archive_count.h"
#include "pelmak/engine/list_layout.h"

namespace pelmak {

// One entry line as the list shows it. The views point into the list's bytes.
struct ListedEntry {
  bool subfolder = false;
  std::string_view name;       // code page 932 bytes as listed (a file's extension may be cut)
  int64_t file_count = 0;      // subfolder: files directly inside
  std::string_view size_text;  // "1.50KB", "700Byte"
  bool has_date = false;
  DateTime date;               // subfolder: created; file: modified
  bool has_archive_field = false;
  ArchiveResult archive;       // with has_archive_field
};

// One folder block: its header's name (code page 932 bytes; a path, a
// folder's name, or a deeper folder's path) and the counts the header gives.
struct ListedBlock {
  std::string_view name;
  int64_t subfolders = 0;
  int64_t files = 0;
};

// What the reader found out about the list as a whole.
struct ListedShape {
  bool csv = false;
  bool dates = false;           // some entry line shows a date
  bool archive_counts = false;  // some file line has the archive fields
  bool has_text_before = false;
  std::string_view text_before;  // without the line break the writer adds
  std::string_view text_behind;  // as written, up to the footer
  size_t blocks = 0;
  bool utf8 = false;  // the list was UTF-8: the views point into `cp932`, its bytes in code page 932
  std::shared_ptr<const std::string> cp932;
};

// Called for each block, then for each of its entries in list order; a
// false return stops the reading (ReadListFile then gives "stopped").
struct ListVisitor {
  std::function<bool(const ListedBlock&)> block;
  std::function<bool(const ListedEntry&)> entry;
};

// Reads the list bytes `data`, in code page 932 as Pelorin writes them or
// converted to UTF-8 (with or without a byte order mark). Returns "" when the bytes are a whole list
// file that Pelorin wrote (every block read, in order, and `shape` filled),
// otherwise why not, in English, for a message that names the file. The
// visitor may have seen blocks before a later fault is found.
std::string ReadListFile(std::string_view data, const ListVisitor& visitor, ListedShape* shape = nullptr);

// Parses "1.50KB" or "700Byte": the bytes it stands for at the least, rounded
// as the list rounds it; false when it is not a size text.
bool ParseSizeText(std::string_view text, int64_t* bytes);

}  // namespace pelmak
