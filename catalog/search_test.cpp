/*
 * Stores two small folder trees as the volumes "home" and "backup" of one catalogue file, then
 * checks what searches, missing-file comparisons and duplicate groups return from it. SetUp builds
 * the tree and the file anew for each test, so the expected lists rest on the names, sizes and
 * times written there. Searches go through Find, which runs one query in several ways that must
 * agree; the later tests call FindMissing and FindDuplicates directly and repeat them with small
 * pieces or colliding hashes, which must not change the answer.
 */
#include "catalog/search.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <string_view>

#include "catalog/compare.h"
#include "catalog/import.h"
#include "catalog/volume_tree.h"
#include "catalog/testing/catalog_fixture.h"
#include "common/cp932.h"
#include "common/testing/temp_tree.h"
#include "pelmak/engine/list_layout.h"
#include "pelmak/engine/testing/archive_fixtures.h"

namespace catalog {
namespace {

// The two volumes share three file names: テスト画像.JPG, 夏.jpg and "abc notes.md". Each pair has equal
// sizes (3000, 2048 and 1 bytes), but "abc notes.md" lies in docs in one and in other in the
// second. A file added here changes the expected lists of several tests.
class CatalogSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    // The C library takes up the changed TZ at this call, so local times do not depend on the
    // machine's zone.
    tzset();
    t.File("home/写真/テスト画像.JPG", std::string(3000, 'x'));
    t.File("home/写真/ﾃｽﾄ2.png", "12");
    t.File("home/写真/旅行/夏.jpg", std::string(2048, 'x'));
    t.File("home/docs/ＡＢＣ報告書.txt", "r");
    t.File("home/docs/abc notes.md", "n");
    t.File("home/docs/100%_done*.txt", "d");
    t.File("home/docs/'; DROP TABLE entries; --", "s");
    t.File("home/docs/Straße.odt", "s");
    t.File("home/arc.zip", pelmak::testing::ZipArchive(pelmak::testing::NumberedEntries(3)));
    t.File("home/名前.zip",
           pelmak::testing::ZipArchive({{"中/写真メモ.txt", false, "x"}}, pelmak::testing::ZipNames::Utf8Flag));
    // Unlike the archive above, this one holds its member name as CP932 bytes, so the reader has
    // to decode it to find メモ.
    t.File("home/windows.zip", pelmak::testing::ZipArchive({{rp::EncodeCp932("会議メモ.txt"), false, "y"}}));
    // Only home's copy is dated back; the backup's keeps the time of its creation, which lets the
    // newer and older filters tell the two apart.
    t.SetTime("home/docs/abc notes.md", 1000000000);  // 2001/09/09
    t.File("backup/写真/テスト画像.JPG", std::string(3000, 'x'));
    t.File("backup/写真/旅行/夏.jpg", std::string(2048, 'y'));
    t.File("backup/other/abc notes.md", "n");
    path = t.Path("cat.sqlite");
    // The last argument asks for archive contents; the backup below is stored without them.
    ASSERT_EQ(testing::StoreScan(path, {t.Path("home")}, "home", nullptr, true), "");
    ASSERT_EQ(testing::StoreScan(path, {t.Path("backup")}, "backup"), "");
  }

  // The hits as "VOLUME:PATH", in the order given.
  std::vector<std::string> Find(const std::string& query, SearchQuery q = {}) {
    // The query's words are added to q, a copy, so a caller can use one set of filters for several
    // Find calls without the words piling up.
    EXPECT_EQ(ParseQuery(query, q), "");
    Catalog c(path, false);
    std::vector<std::string> hits;
    const int64_t n =
        Search(c, q, [&](const Hit& h) { hits.push_back(h.volume->name + ":" + std::string(h.entry->path)); });
    EXPECT_EQ(n, static_cast<int64_t>(hits.size()));
    // An empty function asks for the count alone, which may be answered by another route than the
    // hits were, so both must give the same number.
    EXPECT_EQ(Search(c, q, {}), n) << "counted alone";
    // Checking candidates row by row and scanning the folded names agree.
    for (size_t check_rows : {size_t{0}, SIZE_MAX}) {
      // A bound of 0 sends words of several grams to the folded names, SIZE_MAX to the row-by-row
      // check. The hits are compared as vectors, so their order must agree as well.
      SearchQuery other = q;
      other.check_rows = check_rows;
      std::vector<std::string> again;
      Search(c, other, [&](const Hit& h) { again.push_back(h.volume->name + ":" + std::string(h.entry->path)); });
      EXPECT_EQ(again, hits) << check_rows;
      EXPECT_EQ(Search(c, other, {}), n) << check_rows;
    }
    return hits;
  }

