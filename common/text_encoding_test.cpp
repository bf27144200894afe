/*
 * Checks the choice of encoding on a table of byte strings, and that text decoded in two pieces
 * equals the text decoded whole. Each string is sniffed at once and then byte by byte, because the
 * sniffer carries its state from piece to piece. The decoding test relies on helpers that tell how
 * much of a first piece is complete, and passes the remainder on with the second.
 */
#include "common/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

#include "common/cp932.h"
#include "common/text.h"

namespace rp {
namespace {

struct SniffCase {
  const char* what;
  std::string bytes;
  TextEncoding encoding;
  size_t bom;
};

TEST(SniffEncoding, TellsUtf8FromCodePage932) {
  const std::string list_line = "写真　フォルダ数：0　ファイル数:1\r\n:     512Byte  *  日本.jpg\r\n";
  // Code page 932 is also the fallback, so malformed UTF-8 is expected to give it even where the
  // bytes are not clean in that encoding either.
  const SniffCase cases[] = {
      {"nothing", "", TextEncoding::Cp932, 0},
      {"ASCII alone", ":     512Byte  *  a.txt\r\n", TextEncoding::Cp932, 0},
      {"a list as the programs write it", EncodeCp932(list_line), TextEncoding::Cp932, 0},
      {"the same list through iconv", list_line, TextEncoding::Utf8, 0},
      {"byte order mark", std::string(kUtf8Bom) + "a.txt", TextEncoding::Utf8, 3},
      {"byte order mark before code page 932", std::string(kUtf8Bom) + EncodeCp932("写真"), TextEncoding::Utf8, 3},
      {"byte order mark alone", std::string(kUtf8Bom), TextEncoding::Utf8, 3},
      {"the mark's first two bytes", "\xEF\xBB", TextEncoding::Cp932, 0},
      {"UTF-8 cut short at the end", std::string("日本").substr(0, 5), TextEncoding::Cp932, 0},
      {"overlong form", "a\xC0\xAF", TextEncoding::Cp932, 0},
      {"surrogate", "\xED\xA0\x80", TextEncoding::Cp932, 0},
      {"undecodable code page 932 bytes", "\x80 jpg\x81", TextEncoding::Cp932, 0},
      // Well-formed both ways: the programs' own encoding wins.
      {"half-width katakana pair that is also UTF-8", "\xC3\xB1", TextEncoding::Cp932, 0},
      {"a UTF-8 character whose bytes are no code page 932 text", "\xC3\x80", TextEncoding::Utf8, 0},
  };
  for (const SniffCase& c : cases) {
    SCOPED_TRACE(c.what);
    const SniffedText whole = SniffEncoding(c.bytes);
    EXPECT_EQ(whole.encoding, c.encoding);
    EXPECT_EQ(whole.bom, c.bom);
    // Byte by byte, the answer is the same.
    EncodingSniffer sniffer;
    // The view points at the loop variable and is good for this one call only, so Feed must not
    // keep it.
    for (char b : c.bytes) sniffer.Feed(std::string_view(&b, 1));
    EXPECT_EQ(sniffer.Encoding(), c.encoding);
    EXPECT_EQ(sniffer.BomSize(), c.bom);
  }
}

TEST(SniffEncoding, SettlesAtTheFirstByteThatIsNoUtf8) {
  EncodingSniffer sniffer;
  sniffer.Feed("ascii ");
  EXPECT_FALSE(sniffer.Settled());
  // The first byte of "写" in code page 932, 8E, cannot begin a UTF-8 character, which settles the
  // answer.
  sniffer.Feed(EncodeCp932("写真"));
  EXPECT_TRUE(sniffer.Settled());
  EXPECT_EQ(sniffer.Encoding(), TextEncoding::Cp932);
}

// A text decoded piece by piece, cut anywhere, reads as the whole does.
TEST(DecodePieces, CutAnywhereReadsAsTheWhole) {
  // 81 80 is a pair whose second byte is no character alone, so a cut between the two shows
  // whether the lead is held back; FF is no character at all.
  const std::string cp932 = EncodeCp932("写真ﾃｽﾄa\\b") + "\x81\x80\xFF" + EncodeCp932("日本");
  // Holds a four-byte character and a sequence broken off in the middle. When the cut falls right
  // after E3 81, both bytes are held back and decoded with the second piece.
  const std::string utf8 = std::string("写真ﾃｽﾄ𠮷a") + "\xE3\x81" + "b\xFF" + "日本";
  // Runs up to and including the size, so an empty first and an empty second piece are tried too.
  for (size_t cut = 0; cut <= cp932.size(); ++cut) {
    std::string out;
    const size_t used = AppendDecodedCp932Piece(out, cp932.substr(0, cut));
    AppendDecodedCp932(out, cp932.substr(used));
    EXPECT_EQ(out, DecodeCp932(cp932)) << cut;
  }
  for (size_t cut = 0; cut <= utf8.size(); ++cut) {
    const size_t used = CompleteUtf8Prefix(utf8.substr(0, cut));
    std::string out;
    AppendDecoded(TextEncoding::Utf8, out, utf8.substr(0, used));
    AppendDecoded(TextEncoding::Utf8, out, utf8.substr(used));
    EXPECT_EQ(out, ToValidUtf8(utf8)) << cut;
  }
}

}  // namespace
}  // namespace rp
