// The list file's layout: options and folder records in, code page 932 bytes out, no file system.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_failure.h"
#include "pelmak/engine/archive_count.h"

namespace pelmak {

struct LayoutOptions {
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

// The entries of one folder block, asked for by index in list order. The
// layout may ask from several threads at once.
class FolderEntries {
 public:
  virtual ~FolderEntries() = default;
  virtual size_t SubfolderCount() const = 0;
  virtual size_t FileCount() const = 0;
  virtual SubfolderEntry Subfolder(size_t i) const = 0;
  virtual FileEntry File(size_t i) const = 0;
};

// A record as entries, for lists laid out from records.
class RecordEntries final : public FolderEntries {
 public:
  explicit RecordEntries(const FolderRecord& r) : r_(r) {}
  size_t SubfolderCount() const override { return r_.subfolders.size(); }
  size_t FileCount() const override { return r_.files.size(); }
  SubfolderEntry Subfolder(size_t i) const override { return r_.subfolders[i]; }
  FileEntry File(size_t i) const override { return r_.files[i]; }

 private:
  const FolderRecord& r_;
};

// A folder block in parts, for a block whose lines are formatted apart: the
// header with its counts, entry lines [begin, end) of `entries` (subfolders
// first, then files), the empty line that ends it.
void AppendBlockHeader(std::string& out, std::string_view display_name, size_t subfolders, size_t files);
void AppendEntryLines(std::string& out, const LayoutOptions& options, const FolderEntries& entries, size_t begin,
                      size_t end);
void AppendBlockEnd(std::string& out);

// Takes the list's bytes in order, piece by piece; a failure stops the writer.
using ListSink = std::function<rp::Failure(std::string_view bytes)>;

class WorkPool;

// Lays a list file out part by part into a sink, so that a list need not be
// held whole: the text before, one folder block per call, then the text
// behind and the footer. With a pool the lines of a big folder are formatted
// by its workers, in pieces handed to the sink in order. The first failure of
// the sink is kept and returned by every later call.
class ListWriter {
 public:
  ListWriter(const LayoutOptions& options, ListSink sink, WorkPool* pool = nullptr);
  ~ListWriter();
  ListWriter(const ListWriter&) = delete;
  ListWriter& operator=(const ListWriter&) = delete;

  // The external text before the list as read (code page 932 bytes, copied
  // unchanged), then a CR LF of its own.
  rp::Failure TextBefore(std::string_view text);
  // A piece of an external text, copied unchanged: a long text need not be held whole.
  rp::Failure Text(std::string_view piece);
  // What follows the text before the list.
  rp::Failure EndOfTextBefore();
  // One folder block (header, subfolder lines, file lines, empty line).
  rp::Failure FolderBlock(std::string_view display_name, const FolderEntries& entries);
  rp::Failure FolderBlock(const FolderRecord& folder);
  // The text behind the list exactly as read, then the footer; the end.
  rp::Failure End(std::string_view text_behind);
  // Hands what is buffered to the sink now.
  rp::Failure Flush();

 private:
  rp::Failure FlushWhenFull();
  void AppendEntries(std::string& out, const FolderEntries& entries, size_t begin, size_t end) const;

  LayoutOptions options_;
  ListSink sink_;
  WorkPool* pool_;
  std::string buffer_;
  rp::Failure failure_;
};

// Appends one folder block (header, subfolder lines, file lines, empty line).
void AppendFolderBlock(std::string& out, const LayoutOptions& options, const FolderRecord& folder);
// Appends the three footer lines.
void AppendListFooter(std::string& out);

// The whole list file through ListWriter. `text_before` and `text_behind` are
// the external texts as read; `has_text_before` says whether the text before
// the list is in use.
std::string LayoutList(const LayoutOptions& options, const std::vector<FolderRecord>& folders, bool has_text_before,
                       std::string_view text_before, std::string_view text_behind);

}  // namespace pelmak