  rp::testing::TempTree t;
  std::string path;
};

using Hits = std::vector<std::string>;

TEST_F(CatalogSearch, WrittenFormsWidthsAndCaseFindEachOther) {
  // backup comes before home because volumes go by name, although home was stored first.
  const Hits test_image = {"backup:/写真/テスト画像.JPG", "home:/写真/テスト画像.JPG", "home:/写真/ﾃｽﾄ2.png"};
  for (const char* q : {"テスト", "ﾃｽﾄ", "てすと", "テスト"}) EXPECT_EQ(Find(q), test_image) << q;
  const Hits abc = {"backup:/other/abc notes.md", "home:/docs/abc notes.md", "home:/docs/ＡＢＣ報告書.txt"};
  for (const char* q : {"abc", "ＡＢＣ", "ABC", "ａｂｃ"}) EXPECT_EQ(Find(q), abc) << q;
  // Folding turns ß into ss and drops case, so both the query and the name hold "strasse".
  EXPECT_EQ(Find("STRASSE"), Hits{"home:/docs/Straße.odt"});
}

TEST_F(CatalogSearch, WordsOfEveryLength) {
  EXPECT_EQ(Find("夏"), (Hits{"backup:/写真/旅行/夏.jpg", "home:/写真/旅行/夏.jpg"}));
  // Only the entry's own name counts without the path option: the folders 写真 are hits, the
  // pictures inside them are not.
  EXPECT_EQ(Find("写真"), (Hits{"backup:/写真", "home:/写真", "home:/名前.zip/中/写真メモ.txt"}));
  EXPECT_EQ(Find("報告"), Hits{"home:/docs/ＡＢＣ報告書.txt"});
  // ASCII of two: no index, a scan
  EXPECT_EQ(Find("2."), (Hits{"home:/写真/ﾃｽﾄ2.png", "home:/arc.zip/e00002.txt"}));
  EXPECT_EQ(Find("ß"), Hits{"home:/docs/Straße.odt"});  // folded to ss
  EXPECT_EQ(Find("ss"), Hits{"home:/docs/Straße.odt"});
  EXPECT_EQ(Find("テスト画像.jpg"), (Hits{"backup:/写真/テスト画像.JPG", "home:/写真/テスト画像.JPG"}));
}

TEST_F(CatalogSearch, WordsQuotesAndExclusions) {
  // Both words must be in the name, in any place; ＡＢＣ報告書.txt has abc but no md and drops out.
  EXPECT_EQ(Find("abc md"), (Hits{"backup:/other/abc notes.md", "home:/docs/abc notes.md"}));
  EXPECT_EQ(Find("\"abc notes\""), (Hits{"backup:/other/abc notes.md", "home:/docs/abc notes.md"}));
  EXPECT_EQ(Find("abc　-notes"), Hits{"home:/docs/ＡＢＣ報告書.txt"});  // an ideographic space
  // The quotation marks keep the space as part of the word, and "c n" spans the gap in "abc
  // notes".
  EXPECT_EQ(Find("\"c n\""), (Hits{"backup:/other/abc notes.md", "home:/docs/abc notes.md"}));
  SearchQuery bad;
  EXPECT_EQ(ParseQuery("\"open", bad), "a quotation mark is not closed");
}

// In an SQL LIKE pattern % and _ are wildcards, as * is in GLOB. The last query shows the
// difference: as a pattern "_%" would match any name that is not empty, as text it is in none,
// since the one file has the two the other way round.
TEST_F(CatalogSearch, SqlAndPatternCharactersAreText) {
  EXPECT_EQ(Find("%_"), Hits{"home:/docs/100%_done*.txt"});
  EXPECT_EQ(Find("*"), Hits{"home:/docs/100%_done*.txt"});
  EXPECT_EQ(Find("drop table"), Hits{"home:/docs/'; DROP TABLE entries; --"});
  EXPECT_EQ(Find("'; DROP"), Hits{"home:/docs/'; DROP TABLE entries; --"});
  EXPECT_EQ(Find("_%"), Hits{});
}

