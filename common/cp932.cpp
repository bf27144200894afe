// Table-driven code page 932 codec. The tables are ICU's windows-31j mapping,
// generated at build time, so the per-byte work is a lookup and nothing is
// built at start-up.
#include "common/cp932.h"

#include <cstdint>

#include "common/cp932_tables.h"
#include "common/text.h"

namespace rp {
namespace {

using cp932::IsLeadByte;
using cp932::kReplacement;

#include "cp932_tables.inc"

static_assert(sizeof(kPairRows) / sizeof(kPairRows[0]) == 60 * 256);

// Row of a lead byte in kPairRows: 0x81-0x9F, then 0xE0-0xFC.
constexpr unsigned PairRow(unsigned lead) { return lead < 0xA0 ? lead - 0x81 : lead - 0xE0 + 31; }

constexpr uint16_t kNoMapping = cp932::Tables::kNoMapping;

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes `bytes` into `out`; with `keep_last_lead`, a lead byte at the very
// end is left undecoded (its trail byte may begin the next piece). Returns the
// bytes decoded.
template <bool keep_last_lead>
size_t Decode(std::string& out, std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  out.reserve(out.size() + bytes.size() + bytes.size() / 2);
  while (p < end) {
    // Runs of ASCII are the bulk of a list file: copy them as they stand.
    const auto* run = p;
    while (p < end && *p < 0x80) ++p;
    if (p != run) out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
    if (p == end) break;
    const unsigned b = *p;
    if (IsLeadByte(b) && p + 1 < end) {
      const char16_t c = kPairRows[PairRow(b) * 256 + p[1]];
      if (c != 0) {
        AppendUtf8(out, c);
        p += 2;
        continue;
      }
      AppendUtf8(out, kReplacement);
      ++p;
      continue;
    }
    if (keep_last_lead && IsLeadByte(b)) break;
    AppendUtf8(out, kSingle[b]);
    ++p;
  }
  return static_cast<size_t>(p - reinterpret_cast<const unsigned char*>(bytes.data()));
}

}  // namespace

void AppendDecodedCp932(std::string& out, std::string_view bytes) { Decode<false>(out, bytes); }

size_t AppendDecodedCp932Piece(std::string& out, std::string_view bytes) { return Decode<true>(out, bytes); }

bool IsMappedCp932Pair(unsigned char lead, unsigned char trail) {
  return IsLeadByte(lead) && kPairRows[PairRow(lead) * 256 + trail] != 0;
}

std::string DecodeCp932(std::string_view bytes) {
  std::string out;
  AppendDecodedCp932(out, bytes);
  return out;
}

void AppendEncodedCp932(std::string& out, std::string_view utf8) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* end = p + utf8.size();
  out.reserve(out.size() + utf8.size());
  while (p < end) {
    const auto* run = p;
    while (p < end && *p < 0x80) ++p;
    if (p != run) out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
    if (p == end) break;
    // Decode one UTF-8 sequence; anything malformed is one "?" per byte.
    char32_t cp = 0;
    int len = 0;
    const unsigned b = *p;
    if (b >= 0xC2 && b <= 0xDF) {
      cp = b & 0x1F;
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      cp = b & 0x0F;
      len = 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
      cp = b & 0x07;
      len = 4;
    }
    bool ok = len > 0 && end - p >= len;
    for (int i = 1; ok && i < len; ++i) {
      if ((p[i] & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (ok && ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
               (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))) {
      ok = false;
    }
    if (!ok) {
      out.push_back('?');
      ++p;
      continue;
    }
    p += len;
    const uint16_t e = cp < 0x10000 ? kEncode[cp] : kNoMapping;
    if (e == kNoMapping) {
      out.push_back('?');
    } else if (e < 0x100) {
      out.push_back(static_cast<char>(e));
    } else {
      out.push_back(static_cast<char>(e >> 8));
      out.push_back(static_cast<char>(e & 0xFF));
    }
  }
}

std::string EncodeCp932(std::string_view utf8) {
  std::string out;
  AppendEncodedCp932(out, utf8);
  return out;
}

bool IsCleanCp932(std::string_view bytes) {
  return bytes.find('\0') == std::string_view::npos && EncodeCp932(DecodeCp932(bytes)) == bytes;
}

std::string DecodeStoredText(std::string_view bytes) {
  if (!IsCleanCp932(bytes) && IsValidUtf8(bytes)) return std::string(bytes);
  return DecodeCp932(bytes);
}

}  // namespace rp
