// Writers of the export forms: UTF-8 CSV, JSON Lines and the one-file HTML page, fed one entry at a time.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "catalog/export_record.h"
#include "common/file_failure.h"

namespace catalog {

enum class ExportFormat { Csv, JsonLines, Html };

struct ExportOptions {
  ExportFormat format = ExportFormat::Csv;
  bool bom = false;   // CSV: a byte order mark first, for spreadsheet programs that want one
  std::string title;  // HTML: the page's title (UTF-8)
};

// Takes the export's bytes in order; a failure stops the writer.
using ExportSink = std::function<rp::Failure(std::string_view bytes)>;

// Add every entry, then Finish. CSV and JSON Lines go to the sink as they
// come (in pieces of about a megabyte); the page holds every entry until
// Finish, since its tree is laid out from all of them. The first failure of
// the sink is kept and returned by every later call.
class ExportWriter {
 public:
  virtual ~ExportWriter() = default;
  // Tells of a volume before its entries, so that one without any is known too.
  virtual void BeginVolume(std::string_view /*name*/) {}
  virtual rp::Failure Add(const ExportRecord& record) = 0;
  virtual rp::Failure Finish() = 0;
};

std::unique_ptr<ExportWriter> MakeExportWriter(const ExportOptions& options, ExportSink sink);

// "csv", "jsonl", "html"; false for any other text.
bool ParseExportFormat(std::string_view text, ExportFormat& format);

}  // namespace catalog
