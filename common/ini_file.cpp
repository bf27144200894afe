#include "common/ini_file.h"

#include <optional>
#include <vector>

#include "common/atomic_file.h"
#include "common/cp932.h"
#include "common/file_failure.h"
#include "common/text.h"

namespace rp {
namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view Trim(std::string_view s) {
  size_t b = s.find_first_not_of(kBlanks);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(kBlanks);
  return s.substr(b, e - b + 1);
}

// One physical line of the file: its bytes with and without the break.
struct RawLine {
  std::string_view content;
  std::string_view whole;
};

// Settings files written elsewhere may end lines in LF or CR alone.
std::vector<RawLine> SplitLines(std::string_view data) {
  std::vector<RawLine> lines;
  size_t pos = 0;
  while (pos < data.size()) {
    size_t end = data.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) {
      lines.push_back({data.substr(pos), data.substr(pos)});
      break;
    }
    size_t next = end + 1;
    if (data[end] == '\r' && next < data.size() && data[next] == '\n') ++next;
    lines.push_back({data.substr(pos, end - pos), data.substr(pos, next - pos)});
    pos = next;
  }
  return lines;
}

// The section name of a "[name]" line.
std::optional<std::string> SectionName(std::string_view text) {
  std::string_view t = Trim(text);
  if (t.empty() || t.front() != '[') return std::nullopt;
  size_t close = t.find(']');
  if (close == std::string_view::npos) return std::string(Trim(t.substr(1)));
  return std::string(Trim(t.substr(1, close - 1)));
}

// A key line split as it stands in the file. '=', blanks and quotes are never
// trail bytes of code page 932, so the split is safe on the raw bytes.
struct KeyLine {
  std::string_view key;
  std::string_view value;
};

std::optional<KeyLine> ParseKey(std::string_view bytes) {
  size_t eq = bytes.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  KeyLine kv{Trim(bytes.substr(0, eq)), Trim(bytes.substr(eq + 1))};
  const std::string_view v = kv.value;
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    kv.value = v.substr(1, v.size() - 2);
  return kv;
}

// Bytes that decode and encode back to themselves, with no NUL: a value
// that can be written again from its text without losing a byte.
// The text of a stored value, up to a NUL. Linux users edit these files in
// UTF-8: bytes that are not clean code page 932 but are valid UTF-8 are
// taken as UTF-8.
std::string ValueText(std::string_view bytes) {
  return DecodeStoredText(bytes.substr(0, bytes.find('\0')));
}

// Where a key stands in the parsed file.
struct Location {
  std::optional<size_t> section;  // index of the section's header line
  std::optional<size_t> key;      // index of the key's line
  size_t last_content = 0;        // last non-blank line of the section (or its header)
};

Location Find(const std::vector<RawLine>& lines, std::string_view section, std::string_view key) {
  Location loc;
  const std::string want_section = FoldCase(section);
  const std::string want_key = FoldCase(key);
  bool inside = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string text = DecodeCp932(lines[i].content);
    if (auto name = SectionName(text)) {
      if (inside) break;  // the first section of that name is the one used
      if (FoldCase(*name) == want_section) {
        inside = true;
        loc.section = i;
        loc.last_content = i;
      }
      continue;
    }
    if (!inside) continue;
    if (!Trim(text).empty()) loc.last_content = i;
    if (auto kv = ParseKey(lines[i].content); kv && !loc.key && FoldCase(DecodeCp932(kv->key)) == want_key)
      loc.key = i;
  }
  return loc;
}

// `key` is in the file's bytes already.
std::string LineBytes(std::string_view key, std::string_view value) {
  std::string line(key);
  line += '=';
  // A break inside a value would start a line of its own in the file.
  std::string safe(value);
  for (char& c : safe)
    if (c == '\r' || c == '\n') c = '?';
  AppendEncodedCp932(line, safe);
  return line;
}

}  // namespace

std::string TrimAtNull(std::string_view text) {
  size_t nul = text.find('\0');
  return std::string(nul == std::string_view::npos ? text : text.substr(0, nul));
}

std::string ReadIniString(std::string_view section, std::string_view key, const std::string& path) {
  std::string data;
  if (ReadWholeFile(path, data)) return {};
  const std::vector<RawLine> lines = SplitLines(data);
  Location loc = Find(lines, section, key);
  if (!loc.key) return {};
  return ValueText(ParseKey(lines[*loc.key].content)->value);
}

std::string WriteIniString(std::string_view section, std::string_view key, std::string_view value,
                           const std::string& path) {
  return SaveIniString(section, key, value, path) ? "0" : "1";
}

Failure SaveIniString(std::string_view section, std::string_view key, std::string_view value,
                      const std::string& path) {
  std::string data;
  Failure read = ReadWholeFile(path, data);
  if (read && read.kind != FailureKind::FileNotFound) return read;

  const std::vector<RawLine> lines = SplitLines(data);
  const Location loc = Find(lines, section, key);
  std::string out;
  out.reserve(data.size() + key.size() + value.size() + section.size() + 16);

  auto append_line = [&out](std::string_view bytes) {
    out.append(bytes);
    out += "\r\n";
  };

  if (loc.key) {
    const KeyLine stored = *ParseKey(lines[*loc.key].content);
    // A value whose text cannot give its bytes back (undecodable bytes, UTF-8,
    // a NUL) stays as it stands when it is written back unchanged.
    const bool keep = !IsCleanCp932(stored.value) && ValueText(stored.value) == value;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i != *loc.key || keep) {
        out.append(lines[i].whole);
        continue;
      }
      // The key as the file spells it.
      out += LineBytes(stored.key, value);
      out.append(lines[i].whole.substr(lines[i].content.size()));
      if (lines[i].whole.size() == lines[i].content.size()) out += "\r\n";
    }
  } else if (loc.section) {
    for (size_t i = 0; i < lines.size(); ++i) {
      out.append(lines[i].whole);
      if (i == loc.last_content) {
        if (lines[i].whole.size() == lines[i].content.size()) out += "\r\n";
        append_line(LineBytes(EncodeCp932(key), value));
      }
    }
  } else {
    out = data;
    if (!out.empty() && out.back() != '\n' && out.back() != '\r') out += "\r\n";
    std::string header = "[";
    AppendEncodedCp932(header, section);
    header += ']';
    append_line(header);
    append_line(LineBytes(EncodeCp932(key), value));
  }

  if (!read && out == data) {
    // The file holds the value already (every run saves four keys, mostly
    // unchanged): nothing to sync, but a file that may not be written still
    // fails, as the write would have.
    AtomicFile probe;
    return probe.Open(path);
  }
  return ReplaceFileAtomically(path, out);
}

}  // namespace rp
