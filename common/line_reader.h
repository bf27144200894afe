// Line-by-line reading of code page 932 text, keeping each line's own bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rp {

// A line ends at CR LF or at a lone CR, and the break is not part of it; a lone
// LF is an ordinary character. A last line without a break is read; a break at
// the very end makes no extra empty line. CR is never a trail byte of code page
// 932, so the split is safe on the raw bytes.
class LineReader {
 public:
  explicit LineReader(std::string_view data) : rest_(data) {}

  // Moves to the next line; false when there is none.
  bool Next();
  // The line's bytes as they stand in the data, without the break.
  std::string_view Bytes() const { return bytes_; }
  // The line decoded to UTF-8 (decoded on first use).
  const std::string& Text();
  // 1 for the first line.
  size_t LineNumber() const { return number_; }

 private:
  std::string_view rest_;
  std::string_view bytes_;
  std::string text_;
  bool decoded_ = false;
  size_t number_ = 0;
};

}  // namespace rp
