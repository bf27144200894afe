// The list file's own marks, as its layout writes them and every reader of a list looks for them: one home for each.
#pragma once

#include <cstddef>
#include <string_view>

namespace rp::list {

// Opens and closes each folder header: exactly 60 "/" and nothing else on the line.
inline constexpr std::string_view kSeparator = "////////////////////////////////////////////////////////////";
static_assert(kSeparator.size() == 60);

// The first character of an entry line (a subfolder or a file line); no other
// line of a list begins with it. Like every mark here it is ASCII, so it is
// one byte in code page 932 and never the trail byte of a pair: the raw bytes
// of a line can be searched for it.
inline constexpr char kEntryLead = ':';

// Stands in an entry line right before the entry's name (in the CSV form, before its field separator).
inline constexpr std::string_view kNameMarker = "*  ";
// The marker's first character, which the comparison looks for on its own.
inline constexpr char kMarkerStar = kNameMarker[0];

// The footer, in code page 932: the star line ("★☆" eleven times), the
// sentence "このリストはPelorinによって作成されました", the star line again,
// each followed by CR LF.
inline constexpr std::string_view kStarLine =
    "\x81\x9A\x81\x99\x81\x9A\x81\x99\x81\x9A\x81\x99\x81\x9A\x81\x99\x81\x9A\x81\x99\x81\x9A\x81\x99"
    "\x81\x9A\x81\x99\x81\x9A\x81\x99\x81\x9A\x81\x99\x81\x9A\x81\x99\x81\x9A\x81\x99";
inline constexpr std::string_view kCreatedBy =
    "\x82\xB1\x82\xCC\x83\x8A\x83\x58\x83\x67\x82\xCD\x50\x65\x6C\x6F\x72\x69\x6E\x82\xC9\x82\xE6\x82\xC1"
    "\x82\xC4\x8D\xEC\x90\xAC\x82\xB3\x82\xEA\x82\xDC\x82\xB5\x82\xBD";

inline bool IsSeparatorLine(std::string_view line) { return line == kSeparator; }
inline bool IsEntryLine(std::string_view line) { return !line.empty() && line[0] == kEntryLead; }

}  // namespace rp::list
