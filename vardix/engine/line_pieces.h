// A list's bytes cut into pieces of whole lines, so that each piece can be read on a core of its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/line_reader.h"
#include "common/text_encoding.h"
#include "vardix/engine/entry_name.h"

namespace vardix {

// Consecutive pieces covering `data`, each of about `target` bytes or more and
// each ending right after a line break (the last one at the end of the data),
// so that reading the pieces one after another gives the lines of the whole.
std::vector<std::string_view> SplitAtLines(std::string_view data, size_t target);

// The piece size for `bytes` of data on `threads` threads: enough pieces for
// an even share on every thread, few enough that each is worth a task.
size_t PieceSizeFor(size_t bytes, unsigned threads);

// The line `bytes` decoded: the bytes themselves when they are all ASCII (which
// decodes to itself) or well-formed UTF-8 read as such, else their decoding,
// put in `room`.
std::string_view DecodedLine(std::string_view bytes, rp::TextEncoding encoding, std::string& room);

// The number of entry lines of a piece: what bounds its names from above.
size_t CountEntryLines(std::string_view piece);

// The entry lines of a piece (those that begin with ":"), each decoded and cut.
class EntryLines {
 public:
  EntryLines(std::string_view piece, rp::TextEncoding encoding) : lines_(piece), encoding_(encoding) {}

  // Moves to the next entry line, decoded into `room` where needed; false
  // when there is none.
  bool Next(std::string& room);
  std::string_view Bytes() const { return lines_.Bytes(); }
  std::string_view Decoded() const { return decoded_; }
  const EntryName& Cut() const { return cut_; }
  // Of the lines of every kind read so far.
  size_t LineNumber() const { return lines_.LineNumber(); }

 private:
  rp::LineReader lines_;
  rp::TextEncoding encoding_;
  std::string_view decoded_;
  EntryName cut_;
};

// The second-list text of a piece: each of its lines decoded, followed by CR LF.
// An occurrence of a name (which holds no CR) never reaches past its line, so
// the texts of the pieces can be searched one by one.
void DecodePiece(std::string_view piece, rp::TextEncoding encoding, std::string& text);

}  // namespace vardix
