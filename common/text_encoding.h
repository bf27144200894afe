// Which encoding a list or text file is in: code page 932 as the programs write it, or UTF-8 as Linux tools make it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rp {

enum class TextEncoding { Cp932, Utf8 };

// What Windows tools put in front of UTF-8 text.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Tells a text's encoding from its bytes, given piece by piece in order:
// UTF-8 when it begins with the byte order mark, or when it is well-formed
// UTF-8 with a character beyond ASCII and is not clean code page 932 (a byte
// or pair there that is no character); else code page 932. Text in ASCII
// alone reads the same either way. A list converted with iconv is UTF-8 by
// this rule: code page 932 text of any length is almost never well-formed
// UTF-8, while UTF-8 Japanese soon holds a byte that code page 932 lacks.
class EncodingSniffer {
 public:
  void Feed(std::string_view piece);
  // True once no later piece can change the answer: the rest need not be fed.
  bool Settled() const { return bom_ || !utf8_ok_; }
  // Of everything fed, taken as the whole text.
  TextEncoding Encoding() const;
  // The bytes of the byte order mark at the front: 0 or 3.
  size_t BomSize() const { return bom_ ? kUtf8Bom.size() : 0; }

 private:
  size_t mark_seen_ = 0;  // of the first bytes, compared with the mark
  bool may_be_bom_ = true;
  bool bom_ = false;
  bool utf8_ok_ = true;
  bool beyond_ascii_ = false;
  unsigned utf8_need_ = 0;  // trail bytes still due
  unsigned char utf8_lo_ = 0x80, utf8_hi_ = 0xBF;  // bounds of the next trail byte
  bool cp932_ok_ = true;
  unsigned char lead_ = 0;  // a code page 932 lead byte waiting for its trail byte
};

struct SniffedText {
  TextEncoding encoding = TextEncoding::Cp932;
  size_t bom = 0;  // bytes of the byte order mark at the front
};
SniffedText SniffEncoding(std::string_view text);

// Appends `bytes` of text in `encoding` as UTF-8; bytes that are no character
// become U+FFFD.
void AppendDecoded(TextEncoding encoding, std::string& out, std::string_view bytes);

}  // namespace rp
