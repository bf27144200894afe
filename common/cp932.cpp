// Table-driven code page 932 codec; the tables are taken from ICU once, so the
// mapping is ICU's while the per-byte work is a lookup.
#include "cp932.h"

#include <unicode/ucnv.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace rp {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool IsLeadByte(unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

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

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

std::unique_ptr<UConverter, ConverterCloser> OpenConverter() {
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> conv(ucnv_open("windows-31j", &err));
  if (U_FAILURE(err) || !conv) throw std::runtime_error("ICU converter windows-31j is not available");
  return conv;
}

void BuildDecodeTables(Tables& t) {
  auto conv = OpenConverter();
  // ICU's table swaps a few C0 controls (IBM heritage); the Windows code page
  // and every text file users have keep 0x00-0x7F as ASCII.
  for (unsigned b = 0; b < 0x80; ++b) t.single[b] = static_cast<char16_t>(b);
  for (unsigned b = 0x80; b < 0x100; ++b) {
    if (IsLeadByte(b)) {
      t.single[b] = kReplacement;  // a lead byte with nothing after it
      continue;
    }
    const char in = static_cast<char>(b);
    UChar out[4];
    UErrorCode err = U_ZERO_ERROR;
    ucnv_reset(conv.get());
    int32_t n = ucnv_toUChars(conv.get(), out, 4, &in, 1, &err);
    // ICU substitutes U+001A for bytes it cannot decode.
    t.single[b] = (U_FAILURE(err) || n != 1 || out[0] == 0x1A) ? kReplacement : static_cast<char16_t>(out[0]);
  }
  for (unsigned lead = 0x81; lead < 0x100; ++lead) {
    if (!IsLeadByte(lead)) continue;
    for (unsigned trail = 0; trail < 0x100; ++trail) {
      const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      UChar out[4];
      int32_t offsets[4];
      UChar* target = out;
      const char* source = in;
      UErrorCode err = U_ZERO_ERROR;
      ucnv_reset(conv.get());
      ucnv_toUnicode(conv.get(), &target, out + 4, &source, in + 2, offsets, true, &err);
      const auto n = target - out;
      char16_t& entry = t.pair[lead * 256 + trail];
      if (U_SUCCESS(err) && n == 1 && offsets[0] == 0) {
        entry = (out[0] == 0x1A) ? kReplacement : static_cast<char16_t>(out[0]);
      } else {
        entry = 0;  // lead undecodable alone; the trail is read again
      }
    }
  }
}

void BuildEncodeTable(Tables& t) {
  auto conv = OpenConverter();
  UErrorCode err = U_ZERO_ERROR;
  ucnv_setFallback(conv.get(), true);
  ucnv_setFromUCallBack(conv.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  for (uint32_t cp = 0x80; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const UChar in = static_cast<UChar>(cp);
    char out[8];
    err = U_ZERO_ERROR;
    ucnv_reset(conv.get());
    int32_t n = ucnv_fromUChars(conv.get(), out, sizeof out, &in, 1, &err);
    if (U_FAILURE(err) || n < 1 || n > 2) continue;
    const auto b0 = static_cast<unsigned char>(out[0]);
    if (n == 1) {
      t.encode[cp] = b0;
    } else {
      t.encode[cp] = static_cast<uint16_t>(b0 << 8 | static_cast<unsigned char>(out[1]));
    }
  }
  for (uint32_t cp = 0; cp < 0x80; ++cp) t.encode[cp] = static_cast<uint16_t>(cp);
  // Windows writes these Latin-1 signs as their full-width forms; ICU has no
  // fallback for them.
  t.encode[0x00A2] = 0x8191;  // ¢
  t.encode[0x00A3] = 0x8192;  // £
  t.encode[0x00AC] = 0x81CA;  // ¬
}

const Tables& GetTables() {
  static std::once_flag once;
  static Tables* tables = nullptr;
  std::call_once(once, [] {
    auto* t = new Tables;
    BuildDecodeTables(*t);
    BuildEncodeTable(*t);
    tables = t;
  });
  return *tables;
}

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

}  // namespace

void AppendDecodedCp932(std::string& out, std::string_view bytes) {
  const Tables& t = GetTables();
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
      const char16_t c = t.pair[b * 256 + p[1]];
      if (c != 0) {
        AppendUtf8(out, c);
        p += 2;
        continue;
      }
      AppendUtf8(out, kReplacement);
      ++p;
      continue;
    }
    AppendUtf8(out, t.single[b]);
    ++p;
  }
}

std::string DecodeCp932(std::string_view bytes) {
  std::string out;
  AppendDecodedCp932(out, bytes);
  return out;
}

void AppendEncodedCp932(std::string& out, std::string_view utf8) {
  const Tables& t = GetTables();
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
    if (ok && ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))) {
      ok = false;
    }
    if (!ok) {
      out.push_back('?');
      ++p;
      continue;
    }
    p += len;
    const uint16_t e = cp < 0x10000 ? t.encode[cp] : Tables::kNoMapping;
    if (e == Tables::kNoMapping) {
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

}  // namespace rp
