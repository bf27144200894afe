// Builds the code page 932 tables from ICU's windows-31j converter. Run at
// build time by the table generator, and by the tests that hold the tables to ICU.
#include "common/cp932_tables.h"

#include <unicode/ucnv.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace rp::cp932 {
namespace {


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

// ICU's round-trip mappings alone: its fallbacks (俠 U+4FE0 as 侠, ‾ as "~",
// ¦ as 0xFA55) are not what Windows writes. A code counts only where it also
// decodes back to the same character.
void BuildEncodeTable(Tables& t) {
  auto conv = OpenConverter();
  UErrorCode err = U_ZERO_ERROR;
  ucnv_setFallback(conv.get(), false);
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
    const auto b1 = static_cast<unsigned char>(out[1]);
    const char16_t back = n == 1 ? t.single[b0] : IsLeadByte(b0) ? t.pair[b0 * 256 + b1] : 0;
    if (back != cp) continue;
    t.encode[cp] = n == 1 ? b0 : static_cast<uint16_t>(b0 << 8 | b1);
  }
  for (uint32_t cp = 0; cp < 0x80; ++cp) t.encode[cp] = static_cast<uint16_t>(cp);
}

}  // namespace

void BuildFromIcu(Tables& t) {
  BuildDecodeTables(t);
  BuildEncodeTable(t);
}

void AddBestFit(Tables& t, std::string_view tsv) {
  size_t line_number = 0;
  while (!tsv.empty()) {
    const size_t end = tsv.find('\n');
    std::string line(tsv.substr(0, end));
    tsv.remove_prefix(end == std::string_view::npos ? tsv.size() : end + 1);
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    bool ok = tab != std::string::npos && line.rfind("U+", 0) == 0;
    unsigned long cp = 0, code = 0;
    size_t digits = 0;
    if (ok) {
      char* end_of = nullptr;
      cp = std::strtoul(line.c_str() + 2, &end_of, 16);
      ok = end_of == line.c_str() + tab && cp >= 0x80 && cp < 0x10000;
      digits = line.size() - tab - 1;
      code = std::strtoul(line.c_str() + tab + 1, &end_of, 16);
      ok = ok && end_of == line.c_str() + line.size() && (digits == 4 || (digits == 2 && !IsLeadByte(code)));
    }
    if (!ok) throw std::runtime_error("best-fit table line " + std::to_string(line_number) + ": " + line);
    t.encode[cp] = static_cast<uint16_t>(code);
    // A single byte that ICU leaves undecodable is that character both ways.
    if (digits == 2 && code >= 0x80) t.single[code] = static_cast<char16_t>(cp);
  }
}

void AddJisForms(Tables& t) {
  t.encode[0x301C] = 0x8160;  // 〜 as ～
  t.encode[0x2016] = 0x8161;  // ‖ as ∥
  t.encode[0x2212] = 0x817C;  // − as －
  t.encode[0x2014] = 0x815C;  // — as ―
}

void BuildTables(Tables& t, std::string_view bestfit_tsv) {
  BuildFromIcu(t);
  AddBestFit(t, bestfit_tsv);
  AddJisForms(t);
}

}  // namespace rp::cp932
