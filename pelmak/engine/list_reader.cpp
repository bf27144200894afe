// The list reader. Its fixed texts are taken from what the writer lays out,
// so the two cannot drift apart; the block headers' counts say how many entry
// lines follow, which keeps text before and behind the list apart from it.
#include "pelmak/engine/list_reader.h"

#include <cmath>
#include <limits>
#include <memory>

#include "common/cp932.h"
#include "common/list_vocabulary.h"
#include "common/text_encoding.h"

namespace pelmak {
namespace {

constexpr std::string_view kCrLf = "\r\n";
using rp::list::kNameMarker;

struct Vocabulary {
  std::string separator;  // the line, without its break
  std::string folder_count_label;
  std::string file_count_label;
  std::string folder_kind;  // "フォルダ" of a subfolder line
  std::string footer;
};

Vocabulary LearnVocabulary() {
  Vocabulary v;
  LayoutOptions o;
  o.csv = false;
  FolderRecord r;
  r.display_name = "X";
  r.subfolders.push_back({"s", 0, 0, {}});
  for (int i = 0; i < 2; ++i) r.files.push_back({"f", 0, {}, {}});
  std::string block;
  AppendFolderBlock(block, o, r);
  // separator CRLF, "X" label "1" label "2" CRLF, separator CRLF, ": フォルダ ..." CRLF ...
  const size_t sep_end = block.find(kCrLf);
  v.separator = block.substr(0, sep_end);
  const size_t header = sep_end + 2;
  const size_t header_end = block.find(kCrLf, header);
  const std::string h = block.substr(header + 1, header_end - header - 1);
  const size_t one = h.find('1');
  v.folder_count_label = h.substr(0, one);
  v.file_count_label = h.substr(one + 1, h.size() - one - 2);
  const size_t line = header_end + 2 + sep_end + 2;
  const size_t kind_end = block.find(' ', line + 2);
  v.folder_kind = block.substr(line + 2, kind_end - line - 2);
  AppendListFooter(v.footer);
  return v;
}

const Vocabulary& Vocab() {
  static const Vocabulary v = LearnVocabulary();
  return v;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads decimal digits into n; false when there are none or too many.
bool Digits(std::string_view s, size_t& i, int64_t& n) {
  const size_t start = i;
  n = 0;
  while (i < s.size() && IsDigit(s[i])) {
    if (n > (std::numeric_limits<int64_t>::max() - 9) / 10) return false;
    n = n * 10 + (s[i] - '0');
    ++i;
  }
  return i > start;
}

// The fields before the name marker, left to right.
class FieldScanner {
 public:
  FieldScanner(std::string_view s, bool csv) : s_(s), csv_(csv) {}

  // Skips the separators between fields; returns how many.
  size_t Skip() {
    const size_t start = i_;
    while (i_ < s_.size() && (s_[i_] == ' ' || (csv_ && s_[i_] == ','))) ++i_;
    return i_ - start;
  }
  bool AtEnd() const { return i_ == s_.size(); }
  bool Take(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }
  bool Count(int64_t& n) {
    const size_t start = i_;
    if (Digits(s_, i_, n) && Take("file")) return true;
    i_ = start;
    return false;
  }
  bool Size(std::string_view& text) {
    const size_t start = i_;
    int64_t n;
    if (!Digits(s_, i_, n)) return false;
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (!Digits(s_, i_, n)) return false;
      if (!Take("KB") && !Take("MB") && !Take("GB")) return false;
    } else if (!Take("Byte")) {
      return false;
    }
    text = s_.substr(start, i_ - start);
    return true;
  }
  // "2008/07/21", then " 9:05:30" unless the time is midnight.
  bool Date(DateTime& t) {
    int64_t y, mo, d;
    if (!Digits(s_, i_, y) || !Take("/") || !Digits(s_, i_, mo) || !Take("/") || !Digits(s_, i_, d)) return false;
    t = {static_cast<int>(y), static_cast<int>(mo), static_cast<int>(d), 0, 0, 0};
    const size_t before_time = i_;
    int64_t h, mi, se;
    if (Take(" ") && Digits(s_, i_, h) && Take(":") && Digits(s_, i_, mi) && Take(":") && Digits(s_, i_, se)) {
      t.hour = static_cast<int>(h);
      t.minute = static_cast<int>(mi);
      t.second = static_cast<int>(se);
    } else {
      i_ = before_time;
    }
    return y < 100000 && mo < 100 && d < 100;
  }

 private:
  std::string_view s_;
  bool csv_;
  size_t i_ = 0;
};

// An archive kind's text at the scanner, followed by a separator.
ArchiveKind TakeKind(FieldScanner& f) {
  for (ArchiveKind k : {ArchiveKind::Lzh, ArchiveKind::Zip, ArchiveKind::Rar}) {
    const std::string kind = std::string(ArchiveKindText(k)) + " ";
    if (f.Take(kind)) return k;
  }
  return ArchiveKind::None;
}

// One entry line without its break; "" when it parsed, else the fault.
std::string ParseEntry(std::string_view line, bool csv, ListedEntry& e) {
  if (!rp::list::IsEntryLine(line)) return "an entry line does not begin with ':'";
  if ((line.size() > 1 && line[1] == ',') != csv) return "its entry lines mix the CSV and the TXT form";
  const size_t marker = line.find(kNameMarker, 1);
  if (marker == std::string_view::npos) return "an entry line has no name marker";
  std::string_view name = line.substr(marker + kNameMarker.size());
  if (csv) {
    if (name.size() < 2 || name.front() != ',' || name.back() != ',') return "a CSV entry line is not closed by ','";
    name = name.substr(1, name.size() - 2);
  }
  e = ListedEntry{};
  e.name = name;
  FieldScanner f(line.substr(1, marker - 1), csv);
  const size_t lead = f.Skip();
  if (f.Take(Vocab().folder_kind)) {
    e.subfolder = true;
    f.Skip();
    if (!f.Count(e.file_count)) return "a subfolder line has no file count";
  } else {
    const ArchiveKind kind = TakeKind(f);
    if (kind != ArchiveKind::None) {
      e.has_archive_field = true;
      e.archive.kind = kind;
      f.Skip();
      if (f.Count(e.archive.count)) {
        e.archive.counted = true;
      } else if (!f.Take(std::string(ArchiveKindText(kind)) + "?")) {
        return "an archive field has neither a count nor '?'";
      }
    } else {
      // The archive fields of a file that is no archive are blank: in both
      // forms more separators than a size field is ever padded with.
      e.has_archive_field = lead >= 14;
    }
  }
  f.Skip();
  if (!f.Size(e.size_text)) return "an entry line has no size";
  f.Skip();
  if (!f.AtEnd()) {
    if (!f.Date(e.date)) return "an entry line has an unreadable date";
    e.has_date = true;
    f.Skip();
    if (!f.AtEnd()) return "an entry line has unknown fields";
  }
  return "";
}

// A block header's line: name, folder count label, count, file count label, count.
bool ParseHeader(std::string_view line, ListedBlock& b) {
  const Vocabulary& v = Vocab();
  const size_t label = line.rfind(v.folder_count_label);
  if (label == std::string_view::npos) return false;
  size_t i = label + v.folder_count_label.size();
  if (!Digits(line, i, b.subfolders)) return false;
  if (line.substr(i, v.file_count_label.size()) != v.file_count_label) return false;
  i += v.file_count_label.size();
  if (!Digits(line, i, b.files) || i != line.size()) return false;
  b.name = line.substr(0, label);
  return true;
}

class Lines {
 public:
  explicit Lines(std::string_view body) : body_(body) {}
  size_t Position() const { return pos_; }
  void Seek(size_t pos) { pos_ = pos; }
  // The next line up to CR LF; false when no whole line is left.
  bool Next(std::string_view& line) {
    const size_t end = body_.find(kCrLf, pos_);
    if (end == std::string_view::npos) return false;
    line = body_.substr(pos_, end - pos_);
    pos_ = end + 2;
    return true;
  }
  // A separator, a header and a separator at the position; the header read into b.
  bool BlockStartsAt(size_t pos, ListedBlock& b) {
    const size_t keep = pos_;
    pos_ = pos;
    std::string_view a, h, c;
    const bool ok = Next(a) && a == Vocab().separator && Next(h) && ParseHeader(h, b) && Next(c) &&
                    c == Vocab().separator;
    if (!ok) pos_ = keep;
    return ok;
  }

