// Line assembly of the list file. The fixed Japanese parts are kept as code
// page 932 bytes, so a list of ASCII names is written without any conversion.
#include "pelmak/engine/list_layout.h"

#include <charconv>
#include <cstdio>

#include "common/cp932.h"

namespace pelmak {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kSeparatorLine = "////////////////////////////////////////////////////////////\r\n";
// "　フォルダ数：" and "　ファイル数:" (ideographic spaces, full-width and ASCII colon).
constexpr std::string_view kFolderCountLabel = "\x81\x40\x83\x74\x83\x48\x83\x8B\x83\x5F\x90\x94\x81\x46";
constexpr std::string_view kFileCountLabel = "\x81\x40\x83\x74\x83\x40\x83\x43\x83\x8B\x90\x94\x3A";
// " フォルダ"
constexpr std::string_view kFolderKind = "\x20\x83\x74\x83\x48\x83\x8B\x83\x5F";
// "★☆" eleven times.
constexpr std::string_view kStarLine =
    "\x81\x9A\x81\x99\x81\x9A\x81\x99\x81\x9A\x81\x99\x81\x9A\x81\x99\x81\x9A\x81\x99\x81\x9A\x81\x99"
    "\x81\x9A\x81\x99\x81\x9A\x81\x99\x81\x9A\x81\x99\x81\x9A\x81\x99\x81\x9A\x81\x99\r\n";
// "このリストはPelorinによって作成されました"
constexpr std::string_view kCreatedBy =
    "\x82\xB1\x82\xCC\x83\x8A\x83\x58\x83\x67\x82\xCD\x50\x65\x6C\x6F\x72\x69\x6E\x82\xC9\x82\xE6\x82\xC1"
    "\x82\xC4\x8D\xEC\x90\xAC\x82\xB3\x82\xEA\x82\xDC\x82\xB5\x82\xBD\r\n";
constexpr std::string_view kNameMarker = "*  ";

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

size_t FormatDateTime(const DateTime& t, char* buf) {
  int n;
  if (t.hour == 0 && t.minute == 0 && t.second == 0) {
    n = std::snprintf(buf, 40, "%04d/%02d/%02d", t.year, t.month, t.day);
  } else {
    n = std::snprintf(buf, 40, "%04d/%02d/%02d %d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  }
  return n > 0 ? static_cast<size_t>(n) : 0;
}

// Field 10 (date, padded to 19, then S) and the name marker.
void AppendDateAndMarker(std::string& out, const ListOptions& o, std::string_view s, const DateTime& t) {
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
      out.push_back(c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c));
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

void AppendFolderBlock(std::string& out, const ListOptions& o, const FolderRecord& folder) {
  const std::string_view s = o.csv ? "," : "";
  out.append(kSeparatorLine);
  AppendText(out, folder.display_name);
  out.append(kFolderCountLabel);
  AppendInt(out, static_cast<int64_t>(folder.subfolders.size()));
  out.append(kFileCountLabel);
  AppendInt(out, static_cast<int64_t>(folder.files.size()));
  out.append(kCrLf);
  out.append(kSeparatorLine);

  for (const SubfolderEntry& e : folder.subfolders) {
    out.push_back(':');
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
  for (const FileEntry& e : folder.files) {
    out.push_back(':');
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
  out.append(kCrLf);
}

void AppendListFooter(std::string& out) {
  out.append(kStarLine);
  out.append(kCreatedBy);
  out.append(kStarLine);
}

std::string LayoutList(const ListOptions& options, const std::vector<FolderRecord>& folders, bool has_text_before,
                       std::string_view text_before, std::string_view text_behind) {
  std::string out;
  if (has_text_before) {
    out.append(text_before);
    out.append(kCrLf);
  }
  for (const FolderRecord& f : folders) AppendFolderBlock(out, options, f);
  out.append(text_behind);
  AppendListFooter(out);
  return out;
}

}  // namespace pelmak
