// The name an entry line of the first list is compared by: the text after the marker, a three-letter extension cut.
#pragma once

#include <string_view>

namespace vardix {

enum class CutStatus {
  Name,            // `name` holds the name (possibly empty)
  NoMarker,        // the line holds no "*": it has no name and is skipped
  NegativeLength,  // the cut would need a negative length: the run fails at this line
};

struct EntryName {
  CutStatus status = CutStatus::Name;
  std::string_view name;  // a part of the line given
};

// `line` is the decoded (valid UTF-8) line and begins with ":". Lengths are
// counted in characters, never in bytes.
EntryName CutEntryName(std::string_view line);

// Whether the name of `line` (decoded, with a name) follows from the text
// after its first "*" alone: two such lines whose bytes agree from there on
// have the same name, whatever stands before. "*" is one byte in code page 932
// and never a trail byte, so the same holds for the lines' raw bytes.
bool NameFollowsFromTail(std::string_view line);

}  // namespace vardix