 private:
  std::string_view body_;
  size_t pos_ = 0;
};

}  // namespace

namespace {

std::string ReadCp932List(std::string_view data, const ListVisitor& visitor, ListedShape* shape_out) {
  const Vocabulary& v = Vocab();
  if (data.size() < v.footer.size() || data.substr(data.size() - v.footer.size()) != v.footer)
    return "it does not end with the footer of a list made by Pelorin";
  const std::string_view body = data.substr(0, data.size() - v.footer.size());
  ListedShape shape;
  Lines lines(body);
  ListedBlock block;
  // The first block begins at the start or right after a line break.
  size_t first = std::string_view::npos;
  for (size_t p = 0; p <= body.size();) {
    if (lines.BlockStartsAt(p, block)) {
      first = p;
      break;
    }
    const size_t br = body.find(kCrLf, p);
    if (br == std::string_view::npos) break;
    p = br + 2;
  }
  if (first == std::string_view::npos) {
    shape.text_behind = body;
    if (shape_out) *shape_out = shape;
    return "";
  }
  if (first > 0) {
    shape.has_text_before = true;
    shape.text_before = body.substr(0, first - 2);
  }
  bool csv_known = false;
  for (;;) {
    ++shape.blocks;
    if (visitor.block && !visitor.block(block)) return "stopped";
    const int64_t total = block.subfolders + block.files;
    for (int64_t i = 0; i < total; ++i) {
      std::string_view line;
      if (!lines.Next(line)) return "a folder block has fewer entry lines than its header says";
      if (!csv_known) {
        shape.csv = line.size() > 1 && line[1] == ',';
        csv_known = true;
      }
      ListedEntry e;
      const std::string fault = ParseEntry(line, shape.csv, e);
      if (!fault.empty()) return fault;
      if (e.subfolder != (i < block.subfolders))
        return "a folder block's lines do not match its header's counts";
      shape.dates = shape.dates || e.has_date;
      shape.archive_counts = shape.archive_counts || e.has_archive_field;
      if (visitor.entry && !visitor.entry(e)) return "stopped";
    }
    std::string_view empty;
    if (!lines.Next(empty) || !empty.empty()) return "a folder block does not end with an empty line";
    if (!lines.BlockStartsAt(lines.Position(), block)) break;
  }
  shape.text_behind = body.substr(lines.Position());
  if (shape_out) *shape_out = shape;
  return "";
}

}  // namespace

std::string ReadListFile(std::string_view data, const ListVisitor& visitor, ListedShape* shape_out) {
  // A list converted to UTF-8 (iconv, an editor) is read as the code page 932
  // bytes it came from, so that its footer, headers and names are the writer's again.
  const rp::SniffedText sniffed = rp::SniffEncoding(data);
  if (sniffed.encoding != rp::TextEncoding::Utf8) return ReadCp932List(data, visitor, shape_out);
  auto cp932 = std::make_shared<const std::string>(rp::EncodeCp932(data.substr(sniffed.bom)));
  const std::string fault = ReadCp932List(*cp932, visitor, shape_out);
  if (shape_out) {
    shape_out->utf8 = true;
    shape_out->cp932 = std::move(cp932);
  }
  return fault;
}

bool ParseSizeText(std::string_view text, int64_t* bytes) {
  size_t i = 0;
  int64_t whole;
  if (!Digits(text, i, whole)) return false;
  double x = static_cast<double>(whole);
  int64_t unit = 1;
  if (i < text.size() && text[i] == '.') {
    const size_t start = ++i;
    int64_t frac;
    if (!Digits(text, i, frac)) return false;
    x += static_cast<double>(frac) / std::pow(10.0, static_cast<double>(i - start));
    const std::string_view u = text.substr(i);
    if (u == "KB") unit = int64_t{1} << 10;
    else if (u == "MB") unit = int64_t{1} << 20;
    else if (u == "GB") unit = int64_t{1} << 30;
    else return false;
  } else if (text.substr(i) != "Byte") {
    return false;
  }
  const double b = x * static_cast<double>(unit);
  *bytes = b >= 9.2e18 ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(std::llround(b));
  return true;
}

}  // namespace pelmak
