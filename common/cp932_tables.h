// The lookup tables of the code page 932 codec, and how they are made from ICU and the best-fit table.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace rp::cp932 {

constexpr char16_t kReplacement = 0xFFFD;

inline bool IsLeadByte(unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

struct Tables {
  // Decoding: single bytes, and for each lead byte the 256 possible next bytes.
  // A pair entry of 0 means the lead byte is undecodable on its own and the
  // next byte starts a new character (ICU does the same).
  std::array<char16_t, 256> single{};
  std::vector<char16_t> pair = std::vector<char16_t>(256 * 256, 0);
  // Encoding: every BMP code point to one byte (< 0x100) or two bytes
  // (lead << 8 | trail); kNoMapping where the code page has none.
  static constexpr uint16_t kNoMapping = 0xFFFF;
  std::vector<uint16_t> encode = std::vector<uint16_t>(0x10000, kNoMapping);
};

// The Windows conversion: ICU's windows-31j decoding, and for encoding its
// round-trip mappings only; then the best-fit table (cp932_bestfit.tsv: lines
// "U+XXXX<TAB>hex bytes", "#" comments), then the JIS forms Linux input
// methods give. Everything else has no mapping. Throws when ICU has no such
// converter or a line of the table is malformed.
void BuildTables(Tables& t, std::string_view bestfit_tsv);

// The parts, in that order.
void BuildFromIcu(Tables& t);
void AddBestFit(Tables& t, std::string_view bestfit_tsv);
void AddJisForms(Tables& t);

}  // namespace rp::cp932
