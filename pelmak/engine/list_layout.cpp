// Line assembly of the list file. The fixed Japanese parts are kept as code
// page 932 bytes, so a list of ASCII names is written without any conversion.
#include "pelmak/engine/list_layout.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <memory>

#include "common/cp932.h"
#include "common/list_vocabulary.h"
#include "pelmak/engine/work_pool.h"

namespace pelmak {
namespace {

constexpr std::string_view kCrLf = "\r\n";
// "　フォルダ数：" and "　ファイル数:" (ideographic spaces, full-width and ASCII colon).
constexpr std::string_view kFolderCountLabel = "\x81\x40\x83\x74\x83\x48\x83\x8B\x83\x5F\x90\x94\x81\x46";
constexpr std::string_view kFileCountLabel = "\x81\x40\x83\x74\x83\x40\x83\x43\x83\x8B\x90\x94\x3A";
// " フォルダ"
constexpr std::string_view kFolderKind = "\x20\x83\x74\x83\x48\x83\x8B\x83\x5F";
using rp::list::kNameMarker;

// The writer hands the sink pieces of about this size.
constexpr size_t kFlushSize = 1 << 18;
// Entry lines per task when a pool formats a folder; below two of these a
// folder is formatted where it is asked for.
constexpr size_t kPieceEntries = 8192;

void AppendInt(std::string& out, int64_t n) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

void AppendRightAligned(std::string& out, std::string_view text, size_t width) {
  if (text.size() < width) out.append(width - text.size(), ' ');
  out.append(text);
}

// Size text into buf; returns its length and sets the unit.
size_t FormatSize(int64_t b, char* buf, std::string_view& unit) {
  double x;
  if (b >= 1073741824) {
    x = static_cast<double>(b) / 1024 / 1024 / 1024;
    unit = "GB";
  } else if (b >= 1048576) {
    x = static_cast<double>(b) / 1024 / 1024;
    unit = "MB";
  } else if (b >= 1024) {
    x = static_cast<double>(b) / 1024;
    unit = "KB";
  } else {
    unit = "Byte";
    return static_cast<size_t>(std::to_chars(buf, buf + 24, b).ptr - buf);
  }
  const auto n = static_cast<int64_t>((x * 1000 + 5) / 10);  // hundredths, half up
  char digits[24] = {};
  size_t len = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, n).ptr - digits);
  size_t i = 0;
  for (size_t k = 0; k + 2 < len; ++k) buf[i++] = digits[k];
  buf[i++] = '.';
  buf[i++] = digits[len - 2];
  buf[i++] = digits[len - 1];
  return i;
}

void AppendSizeField(std::string& out, int64_t bytes) {
  char buf[32];
  std::string_view unit;
  const size_t len = FormatSize(bytes, buf, unit);
  AppendRightAligned(out, std::string_view(buf, len), unit == "Byte" ? 8 : 10);
  out.append(unit);
}

void AppendCountField(std::string& out, int64_t count) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, count);
  AppendRightAligned(out, std::string_view(buf, static_cast<size_t>(r.ptr - buf)), 5);
  out.append("file");
}

void TwoDigits(char* p, int n) {
  p[0] = static_cast<char>('0' + n / 10);
  p[1] = static_cast<char>('0' + n % 10);
}

size_t FormatDateTime(const DateTime& t, char* buf) {
  const bool midnight = t.hour == 0 && t.minute == 0 && t.second == 0;
  const bool plain = t.year >= 1000 && t.year <= 9999 && t.month >= 0 && t.month < 100 && t.day >= 0 &&
                     t.day < 100 && t.hour >= 0 && t.hour < 100 && t.minute >= 0 && t.minute < 100 &&
                     t.second >= 0 && t.second < 100;
  if (!plain) {
    const int n = midnight ? std::snprintf(buf, 40, "%04d/%02d/%02d", t.year, t.month, t.day)
                           : std::snprintf(buf, 40, "%04d/%02d/%02d %d:%02d:%02d", t.year, t.month, t.day, t.hour,
                                           t.minute, t.second);
    return n > 0 ? static_cast<size_t>(n) : 0;
  }
  // The common case by hand: this runs for every line of a list with dates.
  TwoDigits(buf, t.year / 100);
  TwoDigits(buf + 2, t.year % 100);
  buf[4] = '/';
  TwoDigits(buf + 5, t.month);
  buf[7] = '/';
  TwoDigits(buf + 8, t.day);
  if (midnight) return 10;
  size_t i = 10;
  buf[i++] = ' ';
  if (t.hour >= 10) buf[i++] = static_cast<char>('0' + t.hour / 10);
  buf[i++] = static_cast<char>('0' + t.hour % 10);
  buf[i++] = ':';
  TwoDigits(buf + i, t.minute);
  i += 2;
  buf[i++] = ':';
  TwoDigits(buf + i, t.second);
  return i + 2;
}

