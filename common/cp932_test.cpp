#include "common/cp932.h"

#include "common/cp932_tables.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>

namespace rp {
namespace {

std::string Utf8Of(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

struct Case {
  std::string utf8;
  std::string cp932;
};

TEST(Cp932, KnownSequencesBothWays) {
  const Case cases[] = {
      {"フォルダ", "\x83\x74\x83\x48\x83\x8B\x83\x5F"},
      {"表", "\x95\x5C"},
      {"ﾃｷｽﾄﾌｧｲﾙ", "\xC3\xB7\xBD\xC4\xCC\xA7\xB2\xD9"},
      {"abc\\~", "abc\\~"},
      {"★☆", "\x81\x9A\x81\x99"},
      {"\xE3\x80\x80", "\x81\x40"},  // ideographic space
      {"：", "\x81\x46"},
      {"①ⅰ", "\x87\x40\xFA\x40"},  // NEC and IBM extensions
      {std::string("\x00\x1A\x1C\x7F", 4), std::string("\x00\x1A\x1C\x7F", 4)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeCp932(c.utf8), c.cp932) << c.utf8;
    EXPECT_EQ(DecodeCp932(c.cp932), c.utf8) << c.utf8;
  }
}

TEST(Cp932, TrailByte5CIsNeverABackslash) {
  const std::string bytes = "C:\\\x95\x5C\\\x83\x5C";  // C:\表\ソ
  EXPECT_EQ(DecodeCp932(bytes), "C:\\表\\ソ");
}

TEST(Cp932, UnrepresentableCharactersBecomeOneQuestionMarkEach) {
  EXPECT_EQ(EncodeCp932("a😀b"), "a?b");
  EXPECT_EQ(EncodeCp932("‾한"), "??");
  EXPECT_EQ(EncodeCp932("x\xFFy"), "x?y");  // invalid UTF-8 byte
}

TEST(Cp932, JisFormsAreWrittenAsTheirWindowsCounterparts) {
  const Case cases[] = {
      {"〜", "\x81\x60"}, {"‖", "\x81\x61"}, {"−", "\x81\x7C"}, {"—", "\x81\x5C"},
      {"¢", "\x81\x91"},  {"£", "\x81\x92"}, {"¬", "\x81\xCA"},
      {"～", "\x81\x60"},  // the Windows form itself
  };
  for (const Case& c : cases) EXPECT_EQ(EncodeCp932(c.utf8), c.cp932) << c.utf8;
}

TEST(Cp932, UndecodableBytesBecomeReplacementCharacters) {
  const Case cases[] = {
      {"\xEF\xBF\xBD", "\x85\x40"},                // a pair with no character
      {"\xEF\xBF\xBD", "\x83"},                    // lead byte at the end
      {"\xEF\xBF\xBD\nA", "\x83\nA"},                 // invalid trail read again
      {"\xEF\xBF\xBD\n", "\x83\n"},
      {"a\xEF\xBF\xBD b", "a\x81 b"},           // no trail byte: the next byte is read again
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeCp932(c.cp932), c.utf8);
  EXPECT_EQ(DecodeCp932("\x83\x0A"), "\xEF\xBF\xBD\n");
}

// Every double-byte pair decodes as ICU's windows-31j does, apart from the
// substitution character, which is U+FFFD here.
TEST(Cp932, DecodingAgreesWithIcu) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter* conv = ucnv_open("windows-31j", &err);
  ASSERT_TRUE(U_SUCCESS(err));
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    for (int i = 0; i < 40; ++i) {
      unsigned b = rng() % 256;
      if (b < 0x80 && b != '\r' && b != '\n') b = 'a' + b % 26;  // keep away from ICU's control swap
      if (b == 0x80 || b == 0xA0 || b >= 0xFD) b = 0x81;  // single bytes ICU lacks; tested on their own
      bytes += static_cast<char>(b);
    }
    std::u16string u(bytes.size() * 2 + 4, u'\0');
    err = U_ZERO_ERROR;
    ucnv_reset(conv);
    int32_t n = ucnv_toUChars(conv, reinterpret_cast<UChar*>(u.data()), static_cast<int32_t>(u.size()),
                              bytes.data(), static_cast<int32_t>(bytes.size()), &err);
    ASSERT_TRUE(U_SUCCESS(err));
    u.resize(static_cast<size_t>(n));
    for (char16_t& c : u)
      if (c == 0x1A) c = 0xFFFD;
    std::string expected;
    for (char16_t c : u) expected += Utf8Of(c);
    ASSERT_EQ(DecodeCp932(bytes), expected) << "round " << round;
  }
  ucnv_close(conv);
}

TEST(Cp932, EveryDecodedPairEncodesBackToItself) {
  int checked = 0;
  for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
      const std::string bytes{static_cast<char>(lead), static_cast<char>(trail)};
      const std::string text = DecodeCp932(bytes);
      if (text.find("\xEF\xBF\xBD") != std::string::npos || text.size() < 2) continue;
      const std::string back = EncodeCp932(text);
      // Duplicated codes (NEC/IBM rows) encode to the one Windows prefers.
      ASSERT_EQ(DecodeCp932(back), text) << std::hex << lead << " " << trail;
      ++checked;
    }
  }
  EXPECT_GT(checked, 7000);
}

