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

}  // namespace vardix