// Field 10 (date, padded to 19, then S) and the name marker.
void AppendDateAndMarker(std::string& out, const LayoutOptions& o, std::string_view s, const DateTime& t) {
  out.append("  ");
  if (o.show_date) {
    char buf[40];
    const size_t len = FormatDateTime(t, buf);
    out.append(buf, len);
    if (len < 19) out.append(19 - len, ' ');
    out.append(s);
  }
  out.append(kNameMarker);
  out.append(s);
}

// UTF-8 text into code page 932; a control character would break the line
// structure the readers rely on, so it is written as "?".
void AppendText(std::string& out, std::string_view utf8) {
  size_t i = 0;
  while (i < utf8.size()) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      size_t j = i;
      while (j < utf8.size() && static_cast<unsigned char>(utf8[j]) >= 0x20 &&
             static_cast<unsigned char>(utf8[j]) < 0x7F)
        ++j;
      if (j > i) {
        out.append(utf8.data() + i, j - i);
        i = j;
        continue;
      }
      out.push_back('?');
      ++i;
      continue;
    }
    size_t j = i;
    while (j < utf8.size() && static_cast<unsigned char>(utf8[j]) >= 0x80) ++j;
    rp::AppendEncodedCp932(out, utf8.substr(i, j - i));
    i = j;
  }
}

void AppendNameAndEnd(std::string& out, std::string_view s, std::string_view name) {
  AppendText(out, name);
  out.append(s);
  out.append(kCrLf);
}

}  // namespace

std::string SizeText(int64_t bytes) {
  char buf[32];
  std::string_view unit;
  const size_t len = FormatSize(bytes, buf, unit);
  return std::string(buf, len) + std::string(unit);
}

std::string DateTimeText(const DateTime& t) {
  char buf[40];
  return std::string(buf, FormatDateTime(t, buf));
}

std::string_view CutExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

void AppendBlockHeader(std::string& out, std::string_view display_name, size_t subfolders, size_t files) {
  out.append(rp::list::kSeparator).append(kCrLf);
  AppendText(out, display_name);
  out.append(kFolderCountLabel);
  AppendInt(out, static_cast<int64_t>(subfolders));
  out.append(kFileCountLabel);
  AppendInt(out, static_cast<int64_t>(files));
  out.append(kCrLf);
  out.append(rp::list::kSeparator).append(kCrLf);
}

namespace {

void AppendSubfolderLine(std::string& out, const LayoutOptions& o, std::string_view s, const SubfolderEntry& e) {
  out.push_back(rp::list::kEntryLead);
  out.append(s);
  out.append(kFolderKind);
  out.append(s);
  AppendCountField(out, e.file_count);
  out.append(s);
  AppendSizeField(out, e.total_size);
  out.append(s);
  AppendDateAndMarker(out, o, s, e.created);
  AppendNameAndEnd(out, s, e.name);
}

void AppendFileLine(std::string& out, const LayoutOptions& o, std::string_view s, const FileEntry& e) {
  out.push_back(rp::list::kEntryLead);
  out.append(s);
  if (o.archive_counts) {
    if (e.archive.kind == ArchiveKind::None) {
      out.push_back(' ');
      out.append(s);
      out.append(13, ' ');
    } else {
      const std::string_view kind = ArchiveKindText(e.archive.kind);
      out.push_back(' ');
      out.append(kind);
      out.push_back(' ');
      out.append(s);
      if (e.archive.counted) {
        AppendCountField(out, e.archive.count);
      } else {
        out.append(5, ' ');
        out.append(kind);
        out.push_back('?');
      }
    }
    out.append(s);
  }
  AppendSizeField(out, e.size);
  out.append(s);
  AppendDateAndMarker(out, o, s, e.modified);
  AppendNameAndEnd(out, s, o.show_extension ? e.name : CutExtension(e.name));
}

}  // namespace

ListWriter::ListWriter(const LayoutOptions& options, ListSink sink, WorkPool* pool)
    : options_(options), sink_(std::move(sink)), pool_(pool) {}

ListWriter::~ListWriter() = default;

rp::Failure ListWriter::Flush() {
  if (failure_ || buffer_.empty()) return failure_;
  failure_ = sink_(buffer_);
  buffer_.clear();
  return failure_;
}

rp::Failure ListWriter::FlushWhenFull() { return buffer_.size() < kFlushSize ? failure_ : Flush(); }

rp::Failure ListWriter::TextBefore(std::string_view text) {
  Text(text);
  return EndOfTextBefore();
}

rp::Failure ListWriter::Text(std::string_view piece) {
  // A piece as big as the buffer goes to the sink as it is, not through a copy.
  if (piece.size() < kFlushSize) {
    buffer_.append(piece);
    return FlushWhenFull();
  }
  if (Flush()) return failure_;
  failure_ = sink_(piece);
  return failure_;
}