std::string ReadBestFitTable() {
  std::ifstream in(RP_CP932_BESTFIT_TSV, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string BytesOf(uint16_t e) {
  return e == cp932::Tables::kNoMapping ? "?"
         : e < 0x100                    ? std::string(1, char(e))
                                        : std::string{char(e >> 8), char(e & 0xFF)};
}

// The tables compiled into the programs are the ones ICU and the best-fit
// table give today.
TEST(Cp932, CompiledTablesAreTheBuiltTables) {
  cp932::Tables t;
  cp932::BuildTables(t, ReadBestFitTable());
  for (unsigned b = 0; b < 256; ++b) {
    if (cp932::IsLeadByte(b)) {
      for (unsigned trail = 0; trail < 256; ++trail) {
        const char16_t c = t.pair[b * 256 + trail];
        if (c == 0) continue;
        ASSERT_EQ(DecodeCp932(std::string{char(b), char(trail)}), Utf8Of(c)) << b << " " << trail;
      }
    } else {
      ASSERT_EQ(DecodeCp932(std::string(1, char(b))), Utf8Of(t.single[b])) << b;
    }
  }
  for (char32_t c = 1; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    ASSERT_EQ(EncodeCp932(Utf8Of(c)), BytesOf(t.encode[c])) << std::hex << unsigned(c);
  }
}

// Every character of the Basic Multilingual Plane is written as Windows
// writes it: ICU's round-trip code (one that decodes back to the same
// character), else the best-fit table's, else the JIS form's counterpart,
// else "?". ICU's other fallbacks never.
TEST(Cp932, EveryBmpCharacterIsWrittenByTheRule) {
  std::map<char32_t, std::string> best_fit;
  std::istringstream table(ReadBestFitTable());
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line.substr(2));
    unsigned cp = 0;
    std::string hex;
    fields >> std::hex >> cp >> hex;
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    best_fit[cp] = bytes;
  }
  ASSERT_EQ(best_fit.size(), 90u);
  const std::map<char32_t, std::string> jis = {
      {0x301C, "\x81\x60"}, {0x2016, "\x81\x61"}, {0x2212, "\x81\x7C"}, {0x2014, "\x81\x5C"}};

  UErrorCode err = U_ZERO_ERROR;
  UConverter* conv = ucnv_open("windows-31j", &err);
  ASSERT_TRUE(U_SUCCESS(err));
  ucnv_setFallback(conv, false);
  ucnv_setFromUCallBack(conv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  int round_trip = 0, fitted = 0;
  for (char32_t c = 0x80; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const UChar u = static_cast<UChar>(c);
    char out[8];
    err = U_ZERO_ERROR;
    ucnv_reset(conv);
    const int32_t n = ucnv_fromUChars(conv, out, sizeof out, &u, 1, &err);
    std::string expected;
    if (U_SUCCESS(err) && n > 0) {
      UChar back[4];
      UErrorCode back_err = U_ZERO_ERROR;
      ucnv_reset(conv);
      const int32_t m = ucnv_toUChars(conv, back, 4, out, n, &back_err);
      if (U_SUCCESS(back_err) && m == 1 && back[0] == u) expected.assign(out, static_cast<size_t>(n));
    }
    if (!expected.empty()) {
      ++round_trip;
      // Where both tables hold a character (游 U+6E38) they must agree.
      if (auto f = best_fit.find(c); f != best_fit.end()) {
        EXPECT_EQ(f->second, expected) << std::hex << unsigned(c);
        ++fitted;
      }
    } else if (auto f = best_fit.find(c); f != best_fit.end()) {
      expected = f->second;
      ++fitted;
    } else if (auto j = jis.find(c); j != jis.end()) {
      expected = j->second;
    } else {
      expected = "?";
    }
    ASSERT_EQ(EncodeCp932(Utf8Of(c)), expected) << std::hex << unsigned(c);
  }
  ucnv_close(conv);
  EXPECT_EQ(fitted, 90) << "every line of the best-fit table is a character of the plane";
  EXPECT_GT(round_trip, 7000);
}

TEST(Cp932, WhatIcusFallbacksWouldChange) {
  const Case cases[] = {
      {"俠剝鷗頰麵", "?????"},  // variant kanji: not their common forms
      {"‾", "?"},             // not "~"
      {"¦", "|"},             // not 0xFA55
      {"é©µ", "ec\x83\xCA"},  // best-fit look-alikes
      {"¥", "\x5C"},
      {"ⅰ¬", "\xFA\x40\x81\xCA"},  // round-trip codes stay
  };
  for (const Case& c : cases) EXPECT_EQ(EncodeCp932(c.utf8), c.cp932) << c.utf8;
}

// Five single bytes that ICU cannot decode are characters both ways.
TEST(Cp932, SingleBytesOfTheBestFitTableDecodeBack) {
  const Case cases[] = {
      {"\xC2\x80", "\x80"},
      {"\xEF\xA3\xB0", "\xA0"},
      {"\xEF\xA3\xB1", "\xFD"},
      {"\xEF\xA3\xB2", "\xFE"},
      {"\xEF\xA3\xB3", "\xFF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeCp932(c.cp932), c.utf8);
    EXPECT_EQ(EncodeCp932(c.utf8), c.cp932);
  }
}

TEST(Cp932, AppendKeepsWhatIsThere) {
  std::string out = "x";
  AppendEncodedCp932(out, "表");
  AppendDecodedCp932(out, "\x95\x5C");
  EXPECT_EQ(out, "x\x95\x5C表");
}

}  // namespace
}  // namespace rp
