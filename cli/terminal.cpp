/*
 * Prepares text for one terminal line: escapes what must not reach the terminal raw, counts
 * columns and cuts to a width. Sanitize, DisplayWidth and FitLine step through text with
 * DecodeUtf8 and treat its length 0 as a single stray byte, so their loops advance on malformed
 * input too. FitLine counts columns by the same rule as DisplayWidth, which keeps a cut line and
 * its measured width in agreement. It escapes nothing itself, so names have to go through Sanitize
 * first.
 */
#include "cli/terminal.h"

#include <sys/ioctl.h>

#include <cstdint>
#include <cstdio>

namespace cli {
namespace {

// The code point at `text[i]` and its length in bytes; length 0 for a byte
// that does not start a well-formed UTF-8 sequence.
size_t DecodeUtf8(std::string_view text, size_t i, char32_t& code) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b = byte(i);
  size_t length = 0;
  if (b < 0x80) {
    code = b;
    return 1;
  }
  // 0xC0 and 0xC1 could only start overlong forms, and bytes above 0xF4 only codes beyond
  // U+10FFFF, so none of them is accepted as a first byte.
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
    code = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    code = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    code = b & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E5 86 99 gives 0x5, then 0x146, then 0x5199. `code`
    // may be left half built when 0 is returned, so callers look at the length first.
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  // Indexed by length: the smallest code that needs that many bytes. E0 80 AF decodes to 0x2F,
  // below 0x800, and is refused as overlong.
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool Wide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
         (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

bool Combining(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x20D0 && c <= 0x20FF) ||
         (c >= 0x3099 && c <= 0x309A) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F) || c == 0x200B ||
         c == 0x200D;
}

// Combining is asked first because the ranges overlap: U+3099 also lies within a wide range, yet
// takes no column.
size_t Columns(char32_t c) { return Combining(c) ? 0 : Wide(c) ? 2 : 1; }

}  // namespace

std::string Sanitize(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t code = 0;
    const size_t length = DecodeUtf8(text, i, code);
    const bool control = length == 0 || code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F);
    if (!control) {
      // A backslash passes unchanged, so the result is meant for reading and cannot be converted
      // back to the raw name.
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b == '\n') {
      out += "\\n";
    } else if (b == '\t') {
      out += "\\t";
    } else if (b == '\r') {
      out += "\\r";
    } else {
      // A C1 control is escaped byte by byte, as an invalid byte is.
      char escape[8];
      for (size_t k = 0; k < (length == 0 ? 1 : length); ++k) {
        std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(text[i + k]));
        out += escape;
      }
    }
    i += length == 0 ? 1 : length;
  }
  return out;
}

std::string Quote(std::string_view text) {
  std::string quoted(1, '\'');
  quoted += Sanitize(text);
  quoted += '\'';
  return quoted;
}

size_t DisplayWidth(std::string_view text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    char32_t code = 0;
    const size_t length = DecodeUtf8(text, i, code);
    width += length == 0 ? 1 : Columns(code);
    i += length == 0 ? 1 : length;
  }
  return width;
}

std::string FitLine(const std::string& head, const std::string& item, size_t width) {
  if (width == 0) return head + item;
  // The last column stays empty: a line filling it wraps on some terminals.
  const size_t room = width - 1;
  const size_t head_width = DisplayWidth(head);
  if (head_width + DisplayWidth(item) <= room) return head + item;
  // The head alone fills the line, so the item is dropped and the head loses its end: "0123456789"
  // at width 6 has room for 5 and becomes "01234".
  if (head_width >= room) {
    std::string cut;
    size_t used = 0;
    for (size_t i = 0; i < head.size();) {
      char32_t code = 0;
      const size_t length = DecodeUtf8(head, i, code);
      const size_t step = length == 0 ? 1 : length;
      const size_t columns = length == 0 ? 1 : Columns(code);
      if (used + columns > room) break;
      cut.append(head, i, step);
      used += columns;
      i += step;
    }
    return cut;
  }
  // Keep the item's end: walk back from it while the columns last, one taken by "…".
  const size_t item_room = room - head_width - 1;
  // Here head_width is below room, so item_room cannot wrap below zero. With head "1/2 " and width
  // 9, room is 8 and item_room 3: of a final "写真" the last character takes 2, the other would make
  // 4, and the walk stops.
  size_t start = item.size();
  size_t used = 0;
  while (start > 0) {
    size_t begin = start - 1;
    while (begin > 0 && (static_cast<unsigned char>(item[begin]) & 0xC0) == 0x80 && start - begin < 4) --begin;
    char32_t code = 0;
    const size_t length = DecodeUtf8(item, begin, code);
    size_t columns = 1;
    // The character must end exactly at `start`. For "a\x80" the walk back reaches "a", whose
    // length 1 is not the 2 bytes spanned, so only the last byte is taken.
    if (length == start - begin) {
      columns = Columns(code);
    } else {
      begin = start - 1;  // a stray byte: one column
    }
    if (used + columns > item_room) break;
    used += columns;
    start = begin;
  }
  return head + "…" + item.substr(start);
}

size_t TerminalWidth(int fd) {
  struct winsize size {};
  // A pipe or a regular file fails here, and the 0 returned makes FitLine leave its line whole.
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace cli
