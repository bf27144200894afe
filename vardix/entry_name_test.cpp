#include "vardix/entry_name.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace vardix
