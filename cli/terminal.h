// Text bound for a terminal: names made harmless and lines cut to the terminal's width.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cli {

// `text` with every control character (C0, DEL, C1) and every byte that is
// not UTF-8 written as an escape ("\n", "\t", "\x1b"), so that a file name
// can neither end a line nor steer the terminal.
std::string Sanitize(std::string_view text);

// Sanitize(text) between single quotes, as messages name a path.
std::string Quote(std::string_view text);

// Columns `text` (UTF-8, sanitised) takes on a terminal: two for East Asian
// wide and full-width characters, none for combining marks, one otherwise.
size_t DisplayWidth(std::string_view text);

// `head` and then `item`, cut to `width` columns: the item loses its start
// (shown as "…"), so that the end of a path, its most telling part, stays.
// A width of 0 means unknown: nothing is cut.
std::string FitLine(const std::string& head, const std::string& item, size_t width);

// The width of the terminal on `fd`, 0 when it is none or does not say.
size_t TerminalWidth(int fd);

}  // namespace cli