rp::Failure ListWriter::EndOfTextBefore() {
  buffer_.append(kCrLf);
  return FlushWhenFull();
}

void AppendEntryLines(std::string& out, const LayoutOptions& options, const FolderEntries& entries, size_t begin,
                      size_t end) {
  const std::string_view s = options.csv ? "," : "";
  const size_t subfolders = entries.SubfolderCount();
  for (size_t i = begin; i < end; ++i) {
    if (i < subfolders) {
      AppendSubfolderLine(out, options, s, entries.Subfolder(i));
    } else {
      AppendFileLine(out, options, s, entries.File(i - subfolders));
    }
  }
}

void AppendBlockEnd(std::string& out) { out.append(kCrLf); }

// Entry lines [begin, end) of the block: the subfolders first, then the files.
void ListWriter::AppendEntries(std::string& out, const FolderEntries& entries, size_t begin, size_t end) const {
  AppendEntryLines(out, options_, entries, begin, end);
}

rp::Failure ListWriter::FolderBlock(std::string_view display_name, const FolderEntries& entries) {
  if (failure_) return failure_;
  const size_t n = entries.SubfolderCount() + entries.FileCount();
  AppendBlockHeader(buffer_, display_name, entries.SubfolderCount(), entries.FileCount());
  if (!pool_ || pool_->size() < 2 || n < 2 * kPieceEntries) {
    for (size_t i = 0; i < n; i += kPieceEntries) {
      AppendEntries(buffer_, entries, i, std::min(n, i + kPieceEntries));
      if (FlushWhenFull()) return failure_;
    }
  } else {
    // The workers take the pieces in turn and format them ahead into a ring
    // of buffers, a few per worker, while this thread hands the finished
    // ones to the sink in order. Nobody takes a lock: a worker waits only
    // when the ring is full, this thread only for a piece not yet done. So a
    // folder of millions needs no more memory than the ring.
    if (Flush()) return failure_;
    const size_t pieces = (n + kPieceEntries - 1) / kPieceEntries;
    const size_t ahead = static_cast<size_t>(pool_->size()) + 2;
    std::vector<std::string> ring(ahead);
    std::unique_ptr<std::atomic<bool>[]> done(new std::atomic<bool>[pieces]());
    std::atomic<size_t> next{0}, written{0};
    std::atomic<bool> stop{false};
    const WorkPool::WaitOnExit settle{*pool_};
    for (unsigned w = 0; w < std::min<size_t>(pool_->size(), pieces); ++w) {
      pool_->Submit([&] {
        for (size_t p; (p = next.fetch_add(1)) < pieces;) {
          for (size_t seen = written.load(); p >= seen + ahead; seen = written.load()) {
            if (stop.load()) return;
            written.wait(seen);
          }
          if (stop.load()) return;
          AppendEntries(ring[p % ahead], entries, p * kPieceEntries, std::min(n, (p + 1) * kPieceEntries));
          done[p].store(true);
          done[p].notify_one();
        }
      });
    }
    for (size_t p = 0; p < pieces && !failure_; ++p) {
      done[p].wait(false);
      std::string& text = ring[p % ahead];
      failure_ = sink_(text);
      text.clear();
      if (failure_) stop.store(true);
      written.store(p + 1);
      written.notify_all();
    }
    if (failure_) return failure_;
  }
  AppendBlockEnd(buffer_);
  return FlushWhenFull();
}

rp::Failure ListWriter::FolderBlock(const FolderRecord& folder) {
  return FolderBlock(folder.display_name, RecordEntries(folder));
}

rp::Failure ListWriter::End(std::string_view text_behind) {
  buffer_.append(text_behind);
  AppendListFooter(buffer_);
  return Flush();
}

void AppendFolderBlock(std::string& out, const LayoutOptions& o, const FolderRecord& folder) {
  ListWriter writer(o, [&out](std::string_view bytes) {
    out.append(bytes);
    return rp::Failure{};
  });
  writer.FolderBlock(folder);
  writer.Flush();
}

void AppendListFooter(std::string& out) {
  out.append(rp::list::kStarLine).append(kCrLf);
  out.append(rp::list::kCreatedBy).append(kCrLf);
  out.append(rp::list::kStarLine).append(kCrLf);
}

std::string LayoutList(const LayoutOptions& options, const std::vector<FolderRecord>& folders, bool has_text_before,
                       std::string_view text_before, std::string_view text_behind) {
  std::string out;
  ListWriter writer(options, [&out](std::string_view bytes) {
    out.append(bytes);
    return rp::Failure{};
  });
  if (has_text_before) writer.TextBefore(text_before);
  for (const FolderRecord& f : folders) writer.FolderBlock(f);
  writer.End(text_behind);
  return out;
}

}  // namespace pelmak