// Each group of checks starts from q = {}, so that no filter is carried into the next by accident;
// only max_size is added on top of min_size on purpose.
TEST_F(CatalogSearch, Filters) {
  SearchQuery q;
  q.volumes = {"home"};
  EXPECT_EQ(Find("テスト", q), (Hits{"home:/写真/テスト画像.JPG", "home:/写真/ﾃｽﾄ2.png"}));
  q = {};
  q.extensions = {"png"};
  EXPECT_EQ(Find("テスト", q), Hits{"home:/写真/ﾃｽﾄ2.png"});
  q = {};
  q.min_size = 2048;
  EXPECT_EQ(Find("jpg", q), (Hits{"backup:/写真/旅行/夏.jpg", "backup:/写真/テスト画像.JPG", "home:/写真/旅行/夏.jpg",
                                  "home:/写真/テスト画像.JPG"}));
  // Both bounds include their own value: with 2048 as minimum and maximum the files of exactly
  // 2048 bytes remain and those of 3000 go.
  q.max_size = 2048;
  EXPECT_EQ(Find("jpg", q), (Hits{"backup:/写真/旅行/夏.jpg", "home:/写真/旅行/夏.jpg"}));
  q = {};
  q.older = 1100000000;
  EXPECT_EQ(Find("abc", q), Hits{"home:/docs/abc notes.md"});
  q = {};
  q.newer = 1100000000;
  EXPECT_EQ(Find("notes", q), Hits{"backup:/other/abc notes.md"});
  q = {};
  q.kind = Kind::Folder;
  // The kind leaves out 写真メモ.txt, a member of an archive whose name also holds the word.
  EXPECT_EQ(Find("写", q), (Hits{"backup:/写真", "home:/写真"}));
  q = {};
  q.path = true;
  EXPECT_EQ(Find("旅行 jpg", q), (Hits{"backup:/写真/旅行/夏.jpg", "home:/写真/旅行/夏.jpg"}));
  // The folder docs is a hit by its own name, its files through the folder above. The exclusion
  // works on folded text too, so ＡＢＣ報告書.txt goes along with "abc notes.md".
  EXPECT_EQ(Find("docs -abc", q), (Hits{"home:/docs", "home:/docs/'; DROP TABLE entries; --",
                                         "home:/docs/100%_done*.txt", "home:/docs/Straße.odt"}));
  q = {};
  q.exact = true;
  EXPECT_EQ(Find("ﾃｽﾄ", q), Hits{"home:/写真/ﾃｽﾄ2.png"});
  EXPECT_EQ(Find("abc", q), (Hits{"backup:/other/abc notes.md", "home:/docs/abc notes.md"}));
  q = {};
  q.limit = 1;
  EXPECT_EQ(Find("jpg", q), Hits{"backup:/写真/旅行/夏.jpg"});
}

TEST_F(CatalogSearch, ArchiveMembersAreFoundBelowTheirArchive) {
  SearchQuery q;
  q.kind = Kind::Member;
  const Hits members = Find("e0000", q);
  // An assertion that ends the test, because members[0] is read next.
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].rfind("home:/arc.zip/", 0), 0u) << members[0];
  // Names that are not ASCII, whatever the locale of the process.
  EXPECT_EQ(Find("メモ", q), (Hits{"home:/windows.zip/会議メモ.txt", "home:/名前.zip/中/写真メモ.txt"}));
}

