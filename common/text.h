// Small UTF-8 text helpers shared by the engines and the settings files.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rp {

// Bytes as UTF-8 text: every byte that is not part of a well-formed UTF-8
// sequence becomes U+FFFD. File names on Linux are bytes; this is how they are
// shown, while the bytes themselves stay in use for system calls.
std::string ToValidUtf8(std::string_view bytes);
bool IsValidUtf8(std::string_view bytes);
void AppendValidUtf8(std::string& out, std::string_view bytes);
// The length of `bytes` without a sequence cut short at its very end, whose
// rest may begin the next piece of a longer text.
size_t CompleteUtf8Prefix(std::string_view bytes);

// Unicode full case folding of valid UTF-8 (ICU), for comparisons without
// regard to case.
std::string FoldCase(std::string_view utf8);
bool EqualIgnoringCase(std::string_view a, std::string_view b);

// Number of code points of valid UTF-8 text.
size_t CountCodePoints(std::string_view utf8);

}  // namespace rp
