/*
 * Finds a text's encoding from its leading blocks, then streams the text into a list through one
 * fixed buffer. Open comes first: it sizes that buffer, sets the encoding and mark size CopyTo
 * relies on, and rewinds the reader.
 */
#include "pelmak/engine/external_text.h"

#include <algorithm>
#include <cstring>

#include "common/cp932.h"
#include "common/text.h"
#include "pelmak/engine/list_layout.h"

namespace pelmak {
namespace {
constexpr size_t kReadSize = size_t{1} << 20;
}  // namespace

rp::Failure ExternalText::Open(const std::string& path) {
  if (rp::Failure f = reader_.Open(path)) return f;
  room_.resize(kReadSize);
  rp::EncodingSniffer sniffer;
  size_t got = 0;
  do {
    if (rp::Failure f = reader_.Read(room_.data(), room_.size(), got)) return f;
    sniffer.Feed({room_.data(), got});
  } while (got > 0 && !sniffer.Settled());
  encoding_ = sniffer.Encoding();
  bom_ = sniffer.BomSize();
  return reader_.Rewind();
}

rp::Failure ExternalText::CopyTo(ListWriter& writer) {
  std::string encoded;
  size_t kept = 0;  // bytes of a UTF-8 sequence cut by the end of the last read
  size_t skip = bom_;
  for (;;) {
    size_t got = 0;
    if (rp::Failure f = reader_.Read(room_.data() + kept, room_.size() - kept, got)) return f;
    std::string_view piece(room_.data(), kept + got);
    // A short read may end inside the mark; the rest is skipped next round.
    const size_t mark = std::min(skip, piece.size());
    piece.remove_prefix(mark);
    skip -= mark;
    if (encoding_ == rp::TextEncoding::Cp932) {
      if (writer.Text(piece)) return {};
    } else {
      // A read ending in E3 81 leaves kept at 2, and the next read lands behind those bytes. At
      // the end of the file nothing can complete them, so they are encoded as they stand.
      const size_t whole = got == 0 ? piece.size() : rp::CompleteUtf8Prefix(piece);
      encoded.clear();
      rp::AppendEncodedCp932(encoded, piece.substr(0, whole));
      if (writer.Text(encoded)) return {};
      kept = piece.size() - whole;
      std::memmove(room_.data(), piece.data() + whole, kept);
    }
    if (got == 0) return {};
  }
}

}  // namespace pelmak
