#include "vardix/engine/entry_name.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "common/cp932.h"

namespace vardix {
namespace {

struct CutCase {
  std::string line;
  CutStatus status;
  std::string name;
};

TEST(CutEntryName, ByCharactersOfTheLine) {
  const CutCase cases[] = {
      {":     512Byte  *  readme.txt", CutStatus::Name, "readme"},
      {":      1.50KB  *  photo.jpeg", CutStatus::Name, "photo.jpeg"},
      {":      1.50KB  *  report.final.txt", CutStatus::Name, "report.final"},
      {": フォルダ    3file     12.34MB  *  docs", CutStatus::Name, "docs"},
      {":      1.50KB  *  写真.jpg", CutStatus::Name, "写真"},
      {":  *  資料.ドキュ", CutStatus::Name, "資料"},          // the extension is three characters, nine bytes
      {":  *  資料ドキュ", CutStatus::Name, "資料ドキュ"},
      {":,      1.50KB,  *  ,memo.txt,", CutStatus::Name, ",memo.txt,"},  // CSV: separators kept, nothing cut
      {":  *  a\nb.txt", CutStatus::Name, "a\nb"},              // a lone LF is a character of the name
      {":  *ア イ", CutStatus::Name, "イ"},                      // two characters after the marker, not two bytes
      {":a*b*c  d", CutStatus::Name, "c  d"},                   // the first "*" counts
      {":abc*", CutStatus::Name, "bc*"},                        // ends in "*": the line without two characters
      {":*", CutStatus::Name, ""},
      {":   1Byte  *  ", CutStatus::Name, ""},
      {":x*  .txt", CutStatus::Name, ""},
      {":  no marker", CutStatus::NoMarker, ""},
      {":", CutStatus::NoMarker, ""},
      {":a*b", CutStatus::NegativeLength, ""},                  // the first "*" is second to last
      {":写*真", CutStatus::NegativeLength, ""},
      {":x*.txt", CutStatus::NegativeLength, ""},               // the cut of four needs more than the name
  };
  for (const CutCase& c : cases) {
    const EntryName got = CutEntryName(c.line);
    EXPECT_EQ(got.status, c.status) << c.line;
    if (c.status == CutStatus::Name) {
      EXPECT_EQ(got.name, c.name) << c.line;
    }
  }
}

TEST(NameFollowsFromTail, OnlyWhereTheCutLooksNoFurtherBackThanTheMarker) {
  const std::pair<std::string, bool> cases[] = {
      {":     512Byte  *  readme.txt", true},
      {": フォルダ    3file     12.34MB  *  docs", true},
      {":,      1.50KB,  *  ,memo.txt,", true},
      {":x*  .txt", true},     // the dot is after the marker
      {":x.t*xt", false},      // the place of an extension lies before the marker
      {":a*b", false},         // the fourth character from the end is before it
      {":abc*", false},        // ends in "*": the whole line counts
      {":  no marker", false},
  };
  for (const auto& [line, follows] : cases) EXPECT_EQ(NameFollowsFromTail(line), follows) << line;
}

// The raw-byte shortcuts of the comparison rest on this: "*" and ":" never
// join a lead byte, and decode from no byte pair.
TEST(NameFollowsFromTail, MarkerBytesStandAloneInCodePage932) {
  for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
    for (char c : {'*', ':', '\r'}) {
      const std::string pair{static_cast<char>(lead), c};
      EXPECT_EQ(rp::DecodeCp932(pair), rp::DecodeCp932(pair.substr(0, 1)) + c) << lead;
    }
    for (unsigned trail = 0x40; trail <= 0xFF; ++trail) {
      const std::string decoded = rp::DecodeCp932(std::string{static_cast<char>(lead), static_cast<char>(trail)});
      EXPECT_EQ(decoded.find_first_of("*:\r"), std::string::npos) << lead << " " << trail;
    }
  }
}

}  // namespace
}  // namespace vardix
