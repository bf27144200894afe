#include "pelmak/engine/archive_count.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <cstdlib>
#include <ctime>
#include <future>
#include <thread>

#include "common/cp932.h"
#include "common/testing/temp_tree.h"
#include "pelmak/engine/testing/archive_fixtures.h"

namespace pelmak {

void PrintTo(const ArchiveResult& r, std::ostream* os) {
  *os << "{" << ArchiveKindText(r.kind) << (r.counted ? " counted " + std::to_string(r.count) : " not counted") << "}";
}

namespace {

using testing::FixtureEntry;

constexpr ArchiveResult kNone{};
ArchiveResult Counted(ArchiveKind kind, int64_t n) { return {kind, true, n}; }
ArchiveResult NotCounted(ArchiveKind kind) { return {kind, false, 0}; }

class Folder {
 public:
  Folder() : fd_(::open(tree_.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~Folder() { ::close(fd_); }
  rp::testing::TempTree& tree() { return tree_; }
  ArchiveResult ResultOf(const std::string& name) { return ArchiveResultOf(fd_, name, name); }

 private:
  rp::testing::TempTree tree_;
  int fd_;
};

const std::vector<FixtureEntry> kThree = {
    {"docs", true, ""}, {"docs/a.txt", false, "hello"}, {"b.txt", false, std::string(5000, 'b')}};

std::vector<FixtureEntry> JapaneseNames() {
  return {{rp::EncodeCp932("写真"), true, ""},
          {rp::EncodeCp932("写真/海の日.jpg"), false, "x"},
          {rp::EncodeCp932("〜メモ〜.txt"), false, "y"},
          {"plain.txt", false, "z"}};
}

struct FileCase {
  const char* name;
  std::string bytes;
  ArchiveResult want;
};

// Writes every file into one folder, then asks for each one's result.
void ExpectResults(const std::vector<FileCase>& cases, const std::string& context = "") {
  Folder folder;
  for (const FileCase& c : cases) folder.tree().File(c.name, c.bytes);
  for (const FileCase& c : cases) EXPECT_EQ(folder.ResultOf(c.name), c.want) << c.name << context;
}

// Returns the archive with one byte changed at `offset` from its end (negative) or start.
std::string Flipped(std::string bytes, long offset) {
  size_t at = offset < 0 ? bytes.size() + offset : static_cast<size_t>(offset);
  bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
  return bytes;
}

TEST(ArchiveResultOf, CountsEveryHeaderTheReaderOfTheKindLists) {
  const std::string zip = testing::ZipArchive(kThree);
  const std::string rar4 = testing::Rar4Archive(kThree);
  ExpectResults({
      {"a.LZH", testing::LzhArchive(kThree, 2), Counted(ArchiveKind::Lzh, 3)},
      {"level0.lzh", testing::LzhArchive(kThree, 0), Counted(ArchiveKind::Lzh, 3)},
      {"level1.lzh", testing::LzhArchive(kThree, 1), Counted(ArchiveKind::Lzh, 3)},
      {"b.Zip", zip, Counted(ArchiveKind::Zip, 3)},
      {"c.rAr", rar4, Counted(ArchiveKind::Rar, 3)},
      {"five.rar", testing::Rar5Archive(kThree), Counted(ArchiveKind::Rar, 3)},
      // A service block (WinRAR keeps an archive's comment in one) is no entry.
      {"comment4.rar", testing::Rar4Archive({kThree[0], {"CMT", false, "a comment", true}}),
       Counted(ArchiveKind::Rar, 1)},
      {"comment5.rar", testing::Rar5Archive({kThree[0], {"CMT", false, "a comment", true}}),
       Counted(ArchiveKind::Rar, 1)},
      {"empty.zip", testing::ZipArchive({}), Counted(ArchiveKind::Zip, 0)},
      {"folders.zip", testing::ZipArchive({{"a", true, ""}, {"a/b", true, ""}, {"a/b/c", true, ""}}),
       Counted(ArchiveKind::Zip, 3)},
      {"empty.lzh", std::string(1, '\0'), NotCounted(ArchiveKind::Lzh)},
      {"zero.zip", "", NotCounted(ArchiveKind::Zip)},
      {"x.lzh", "this is no archive\r\n", NotCounted(ArchiveKind::Lzh)},
      // Only the reader of the kind the name says is asked.
      {"zip-named.lzh", zip, NotCounted(ArchiveKind::Lzh)},
      {"rar-named.zip", rar4, NotCounted(ArchiveKind::Zip)},
      {"lzh-named.rar", testing::LzhArchive(kThree, 1), NotCounted(ArchiveKind::Rar)},
      // Damaged: a central directory cut off, a header checksum or CRC wrong,
      // an archive cut inside an entry's data.
      {"cut.zip", zip.substr(0, zip.size() - 30), NotCounted(ArchiveKind::Zip)},
      {"bad-header.rar", Flipped(rar4, 7 + 13 + 3), NotCounted(ArchiveKind::Rar)},
      {"bad-sum.lzh", Flipped(testing::LzhArchive(kThree, 0), 1), NotCounted(ArchiveKind::Lzh)},
      {"bad-crc.lzh", Flipped(testing::LzhArchive(kThree, 2), 30), NotCounted(ArchiveKind::Lzh)},
      {"cut-data.rar", rar4.substr(0, rar4.size() - 100), NotCounted(ArchiveKind::Rar)},
      {"cut-data.lzh", testing::LzhArchive(kThree, 2).substr(0, 200), NotCounted(ArchiveKind::Lzh)},
      {"d.zip.bak", zip, kNone},
      {"e.txt", zip, kNone},
  });
}

// The archive without its last `n` bytes.
std::string Cut(const std::string& bytes, size_t n) { return bytes.substr(0, bytes.size() - n); }

// Patches the entry counts of a ZIP's end record (the last 22 bytes, no comment).
std::string ZipClaiming(std::string zip, uint16_t entries) {
  for (size_t at : {zip.size() - 22 + 8, zip.size() - 22 + 10}) {
    zip[at] = static_cast<char>(entries & 0xFF);
    zip[at + 1] = static_cast<char>(entries >> 8);
  }
  return zip;
}

TEST(ArchiveResultOf, AListingThatEndsShortOfTheArchiveIsNotCounted) {
  const std::vector<FixtureEntry> two(kThree.begin(), kThree.begin() + 2);
  const std::string zip = testing::ZipArchive(kThree);
  const std::string rar4 = testing::Rar4Archive(kThree);
  const std::string rar5 = testing::Rar5Archive(kThree);
  std::vector<FileCase> cases = {
      // A ZIP's end record says how many entries its central directory holds.
      {"claims-five.zip", testing::ZipEndRecord(5), NotCounted(ArchiveKind::Zip)},
      {"claims-more.zip", ZipClaiming(zip, 5), NotCounted(ArchiveKind::Zip)},
      {"claims-fewer.zip", ZipClaiming(zip, 2), NotCounted(ArchiveKind::Zip)},
      {"claims-none.zip", testing::ZipEndRecord(0), Counted(ArchiveKind::Zip, 0)},
      // An LZH archive ends with a 0 byte; without it the file was cut between two entries.
      {"no-end-0.lzh", Cut(testing::LzhArchive(kThree, 0), 1), NotCounted(ArchiveKind::Lzh)},
      {"no-end-2.lzh", Cut(testing::LzhArchive(kThree, 2), 1), NotCounted(ArchiveKind::Lzh)},
      {"two-of-three-0.lzh", Cut(testing::LzhArchive(two, 0), 1), NotCounted(ArchiveKind::Lzh)},
      {"two-of-three-1.lzh", Cut(testing::LzhArchive(two, 1), 1), NotCounted(ArchiveKind::Lzh)},
      {"two-of-three-2.lzh", Cut(testing::LzhArchive(two, 2), 1), NotCounted(ArchiveKind::Lzh)},
      // RAR 5 always ends in its end-of-archive header; RAR 4 may end without
      // its end block (WinRAR -en), but never inside a block.
      {"no-end.rar", Cut(rar5, 8), NotCounted(ArchiveKind::Rar)},
      {"no-end-block.rar", Cut(rar4, 7), Counted(ArchiveKind::Rar, 3)},
      {"cut-in-end-block.rar", Cut(rar4, 3), NotCounted(ArchiveKind::Rar)},
      {"cut-in-header.rar", rar4.substr(0, 7 + 13 + 20), NotCounted(ArchiveKind::Rar)},
      // One part of a multi-volume set is not the archive.
      {"first-part4.rar", testing::Rar4Archive(kThree, testing::RarVolume::First), NotCounted(ArchiveKind::Rar)},
      {"first-part5.rar", testing::Rar5Archive(kThree, testing::RarVolume::First), NotCounted(ArchiveKind::Rar)},
  };
  // RAR 5 cut anywhere in its main header or the first file header.
  std::vector<std::string> names;
  for (size_t length = 8; length < 60; ++length) names.push_back("rar5-cut-" + std::to_string(length) + ".rar");
  for (size_t length = 8; length < 60; ++length)
    cases.push_back({names[length - 8].c_str(), rar5.substr(0, length), NotCounted(ArchiveKind::Rar)});
  ExpectResults(cases);
}

uint64_t Le(const std::string& bytes, size_t at, int size) {
  uint64_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// The ZIP64 archive as a writer without ZIP64 leaves it: the ZIP64 records
// dropped, the end record with the low 16 bits of the count.
std::string WithoutZip64(const std::string& zip) {
  const size_t locator = zip.size() - 22 - 20;
  const size_t record = Le(zip, locator + 8, 8);
  std::string end = testing::ZipEndRecord(static_cast<uint16_t>(Le(zip, record + 32, 8) & 0xFFFF));
  for (int i = 0; i < 4; ++i) {
    end[12 + i] = static_cast<char>(Le(zip, record + 40, 8) >> (8 * i));  // directory size
    end[16 + i] = static_cast<char>(Le(zip, record + 48, 8) >> (8 * i));  // and offset
  }
  return zip.substr(0, record) + end;
}

TEST(ArchiveResultOf, ZipCountsComeFromTheCentralDirectory) {
  const std::string zip = testing::ZipArchive(kThree);
  std::string commented = zip;
  commented[commented.size() - 2] = 5;  // comment length
  commented += "notes";
  const std::string big = testing::ZipArchive(testing::NumberedEntries(70000));
  ExpectResults({
      // A self-extractor's program before the archive; a comment behind its end record.
      {"sfx.zip", "MZ" + std::string(3000, '\x90') + zip, Counted(ArchiveKind::Zip, 3)},
      {"commented.zip", commented, Counted(ArchiveKind::Zip, 3)},
      // More than 65,535 entries: the count is in the ZIP64 end record.
      {"zip64.zip", big, Counted(ArchiveKind::Zip, 70000)},
      {"no-zip64.zip", WithoutZip64(big), Counted(ArchiveKind::Zip, 70000)},
      // A damaged record in the directory, a directory that does not end in the end record.
      {"bad-record.zip", Flipped(zip, static_cast<long>(zip.rfind("PK\x01\x02"))), NotCounted(ArchiveKind::Zip)},
      {"bad-length.zip", Flipped(zip, static_cast<long>(zip.find("PK\x01\x02") + 28)), NotCounted(ArchiveKind::Zip)},
  });
}

// The headers walked here and libarchive's reader of the same kind agree on
// every archive that both read to its end.
TEST(ArchiveResultOf, CountsAgreeWithLibarchive) {
  std::vector<FixtureEntry> commented = kThree;
  commented.insert(commented.begin() + 1, {"CMT", false, "a comment", true});
  const std::vector<std::vector<FixtureEntry>> sets = {
      {}, kThree, JapaneseNames(), testing::NumberedEntries(300),
      {{"big.bin", false, std::string(70000, 'x')}, {"folder", true, ""}}};
  for (size_t i = 0; i < sets.size(); ++i) {
    std::vector<FixtureEntry> utf8 = sets[i];
    for (FixtureEntry& e : utf8) e.name = rp::DecodeCp932(e.name);
    const std::pair<const char*, std::string> archives[] = {
        {"a0.lzh", testing::LzhArchive(sets[i], 0)}, {"a1.lzh", testing::LzhArchive(sets[i], 1)},
        {"a2.lzh", testing::LzhArchive(sets[i], 2)}, {"a.zip", testing::ZipArchive(sets[i])},
        {"a4.rar", testing::Rar4Archive(sets[i])},   {"a5.rar", testing::Rar5Archive(utf8)}};
    std::vector<std::pair<const char*, std::string>> all(std::begin(archives), std::end(archives));
    // Service blocks are no entries, for either reader.
    if (i == 0)
      all.insert(all.end(), {{"c4.rar", testing::Rar4Archive(commented)}, {"c5.rar", testing::Rar5Archive(commented)}});
    Folder folder;
    for (const auto& [name, bytes] : all) {
      // An LZH of no entries is its end mark alone, which no reader takes for an archive.
      if (sets[i].empty() && std::string_view(name).ends_with(".lzh")) continue;
      std::vector<std::string> names;
      ASSERT_TRUE(testing::ListWithLibarchive(bytes, names)) << name << " of set " << i;
      folder.tree().File(name, bytes);
      const ArchiveResult result = folder.ResultOf(name);
      EXPECT_TRUE(result.counted) << name << " of set " << i;
      EXPECT_EQ(result.count, static_cast<int64_t>(names.size())) << name << " of set " << i;
    }
  }
}

TEST(ArchiveResultOf, EncryptedEntriesCountWhileTheirHeadersRead) {
  // A ZIP entry marked encrypted (flag bit 0 in its local and central headers).
  std::string zip = testing::ZipArchive({{"secret.txt", false, "data"}, {"open.txt", false, "more"}});
  for (size_t at = zip.find("PK\x03\x04"); at != std::string::npos; at = zip.find("PK\x03\x04", at + 4))
    zip[at + 6] |= 1;
  for (size_t at = zip.find("PK\x01\x02"); at != std::string::npos; at = zip.find("PK\x01\x02", at + 4))
    zip[at + 8] |= 1;
  Folder folder;
  folder.tree().File("secret.zip", zip);
  EXPECT_EQ(folder.ResultOf("secret.zip"), Counted(ArchiveKind::Zip, 2));
}

// The process's locale must not matter: cron and CI run with LC_ALL=C.
class UnderLocale : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    old_ = setlocale(LC_ALL, nullptr);
    ASSERT_NE(setlocale(LC_ALL, GetParam()), nullptr) << GetParam();
  }
  void TearDown() override { setlocale(LC_ALL, old_.c_str()); }

 private:
  std::string old_;
};

TEST_P(UnderLocale, JapaneseEntryNamesCount) {
  const std::vector<FixtureEntry> jp = JapaneseNames();
  std::vector<FixtureEntry> utf8 = jp;
  for (FixtureEntry& e : utf8) e.name = rp::DecodeCp932(e.name);
  // Bytes that are no code page 932 at all still leave the entry countable.
  std::vector<FixtureEntry> broken = jp;
  broken.push_back({"\x85\x40\xA0.txt", false, "?"});
  ExpectResults(
      {
          {"jp0.lzh", testing::LzhArchive(jp, 0), Counted(ArchiveKind::Lzh, 4)},
          {"jp1.lzh", testing::LzhArchive(jp, 1), Counted(ArchiveKind::Lzh, 4)},
          {"jp2.lzh", testing::LzhArchive(jp, 2), Counted(ArchiveKind::Lzh, 4)},
          {"broken1.lzh", testing::LzhArchive(broken, 1), Counted(ArchiveKind::Lzh, 5)},
          {"broken2.lzh", testing::LzhArchive(broken, 2), Counted(ArchiveKind::Lzh, 5)},
          {"jp.zip", testing::ZipArchive(jp, testing::ZipNames::Raw), Counted(ArchiveKind::Zip, 4)},
          {"utf8.zip", testing::ZipArchive(utf8, testing::ZipNames::Utf8Flag), Counted(ArchiveKind::Zip, 4)},
          {"jp.rar", testing::Rar4Archive(jp), Counted(ArchiveKind::Rar, 4)},
          {"utf8.rar", testing::Rar5Archive(utf8), Counted(ArchiveKind::Rar, 4)},
      },
      std::string(" under ") + GetParam());
  // Counting leaves the process's locale as it was.
  EXPECT_STREQ(setlocale(LC_ALL, nullptr), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Locales, UnderLocale, ::testing::Values("C", "C.UTF-8"));

TEST(ArchiveResultOf, NeverOpensAnythingButARegularFile) {
  Folder folder;
  folder.tree().File("real.zip", testing::ZipArchive(kThree));
  folder.tree().Symlink("link.zip", "real.zip");
  folder.tree().Fifo("x.zip");
  folder.tree().Symlink("fifo-link.zip", "x.zip");
  folder.tree().Symlink("dangling.zip", "missing.zip");
  folder.tree().Folder("folder.zip");
  folder.tree().Symlink("null.rar", "/dev/null");
  // Run on a thread, so that a read that blocks fails the test instead of hanging it.
  auto results = std::async(std::launch::async, [&] {
    return std::vector<ArchiveResult>{folder.ResultOf("x.zip"),        folder.ResultOf("fifo-link.zip"),
                                      folder.ResultOf("dangling.zip"), folder.ResultOf("folder.zip"),
                                      folder.ResultOf("null.rar"),     folder.ResultOf("link.zip")};
  });
  if (results.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "counting blocked on a FIFO";
    int unblock = ::open(folder.tree().Path("x.zip").c_str(), O_RDWR);  // lets the blocked open return
    results.wait();
    ::close(unblock);
  }
  const std::vector<ArchiveResult> want = {NotCounted(ArchiveKind::Zip), NotCounted(ArchiveKind::Zip),
                                           NotCounted(ArchiveKind::Zip), NotCounted(ArchiveKind::Zip),
                                           NotCounted(ArchiveKind::Rar), Counted(ArchiveKind::Zip, 3)};
  EXPECT_EQ(results.get(), want);
}

// The walk's own look found a regular file; what lies there when it is
// opened is looked at again, so a FIFO or a device swapped in is never read.
TEST(RegularArchiveResult, AFileSwappedForSomethingElseIsNeverRead) {
  Folder folder;
  folder.tree().File("real.zip", testing::ZipArchive(kThree));
  folder.tree().Fifo("x.zip");
  folder.tree().Folder("folder.zip");
  folder.tree().Symlink("null.rar", "/dev/null");
  const int fd = ::open(folder.tree().root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  auto results = std::async(std::launch::async, [&] {
    return std::vector<ArchiveResult>{
        RegularArchiveResult(fd, "x.zip", ArchiveKind::Zip), RegularArchiveResult(fd, "folder.zip", ArchiveKind::Zip),
        RegularArchiveResult(fd, "null.rar", ArchiveKind::Rar), RegularArchiveResult(fd, "gone.zip", ArchiveKind::Zip),
        RegularArchiveResult(fd, "real.zip", ArchiveKind::Zip)};
  });
  if (results.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "counting blocked on a FIFO";
    int unblock = ::open(folder.tree().Path("x.zip").c_str(), O_RDWR);
    results.wait();
    ::close(unblock);
  }
  const std::vector<ArchiveResult> want = {NotCounted(ArchiveKind::Zip), NotCounted(ArchiveKind::Zip),
                                           NotCounted(ArchiveKind::Rar), NotCounted(ArchiveKind::Zip),
                                           Counted(ArchiveKind::Zip, 3)};
  EXPECT_EQ(results.get(), want);
  ::close(fd);
}

TEST(ArchiveResultOf, UnreadableArchiveIsNotCounted) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  Folder folder;
  folder.tree().File("locked.zip", testing::ZipArchive(kThree));
  folder.tree().Chmod("locked.zip", 0);
  EXPECT_EQ(folder.ResultOf("locked.zip"), NotCounted(ArchiveKind::Zip));
}

TEST(ArchiveResultOf, KindComesFromTheListedNameCountFromTheFile) {
  Folder folder;
  folder.tree().File("photos.lzh", testing::LzhArchive(kThree, 1));
  int fd = ::open(folder.tree().root().c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_EQ(ArchiveResultOf(fd, "photos.lzh", "photos.lzh"), Counted(ArchiveKind::Lzh, 3));
  EXPECT_EQ(ArchiveResultOf(fd, "photos.lzh", "photos"), kNone);
  ::close(fd);
}

TEST(ArchiveResultOf, LargeArchivesCountInFullFromSeveralThreads) {
  Folder folder;
  const std::vector<FixtureEntry> many = testing::NumberedEntries(100000);
  folder.tree().File("many.rar", testing::Rar5Archive(many));
  folder.tree().File("many.lzh", testing::LzhArchive(testing::NumberedEntries(20000), 2));
  folder.tree().File("many.zip", testing::ZipArchive(testing::NumberedEntries(20000)));
  folder.tree().File("jp.lzh", testing::LzhArchive(JapaneseNames(), 0));
  const std::pair<const char*, ArchiveResult> cases[] = {
      {"many.rar", Counted(ArchiveKind::Rar, 100000)},
      {"many.lzh", Counted(ArchiveKind::Lzh, 20000)},
      {"many.zip", Counted(ArchiveKind::Zip, 20000)},
      {"jp.lzh", Counted(ArchiveKind::Lzh, 4)},
  };
  std::vector<std::future<bool>> runs;
  for (int t = 0; t < 8; ++t) {
    runs.push_back(std::async(std::launch::async, [&, t] {
      const auto& [name, want] = cases[t % 4];
      return folder.ResultOf(name) == want;
    }));
  }
  for (auto& r : runs) EXPECT_TRUE(r.get());
}

// Bytes this process has read through read() so far.
long long BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

TEST(ArchiveResultOf, SkipsEntryDataBySeeking) {
  const std::vector<FixtureEntry> big = {
      {"a.txt", false, "a"}, {"big.bin", false, std::string(32 << 20, 'x')}, {"z.txt", false, "z"}};
  Folder folder;
  folder.tree().File("big.lzh", testing::LzhArchive(big, 2));
  folder.tree().File("big.zip", testing::ZipArchive(big));
  folder.tree().File("big.rar", testing::Rar4Archive(big));
  folder.tree().File("big5.rar", testing::Rar5Archive(big));
  for (const char* name : {"big.lzh", "big.zip", "big.rar", "big5.rar"}) {
    const long long before = BytesRead();
    ASSERT_GE(before, 0);
    EXPECT_EQ(folder.ResultOf(name).count, 3) << name;
    EXPECT_LT(BytesRead() - before, 1 << 20) << name;
  }
}

}  // namespace
}  // namespace pelmak
