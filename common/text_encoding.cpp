// Telling UTF-8 input from code page 932 input, and decoding either.
#include "common/text_encoding.h"

#include <cstdint>
#include <cstring>

#include "common/cp932.h"
#include "common/cp932_tables.h"
#include "common/text.h"

namespace rp {

// Checks the same bytes as UTF-8 and as code page 932 side by side. The progress of both checks
// lives in members, so a piece may end inside a character.
void EncodingSniffer::Feed(std::string_view piece) {
  const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
  const auto* end = p + piece.size();
  // The mark may come split over the first pieces.
  for (size_t i = 0; mark_seen_ < kUtf8Bom.size() && i < piece.size(); ++i, ++mark_seen_) {
    if (piece[i] != kUtf8Bom[mark_seen_]) may_be_bom_ = false;
  }
  if (mark_seen_ == kUtf8Bom.size() && may_be_bom_) bom_ = true;
  if (Settled()) return;
  while (p < end && utf8_ok_) {
    // Skipping is allowed only between characters: an ASCII byte can be the second half of a code
    // page 932 pair, and it breaks an unfinished UTF-8 sequence.
    if (utf8_need_ == 0 && lead_ == 0) {
      // ASCII reads the same in both: skip it eight bytes at a time.
      while (end - p >= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        // A set top bit marks a byte beyond ASCII; the loop below finds which.
        if (word & 0x8080808080808080ull) break;
        p += 8;
      }
      while (p < end && *p < 0x80) ++p;
      if (p == end) break;
    }
    const unsigned char b = *p++;
    if (utf8_need_ > 0) {
      if (b < utf8_lo_ || b > utf8_hi_) {
        utf8_ok_ = false;
      } else {
        // The narrowed bounds hold for the second byte only, so they are widened again.
        --utf8_need_;
        utf8_lo_ = 0x80;
        utf8_hi_ = 0xBF;
      }
    } else if (b >= 0x80) {
      beyond_ascii_ = true;
      if (b >= 0xC2 && b <= 0xDF) {
        utf8_need_ = 1;
      } else if (b >= 0xE0 && b <= 0xEF) {
        utf8_need_ = 2;
        if (b == 0xE0) utf8_lo_ = 0xA0;
        if (b == 0xED) utf8_hi_ = 0x9F;  // no surrogates
      } else if (b >= 0xF0 && b <= 0xF4) {
        utf8_need_ = 3;
        if (b == 0xF0) utf8_lo_ = 0x90;
        if (b == 0xF4) utf8_hi_ = 0x8F;
      } else {
        utf8_ok_ = false;
      }
    }
    // Not an alternative to the UTF-8 branch: C3 80 passes there and fails here at 80, which
    // decides for UTF-8.
    if (cp932_ok_) {
      if (lead_ != 0) {
        cp932_ok_ = IsMappedCp932Pair(lead_, b);
        lead_ = 0;
      } else if (cp932::IsLeadByte(b)) {
        lead_ = b;
      } else {
        // 0x80, 0xA0 and 0xFD-0xFF stand for no character a list can hold.
        cp932_ok_ = b < 0x80 || (b >= 0xA1 && b <= 0xDF);
      }
    }
  }
}

TextEncoding EncodingSniffer::Encoding() const {
  if (bom_) return TextEncoding::Utf8;
  // A sequence still open at the end counts against UTF-8: "日本" cut to five bytes leaves one trail
  // byte due.
  const bool utf8 = utf8_ok_ && utf8_need_ == 0 && beyond_ascii_;
  const bool cp932 = cp932_ok_ && lead_ == 0;
  return utf8 && !cp932 ? TextEncoding::Utf8 : TextEncoding::Cp932;
}

SniffedText SniffEncoding(std::string_view text) {
  EncodingSniffer sniffer;
  sniffer.Feed(text);
  return {sniffer.Encoding(), sniffer.BomSize()};
}

// A byte order mark is not removed here; SniffedText::bom tells how many bytes to skip.
void AppendDecoded(TextEncoding encoding, std::string& out, std::string_view bytes) {
  if (encoding == TextEncoding::Utf8) {
    AppendValidUtf8(out, bytes);
  } else {
    AppendDecodedCp932(out, bytes);
  }
}

}  // namespace rp