TEST_F(CatalogSearch, MissingAndDuplicates) {
  Catalog c(path, false);
  const VolumeInfo home = *c.FindVolume("home"), backup = *c.FindVolume("backup");
  auto missing = [&](MatchBy by) {
    Hits out;
    FindMissing(c, home, {backup}, by, [&](const Hit& h) { out.push_back(std::string(h.entry->path)); });
    return out;
  };
  // The files of home without a partner in the backup. Folders are not reported, nor are members:
  // arc.zip stands for itself.
  const Hits not_backed_up = {"/docs/'; DROP TABLE entries; --", "/docs/100%_done*.txt", "/docs/Straße.odt",
                              "/docs/ＡＢＣ報告書.txt", "/写真/ﾃｽﾄ2.png", "/arc.zip", "/windows.zip",
                              "/名前.zip"};
  EXPECT_EQ(missing(MatchBy::NameAndSize), not_backed_up);
  Hits by_path = not_backed_up;
  by_path.insert(by_path.begin() + 2, "/docs/abc notes.md");  // at another path in the backup
  EXPECT_EQ(missing(MatchBy::Path), by_path);
  // Name alone gives the same list as name and size because the three shared names have equal
  // sizes in both volumes.
  EXPECT_EQ(missing(MatchBy::Name), not_backed_up);
  const std::vector<VolumeInfo> both = {home, backup};  // the groups point into it
  struct Group {
    std::string name;
    int64_t wasted;
    std::vector<std::pair<const VolumeInfo*, std::string>> places;
  };
  auto read = [&](int64_t min_size, const std::vector<VolumeInfo>& volumes, int64_t piece_entries) {
    std::vector<Group> out;
    const DuplicateGroups groups = FindDuplicates(c, volumes, min_size, piece_entries);
    DuplicateGroup g;
    int64_t wasted = 0;
    for (size_t i = 0; i < groups.size(); ++i) {
      // g is filled again for each group, so what is kept of it is copied into a Group.
      groups.Get(i, g);
      std::vector<std::pair<const VolumeInfo*, std::string>> places;
      for (size_t k = 0; k < g.places.size(); ++k) places.push_back({g.places[k].volume, g.Path(k)});
      out.push_back({std::string(g.name), g.Wasted(), places});
      wasted += g.Wasted();
    }
    EXPECT_EQ(groups.Wasted(), wasted);
    return out;
  };
  // Read in pieces of a few entries, on several connections, a piece often
  // beginning below folders read by another: the same groups.
  auto duplicates = [&](int64_t min_size, const std::vector<VolumeInfo>& volumes) {
    // A piece of 1 << 20 entries is far larger than this catalogue, so the whole is read at once
    // and serves as the reference for the small pieces.
    const std::vector<Group> whole = read(min_size, volumes, 1 << 20);
    for (const int64_t piece : {1, 2, 3, 7}) {
      const std::vector<Group> pieces = read(min_size, volumes, piece);
      EXPECT_EQ(pieces.size(), whole.size()) << piece;
      // Bounded by the shorter list: a wrong count is reported above without reading past an end
      // here.
      for (size_t i = 0; i < std::min(pieces.size(), whole.size()); ++i) {
        EXPECT_EQ(pieces[i].name, whole[i].name) << piece;
        EXPECT_EQ(pieces[i].places, whole[i].places) << piece;
      }
    }
    return whole;
  };
  const std::vector<Group> d = duplicates(1, both);
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].name, "テスト画像.JPG");
  // Two copies of 3000 bytes waste one of them.
  EXPECT_EQ(d[0].wasted, 3000);
  // The two files differ in content, 'x' against 'y', and still form a group: name and size
  // decide.
  EXPECT_EQ(d[1].name, "夏.jpg");
  EXPECT_EQ(d[1].places[0].second, "/写真/旅行/夏.jpg");
  EXPECT_EQ(d[1].places[1].first->name, "backup");
  EXPECT_EQ(d[2].name, "abc notes.md");
  EXPECT_EQ(d[2].places[0].second, "/docs/abc notes.md");
  EXPECT_EQ(d[2].places[1].second, "/other/abc notes.md");
  // With 2049 as the least size the groups of 2048 bytes and 1 byte fall away.
  EXPECT_EQ(duplicates(2049, both).size(), 1u);
  // Places in catalogue order, whatever the order the volumes are named in.
  const std::vector<VolumeInfo> backup_first = {backup, home};
  const std::vector<Group> reversed = duplicates(1, backup_first);
  ASSERT_EQ(reversed.size(), 3u);
  EXPECT_EQ(reversed[1].places[0].first->name, "home");
  EXPECT_EQ(reversed[1].places[1].second, "/写真/旅行/夏.jpg");
}

// Hashes that make keys collide: a match then rests on the keys themselves.
uint64_t EveryKeyAlike(std::string_view, std::string_view, int64_t) { return 7; }
// Leaves the size out, so one name with two sizes gives one hash.
uint64_t SizesAlike(std::string_view a, std::string_view b, int64_t) {
  return std::hash<std::string_view>()(a) ^ std::hash<std::string_view>()(b);
}
// Leaves both texts out, so entries with the same number collide whatever their names.
uint64_t NamesAlike(std::string_view, std::string_view, int64_t n) { return static_cast<uint64_t>(n); }

