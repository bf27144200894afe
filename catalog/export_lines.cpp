// The CSV and JSON Lines writers: one line an entry, written as it comes.
#include "catalog/export_text.h"
#include "catalog/export_writer.h"
#include "catalog/export_html.h"

namespace catalog {
namespace {

// Add compares the buffer with this after appending a line, so a piece handed to the sink can
// exceed it by part of a line.
constexpr size_t kFlushSize = size_t{1} << 20;

// Collects lines in a buffer and passes them to the sink in large pieces. Subclasses supply
// AppendLine and append to buffer_; sending and failure handling stay here.
class LineWriter : public ExportWriter {
 public:
  explicit LineWriter(ExportSink sink) : sink_(std::move(sink)) {}

  rp::Failure Add(const ExportRecord& record) final {
    if (failure_) return failure_;
    AppendLine(record);
    if (buffer_.size() >= kFlushSize) Flush();
    return failure_;
  }

  // Sends what is left below the flush size. After an earlier failure the sink is not called
  // again.
  rp::Failure Finish() final {
    if (!failure_) Flush();
    return failure_;
  }

 protected:
  virtual void AppendLine(const ExportRecord& record) = 0;
  // Call only while failure_ is unset: the sink's result overwrites it, and a later success would
  // hide the first error. The buffer is emptied even when the sink fails.
  void Flush() {
    if (!buffer_.empty()) failure_ = sink_(buffer_);
    buffer_.clear();
  }

  std::string buffer_;
  LocalOffsets offsets_;

 private:
  ExportSink sink_;
  rp::Failure failure_;
};

class CsvWriter final : public LineWriter {
 public:
  // The header is only buffered here, so the constructor cannot fail on output, and an export
  // without entries still gets its header at Finish.
  CsvWriter(ExportSink sink, bool bom) : LineWriter(std::move(sink)) {
    // The UTF-8 byte order mark counts only at the very start, so it goes in before the header.
    if (bom) buffer_ += "\xEF\xBB\xBF";
    buffer_ += "volume,path,name,kind,size,size_exact,modified,created,archive_entries\r\n";
  }

 private:
  // The fields must keep the order of the header above. The kind, numbers and dates go in without
  // CSV quoting.
  void AppendLine(const ExportRecord& r) override {
    AppendCsvField(buffer_, r.volume);
    buffer_ += ',';
    AppendCsvField(buffer_, r.path);
    buffer_ += ',';
    AppendCsvField(buffer_, r.name);
    buffer_ += ',';
    buffer_ += KindText(r.kind);
    buffer_ += ',';
    AppendDecimal(buffer_, r.size);
    buffer_ += r.size_exact ? ",true," : ",false,";
    AppendIsoTime(buffer_, r.modified, offsets_);
    buffer_ += ',';
    AppendIsoTime(buffer_, r.created, offsets_);
    buffer_ += ',';
    // -1 leaves the field empty, while an archive counted as empty gives 0.
    if (r.archive_entries >= 0) AppendDecimal(buffer_, r.archive_entries);
    buffer_ += "\r\n";
  }
};

class JsonLinesWriter final : public LineWriter {
 public:
  using LineWriter::LineWriter;

 private:
  // The quotes are added here because an absent date must be a bare null, not a string.
  void AppendTime(const ExportTime& t) {
    if (!t) {
      buffer_ += "null";
      return;
    }
    buffer_ += '"';
    AppendIsoTime(buffer_, t, offsets_);
    buffer_ += '"';
  }

  void AppendLine(const ExportRecord& r) override {
    buffer_ += "{\"volume\":";
    AppendJsonString(buffer_, r.volume);
    buffer_ += ",\"path\":";
    AppendJsonString(buffer_, r.path);
    buffer_ += ",\"name\":";
    AppendJsonString(buffer_, r.name);
    // JSON text cannot carry undecodable bytes, so they go out as hex: "bad\xff" gives 626164ff.
    // The key is left out when the name decoded.
    if (!r.name_bytes.empty()) {
      buffer_ += ",\"name_bytes\":\"";
      AppendHex(buffer_, r.name_bytes);
      buffer_ += '"';
    }
    buffer_ += ",\"kind\":\"";
    buffer_ += KindText(r.kind);
    buffer_ += "\",\"size\":";
    AppendDecimal(buffer_, r.size);
    if (r.size_exact) {
      buffer_ += ",\"size_exact\":true";
    } else {
      // As catalog search --json: the bytes the list's text stands for, and the text.
      buffer_ += ",\"size_exact\":false,\"size_text\":";
      AppendJsonString(buffer_, r.size_text);
    }
    buffer_ += ",\"modified\":";
    AppendTime(r.modified);
    buffer_ += ",\"created\":";
    AppendTime(r.created);
    buffer_ += ",\"archive_entries\":";
    if (r.archive_entries >= 0) {
      AppendDecimal(buffer_, r.archive_entries);
    } else {
      buffer_ += "null";
    }
    buffer_ += "}\n";
  }
};

}  // namespace

std::unique_ptr<ExportWriter> MakeExportWriter(const ExportOptions& options, ExportSink sink) {
  switch (options.format) {
    case ExportFormat::Csv: return std::make_unique<CsvWriter>(std::move(sink), options.bom);
    case ExportFormat::JsonLines: return std::make_unique<JsonLinesWriter>(std::move(sink));
    case ExportFormat::Html: return MakeHtmlWriter(options, std::move(sink));
  }
  // Reached only with a value outside the enumerators; the caller then gets no writer.
  return nullptr;
}

// Matches exactly, case included. On false, format keeps the value it had.
bool ParseExportFormat(std::string_view text, ExportFormat& format) {
  if (text == "csv") {
    format = ExportFormat::Csv;
  } else if (text == "jsonl") {
    format = ExportFormat::JsonLines;
  } else if (text == "html") {
    format = ExportFormat::Html;
  } else {
    return false;
  }
  return true;
}

}  // namespace catalog
