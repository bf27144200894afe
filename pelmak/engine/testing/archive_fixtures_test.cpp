/*
 * Checks the fixture writers by reading their archives back: one shared list of entries goes
 * through the ZIP, LZH and RAR writers, and the names libarchive reports must match it in order.
 * The list stays in UTF-8, and InCp932 converts a copy for the formats that store code page 932,
 * so a match also covers the decoding on the way back. Two more tests look at the raw bytes of a
 * ZIP instead.
 */
#include "pelmak/engine/testing/archive_fixtures.h"

#include <gtest/gtest.h>

#include "common/cp932.h"

namespace pelmak::testing {
namespace {

// Names in UTF-8; the writers get them in the charset their format keeps.
const std::vector<FixtureEntry> kEntries = {
    {"docs", true, ""},
    {"docs/a.txt", false, "hello"},
    {"empty.txt", false, ""},
    {"写真", true, ""},
    {"写真/海の日.jpg", false, std::string(3000, 'x')},
};

// Takes the list by value, so kEntries keeps the UTF-8 names that ExpectedNames compares with.
std::vector<FixtureEntry> InCp932(std::vector<FixtureEntry> entries) {
  for (FixtureEntry& e : entries) e.name = rp::EncodeCp932(e.name);
  return entries;
}

std::vector<std::string> ExpectedNames(const std::vector<FixtureEntry>& entries) {
  std::vector<std::string> names;
  for (const FixtureEntry& e : entries) names.push_back(e.folder ? e.name + "/" : e.name);
  return names;
}

TEST(ArchiveFixtures, LibarchiveListsExactlyTheEntriesWritten) {
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"ZIP, raw names", ZipArchive(InCp932(kEntries), ZipNames::Raw)},
      {"ZIP, UTF-8 flag", ZipArchive(kEntries, ZipNames::Utf8Flag)},
      {"LZH level 0", LzhArchive(InCp932(kEntries), 0)},
      {"LZH level 1", LzhArchive(InCp932(kEntries), 1)},
      {"LZH level 2", LzhArchive(InCp932(kEntries), 2)},
      {"RAR 4", Rar4Archive(InCp932(kEntries))},
      {"RAR 5", Rar5Archive(kEntries)},
  };
  for (const auto& c : cases) {
    std::vector<std::string> names;
    EXPECT_TRUE(ListWithLibarchive(c.bytes, names)) << c.what;
    EXPECT_EQ(names, ExpectedNames(kEntries)) << c.what;
  }
}

TEST(ArchiveFixtures, ZipNamesCarryTheUtf8FlagOnlyWhenAskedTo) {
  // General purpose flags of the first local header; bit 11 is the UTF-8 flag.
  auto flags = [](const std::string& zip) {
    // The field is little-endian, so byte 7 is the high half and 0x800 appears there as 0x08. The
    // casts keep a byte of 0x80 or more from sign-extending into the other bits.
    return static_cast<unsigned char>(zip[7]) << 8 | static_cast<unsigned char>(zip[6]);
  };
  const std::vector<FixtureEntry> one = {{"写真/海の日.jpg", false, "x"}};
  EXPECT_EQ(flags(ZipArchive(InCp932(one), ZipNames::Raw)) & 0x800, 0);
  EXPECT_NE(flags(ZipArchive(one, ZipNames::Utf8Flag)) & 0x800, 0);
}

TEST(ArchiveFixtures, EmptyZipIsTheEndRecordAlone) {
  std::string zip = ZipArchive({});
  ASSERT_EQ(zip.size(), 22u);
  EXPECT_EQ(zip.substr(0, 4), std::string("PK\x05\x06", 4));
}

TEST(ArchiveFixtures, NumberedEntriesListInFull) {
  std::vector<FixtureEntry> entries = NumberedEntries(1000);
  std::vector<std::string> names;
  ASSERT_TRUE(ListWithLibarchive(Rar5Archive(entries), names));
  EXPECT_EQ(names, ExpectedNames(entries));
  // names still holds the RAR 5 listing here, so the comparison below also needs
  // ListWithLibarchive to replace what the vector held.
  ASSERT_TRUE(ListWithLibarchive(LzhArchive(entries, 2), names));
  EXPECT_EQ(names, ExpectedNames(entries));
}

}  // namespace
}  // namespace pelmak::testing
