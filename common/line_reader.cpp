// Line splitting at CR LF or lone CR.
#include "line_reader.h"

#include <cstring>

#include "cp932.h"

namespace rp {

bool LineReader::Next() {
  if (rest_.empty()) return false;
  const char* begin = rest_.data();
  const void* cr = std::memchr(begin, '\r', rest_.size());
  size_t len = cr ? static_cast<size_t>(static_cast<const char*>(cr) - begin) : rest_.size();
  bytes_ = rest_.substr(0, len);
  size_t skip = len;
  if (cr) {
    skip += 1;
    // For "a\r\nb" len is 1 and skip ends at 3. A CR in the last place has no byte after it to
    // look at.
    if (skip < rest_.size() && rest_[skip] == '\n') skip += 1;
  }
  rest_.remove_prefix(skip);
  decoded_ = false;
  ++number_;
  return true;
}

// The returned string is reused: calling this again after Next() overwrites it, so copy the text
// to keep it.
const std::string& LineReader::Text() {
  if (!decoded_) {
    text_.clear();
    AppendDecodedCp932(text_, bytes_);
    decoded_ = true;
  }
  return text_;
}

}  // namespace rp
