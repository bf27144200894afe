#include "common/cp932.h"

#include "common/cp932_tables.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <random>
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
  EXPECT_EQ(EncodeCp932("é한"), "??");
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
      {"\xEF\xBF\xBD", "\x80"},                    // no character
      {"\xEF\xBF\xBD", "\x83"},                    // lead byte at the end
      {"\xEF\xBF\xBD\nA", "\x83\nA"},                 // invalid trail read again
      {"\xEF\xBF\xBD\n", "\x83\n"},
      {"a\xEF\xBF\xBD" "b", "a\xA0" "b"},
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

// The tables compiled into the programs are the ones ICU gives today.
TEST(Cp932, CompiledTablesAreIcusMapping) {
  cp932::Tables t;
  cp932::BuildFromIcu(t);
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
    const uint16_t e = t.encode[c];
    std::string want = e == cp932::Tables::kNoMapping ? "?"
                       : e < 0x100                   ? std::string(1, char(e))
                                                     : std::string{char(e >> 8), char(e & 0xFF)};
    ASSERT_EQ(EncodeCp932(Utf8Of(c)), want) << std::hex << unsigned(c);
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
