// The external texts a list carries before and behind it: read piece by piece, UTF-8 ones written in code page 932.
#pragma once

#include <cstddef>
#include <string>

#include "common/file_failure.h"
#include "common/text_encoding.h"

namespace pelmak {

class ListWriter;

class ExternalText {
 public:
  // Opens the file and tells its encoding, with a first pass where that
  // needs one; a failure here fails the run before any folder is entered.
  rp::Failure Open(const std::string& path);
  // Copies the text into the list: code page 932 as it stands; UTF-8 (as
  // Linux editors write it) in code page 932, without its byte order mark.
  // Fails only by reading: the writer keeps its own failure for the end of the list.
  rp::Failure CopyTo(ListWriter& writer);

 private:
  rp::FileReader reader_;
  rp::TextEncoding encoding_ = rp::TextEncoding::Cp932;
  size_t bom_ = 0;
  std::string room_;
};

}  // namespace pelmak
