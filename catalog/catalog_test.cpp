#include "catalog/catalog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "catalog/import.h"
#include "catalog/scan.h"
#include "catalog/testing/catalog_fixture.h"
#include "common/cp932.h"
#include "common/testing/temp_tree.h"
#include "pelmak/engine/list_layout.h"

namespace catalog {
namespace {

using testing::Dump;
using testing::StoreScan;

TEST(Catalog, AScanStoresEveryLevelInFolderOrderWithTheListsRules) {
  rp::testing::TempTree t;
  t.File("d/B.txt", "12345");
  t.File("d/a/deep/er/x.bin", std::string(3000, 'x'));
  t.File("d/.hidden/y", "y");
  t.File("d/.dot", "");
  t.File("d/ｶﾅ/かな", "k");
  t.File("d/bad\xff.txt", "b");
  t.Symlink("d/link", "a");
  t.Fifo("d/fifo.zip");
  t.SetTime("d/B.txt", 1200000000);
  const std::string path = t.Path("cat.sqlite");
  ASSERT_EQ(StoreScan(path, {t.Path("d")}, "vol"), "");
  EXPECT_EQ(Dump(path),
            "vol\n"
            "  /a folder\n"
            "  /a/deep folder\n"
            "  /a/deep/er folder\n"
            "  /a/deep/er/x.bin file 3000\n"
            "  /ｶﾅ folder\n"
            "  /ｶﾅ/かな file 1\n"
            "  /B.txt file 5\n"
            "  /bad\xEF\xBF\xBD.txt file 1 bytes:bad\\xff.txt\n"
            "  /fifo.zip file 0\n"
            "  /link file 1\n");
  CatalogReader r(path);
  const std::vector<VolumeInfo> v = r.Volumes();
  ASSERT_EQ(v.size(), 1u);
  r.ForEachEntry(v[0], [](const EntryView& e) {
    if (e.text == "B.txt") {
      EXPECT_EQ(e.mtime, 1200000000);
    }
    return true;
  });
  EXPECT_EQ(v[0].files, 6);
  EXPECT_EQ(v[0].folders, 4);
  EXPECT_EQ(v[0].bytes, 3000 + 5 + 1 + 1 + 1);
  EXPECT_EQ(v[0].root, t.Path("d"));
  EXPECT_FALSE(v[0].from_list);
  EXPECT_GT(v[0].total_bytes, 0);
}

TEST(Catalog, SeveralFoldersAreOneVolumeOfAFolderEachAndANameReplacesItsVolumeWhole) {
  rp::testing::TempTree t;
  t.File("one/a", "1");
  t.File("two/b", "22");
  const std::string path = t.Path("cat.sqlite");
  ASSERT_EQ(StoreScan(path, {t.Path("one"), t.Path("two")}, "v"), "");
  ASSERT_EQ(StoreScan(path, {t.Path("two")}, "w"), "");
  EXPECT_EQ(Dump(path), "v\n  /one folder\n  /one/a file 1\n  /two folder\n  /two/b file 2\nw\n  /b file 2\n");
  t.File("two/c", "333");
  ASSERT_EQ(StoreScan(path, {t.Path("two")}, "v"), "");
  EXPECT_EQ(Dump(path), "v\n  /b file 2\n  /c file 3\nw\n  /b file 2\n");
}

TEST(Catalog, AVolumesRootIsTheAbsolutePathScannedWhateverTheUserTyped) {
  rp::testing::TempTree t;
  t.File("disk1/a", "1");
  t.File("disk1/sub/b", "2");
  char* cwd = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir(t.Path("disk1/sub").c_str()), 0);
  const struct {
    std::vector<std::string> folders;
    std::string root, name;
  } cases[] = {
      {{"../../disk1"}, t.Path("disk1"), "disk1"},
      {{"../"}, t.Path("disk1"), "disk1"},
      {{"."}, t.Path("disk1/sub"), "sub"},
      {{"./"}, t.Path("disk1/sub"), "sub"},
      {{t.Path("disk1") + "/./sub/"}, t.Path("disk1/sub"), "sub"},
      {{"..", "."}, t.Path("disk1") + "\n" + t.Path("disk1/sub"), "disk1"},
  };
  for (const auto& c : cases) {
    const ScanResult r = ScanFolders(c.folders, {});
    EXPECT_EQ(r.failure, "") << c.folders[0];
    EXPECT_EQ(r.info.root, c.root) << c.folders[0];
    EXPECT_EQ(r.info.name, c.name) << c.folders[0];
  }
  EXPECT_EQ(::chdir(cwd), 0);
  std::free(cwd);
}

TEST(Catalog, AScanThatFailsOrIsCancelledLeavesTheCatalogueAsItWas) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  rp::testing::TempTree t;
  t.File("d/a", "1");
  t.File("d/closed/x", "1");
  const std::string path = t.Path("cat.sqlite");
  ASSERT_EQ(StoreScan(path, {t.Path("d")}, "v"), "");
  const std::string before = Dump(path);
  t.Chmod("d/closed", 0);
  EXPECT_EQ(StoreScan(path, {t.Path("d")}, "v"), t.Path("d") + "/closed: " + std::strerror(EACCES));
  t.Chmod("d/closed", 0755);
  std::atomic<bool> cancel{true};
  EXPECT_EQ(StoreScan(path, {t.Path("d")}, "v", &cancel), "cancelled");
  EXPECT_EQ(Dump(path), before);
}