TEST_F(CatalogSearch, MissingIsExactWhenKeysShareAHash) {
  Catalog c(path, false);
  const VolumeInfo home = *c.FindVolume("home"), backup = *c.FindVolume("backup");
  for (const MatchBy by : {MatchBy::NameAndSize, MatchBy::Path, MatchBy::Name}) {
    Hits exact;
    const int64_t n =
        FindMissing(c, home, {backup}, by, [&](const Hit& h) { exact.push_back(std::string(h.entry->path)); });
    ASSERT_EQ(n, static_cast<int64_t>(exact.size()));
    // The run without a hasher is the reference. Collisions may cost time but must alter neither
    // the hits nor their order, nor the bare count in the opposite direction.
    for (const KeyHasher hasher : {&EveryKeyAlike, &SizesAlike, &NamesAlike}) {
      Hits out;
      EXPECT_EQ(FindMissing(
                    c, home, {backup}, by, [&](const Hit& h) { out.push_back(std::string(h.entry->path)); }, hasher),
                n);
      EXPECT_EQ(out, exact) << static_cast<int>(by);
      EXPECT_EQ(FindMissing(c, backup, {home}, by, {}, hasher), FindMissing(c, backup, {home}, by, {}));
    }
  }
}

// A list knows sizes only as their text: a file of the list is held where an
// exact size shows as that text, and the other way round; colliding hashes
// change nothing.
TEST_F(CatalogSearch, MissingMatchesAListsSizeTextsAgainstExactSizes) {
  std::vector<pelmak::FolderRecord> blocks(1);
  blocks[0].display_name = "C:\\home";
  blocks[0].files = {{"テスト画像.JPG", 3001, {2021, 6, 7, 8, 9, 10}, {}},  // 2.93KB, as 3000 shows
                     {"夏.jpg", 9999, {2021, 6, 7, 8, 9, 10}, {}},         // home's is 2048
                     {"abc notes.md", 1, {2021, 6, 7, 8, 9, 10}, {}},
                     {"abc notes.md", 1, {2021, 6, 7, 8, 9, 10}, {}}};     // one key twice
  pelmak::LayoutOptions o;
  // With the extensions shown, the names read back from the list can equal the full names in home.
  o.show_extension = true;
  ImportResult r = ImportLists({t.File("windows.txt", pelmak::LayoutList(o, blocks, true, "", ""))});
  ASSERT_EQ(r.failure, "");
  {
    // The block closes the writing catalogue before the file is opened again for reading.
    Catalog c(path, true);
    VolumeWriter w(c, r.info);
    StoreTree(w, r.root, nullptr);
    w.Commit();
  }
  Catalog c(path, false);
  const VolumeInfo home = *c.FindVolume("home"), list = *c.FindVolume("windows");
  auto missing = [&](const VolumeInfo& v, const VolumeInfo& from, KeyHasher hasher) {
    Hits out;
    FindMissing(
        c, v, {from}, MatchBy::NameAndSize, [&](const Hit& h) { out.push_back(std::string(h.entry->path)); }, hasher);
    return out;
  };
  // The null pointer is written as a KeyHasher because the elements of the braced list must all
  // have one type.
  for (const KeyHasher hasher : {KeyHasher{nullptr}, &EveryKeyAlike, &SizesAlike, &NamesAlike}) {
    EXPECT_EQ(missing(list, home, hasher), Hits{"/夏.jpg"});
    // Compared with the backup, 夏.jpg is missing as well: the list's 9999 bytes and home's 2048
    // show as different texts. "abc notes.md" matches.
    EXPECT_EQ(missing(home, list, hasher),
              (Hits{"/docs/'; DROP TABLE entries; --", "/docs/100%_done*.txt", "/docs/Straße.odt",
                    "/docs/ＡＢＣ報告書.txt", "/写真/旅行/夏.jpg", "/写真/ﾃｽﾄ2.png", "/arc.zip", "/windows.zip",
                    "/名前.zip"}));
  }
}

}  // namespace
}  // namespace catalog
