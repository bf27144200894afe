#include "vardix/engine/entry_name.h"

#include "common/list_vocabulary.h"

namespace vardix {
namespace {

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Byte offset after `count` characters from `pos`, or npos when fewer remain.
size_t SkipForward(std::string_view s, size_t pos, int count) {
  for (; count > 0; --count) {
    if (pos >= s.size()) return std::string_view::npos;
    ++pos;
    while (pos < s.size() && IsContinuation(s[pos])) ++pos;
  }
  return pos;
}

// Byte offset of the `count`-th character from the end, or npos when the line is shorter.
size_t FromEnd(std::string_view s, int count) {
  size_t pos = s.size();
  for (; count > 0; --count) {
    if (pos == 0) return std::string_view::npos;
    --pos;
    while (pos > 0 && IsContinuation(s[pos])) --pos;
  }
  return pos;
}

}  // namespace

EntryName CutEntryName(std::string_view line) {
  // A line ending in "*" counts its marker as position 0: the name is then the
  // line without its first two characters.
  size_t start;
  if (!line.empty() && line.back() == rp::list::kMarkerStar) {
    start = SkipForward(line, 0, 2);
  } else {
    const size_t star = line.find(rp::list::kMarkerStar);
    if (star == std::string_view::npos) return {CutStatus::NoMarker, {}};
    start = SkipForward(line, star + 1, 2);
  }
  if (start == std::string_view::npos) return {CutStatus::NegativeLength, {}};
  size_t end = line.size();
  // Only a dot and three characters are taken for an extension.
  const size_t dot = FromEnd(line, 4);
  if (dot != std::string_view::npos && line[dot] == '.') {
    if (dot < start) return {CutStatus::NegativeLength, {}};
    end = dot;
  }
  return {CutStatus::Name, line.substr(start, end - start)};
}

bool NameFollowsFromTail(std::string_view line) {
  // Not so for a line ending in "*", whose name is the whole line but two
  // characters, nor where the place looked at for an extension lies before the "*".
  if (line.empty() || line.back() == rp::list::kMarkerStar) return false;
  const size_t star = line.find(rp::list::kMarkerStar);
  const size_t dot = FromEnd(line, 4);
  return star != std::string_view::npos && dot != std::string_view::npos && dot > star;
}

}  // namespace vardix