TEST(Catalog, FilesThatAreNoCatalogueAreRefusedNamingThemAndLeftAsTheyWere) {
  rp::testing::TempTree t;
  t.File("d/a", "1");
  const std::string good = t.Path("good.sqlite");
  ASSERT_EQ(StoreScan(good, {t.Path("d")}, "v"), "");
  const std::string whole = t.Read("good.sqlite");
  const struct {
    const char* name;
    std::string contents;
    const char* cause;
  } cases[] = {
      {"text.sqlite", "hello, not a database\n", "not a catalogue"},
      {"cut.sqlite", whole.substr(0, 2048), "cannot be read as a catalogue"},
      {"empty-header.sqlite", std::string(4096, '\0'), "not a catalogue"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = t.File(c.name, c.contents);
    for (bool writable : {false, true}) {
      try {
        Catalog cat(p, writable);
        ADD_FAILURE() << "opened";
      } catch (const CatalogError& e) {
        EXPECT_NE(std::string(e.what()).find(p), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.cause), std::string::npos) << e.what();
      }
      EXPECT_EQ(t.Read(c.name), c.contents);
      EXPECT_FALSE(t.Exists(std::string(c.name) + "-wal"));
    }
  }
}

TEST(Catalog, ANewerSchemaIsRefusedAndNeverRewritten) {
  rp::testing::TempTree t;
  t.File("d/a", "1");
  const std::string path = t.Path("cat.sqlite");
  ASSERT_EQ(StoreScan(path, {t.Path("d")}, "v"), "");
  {
    Database db(path, SQLITE_OPEN_READWRITE);
    db.Exec("PRAGMA user_version=99");
  }
  const std::string bytes = t.Read("cat.sqlite");
  for (bool writable : {false, true}) {
    try {
      Catalog c(path, writable);
      ADD_FAILURE() << "opened";
    } catch (const CatalogError& e) {
      EXPECT_EQ(std::string(e.what()), "catalogue " + path +
                                           ": made by a newer version of pelorin-cli (schema 99, this one knows " +
                                           std::to_string(kSchemaVersion) + "); left unchanged");
    }
  }
  EXPECT_EQ(t.Read("cat.sqlite"), bytes);
}

TEST(Catalog, AReadOnlyCatalogueIsReadButNeverWritten) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes every file";
  rp::testing::TempTree t;
  t.File("d/a", "1");
  const std::string path = t.Path("cat.sqlite");
  ASSERT_EQ(StoreScan(path, {t.Path("d")}, "v"), "");
  const std::string before = Dump(path);
  t.Chmod("cat.sqlite", 0444);
  EXPECT_EQ(Dump(path), before);
  try {
    Catalog c(path, true);
    ADD_FAILURE() << "opened for writing";
  } catch (const CatalogError& e) {
    EXPECT_EQ(std::string(e.what()), "catalogue " + path + ": cannot be written: " + std::strerror(EACCES));
  }
  t.Chmod("", 0555);  // not even the WAL may be made beside it
  EXPECT_EQ(Dump(path), before);
  t.Chmod("", 0755);
}

TEST(Catalog, NamesThatLookLikeSqlOrPatternsAreStoredAsTheyAre) {
  rp::testing::TempTree t;
  const std::vector<std::string> names = {"'; DROP TABLE entries; --", "100%_*?.txt", "\"quoted\"",
                                          "a\\b", "\x01\x02\x7f bin", "\xe3\x81"};
  for (const std::string& n : names) t.File("d/" + n, "x");
  const std::string path = t.Path("cat.sqlite");
  ASSERT_EQ(StoreScan(path, {t.Path("d")}, "v"), "");
  std::set<std::string> stored;
  CatalogReader r(path);
  for (const VolumeInfo& v : r.Volumes())
    r.ForEachEntry(v, [&](const EntryView& e) {
      stored.insert(std::string(e.name));
      return true;
    });
  EXPECT_EQ(stored, std::set<std::string>(names.begin(), names.end()));
}

TEST(Catalog, ImportedListsKeepTheirSizeTextsDatesCountsAndDeeperBlocks) {
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  rp::testing::TempTree t;
  pelmak::LayoutOptions o;
  o.csv = true;
  o.show_date = true;
  o.show_extension = true;
  o.archive_counts = true;
  std::vector<pelmak::FolderRecord> blocks(3);
  blocks[0].display_name = "C:\\データ";
  blocks[0].subfolders = {{"写真", 1, 2048, {2020, 1, 2, 3, 4, 5}}};
  blocks[0].files = {{"メモ.txt", 1536, {2021, 6, 7, 8, 9, 10}, {}},
                     {"arc.zip", 700, {2021, 6, 7, 0, 0, 0}, {pelmak::ArchiveKind::Zip, true, 12}}};
  blocks[1].display_name = "C:\\データ\\写真";
  blocks[1].files = {{"夏.jpg", 2048, {2019, 8, 1, 12, 0, 0}, {}}};
  blocks[2].display_name = "D:\\other";
  const std::string list =
      t.File("windows.csv", pelmak::LayoutList(o, blocks, true, rp::EncodeCp932("前書き"), ""));
  const std::string path = t.Path("cat.sqlite");
  ImportResult r = ImportLists({list});
  ASSERT_EQ(r.failure, "");
  {
    Catalog c(path, true);
    VolumeWriter w(c, r.info);
    StoreTree(w, r.root, nullptr);
    w.Commit();
  }
  EXPECT_EQ(Dump(path, true),
            "windows\n"
            "  /C:\\データ folder\n"
            "  /C:\\データ/写真 folder ~2.00KB born 1577901845\n"
            "  /C:\\データ/写真/夏.jpg file ~2.00KB @1564628400\n"
            "  /C:\\データ/メモ.txt file ~1.50KB @1623020950\n"
            "  /C:\\データ/arc.zip file ~700Byte @1622991600 archive 12\n"
            "  /D:\\other folder\n");
  CatalogReader reader(path);
  const VolumeInfo v = reader.Volumes().at(0);
  EXPECT_TRUE(v.from_list);
  EXPECT_EQ(v.root, list);
  EXPECT_EQ(v.files, 3);
}

TEST(Catalog, AFileThatIsNoListIsRefusedNamingItAndNothingIsImported) {
  rp::testing::TempTree t;
  pelmak::LayoutOptions o;
  const std::string good = pelmak::LayoutList(o, {{"d", {}, {{"a", 1, {}, {}}}}}, false, "", "");
  const std::string ok = t.File("ok.txt", good);
  const std::string ostrum = t.File("extract.txt", rp::EncodeCp932(":,     1Byte,  *  ,a,\r\n"));
  const std::string none = t.File("none.txt", pelmak::LayoutList(o, {}, false, "", ""));
  EXPECT_EQ(ImportLists({ok, ostrum}).failure,
            ostrum + ": not a list made by Pelorin: it does not end with the footer of a list made by Pelorin");
  EXPECT_EQ(ImportLists({none}).failure, none + ": not a list made by Pelorin: it holds no folder block");
  EXPECT_EQ(ImportLists({t.Path("missing.txt")}).failure.rfind(t.Path("missing.txt") + ": ", 0), 0u);
}

}  // namespace
}  // namespace catalog
