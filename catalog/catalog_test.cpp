/*
 * These tests build small trees, lists or hand-made databases in a temporary folder, store them as
 * volumes of an SQLite catalogue, and compare what is read back with what went in. Much of the
 * work goes through StoreScan, which returns an empty string on success and the reason otherwise,
 * and Dump, which prints a catalogue as indented text. Where the steps between matter, a test
 * opens a Catalog, makes a VolumeWriter on it, feeds it with StoreTree and ends with Commit;
 * without that last call the volume does not exist for readers. Refusals to open come as
 * CatalogError, so those tests fail if the constructor returns. The rest read rows through
 * ForEachRowIn, RowReader and BlockCursor, or count the hits of ParseQuery and Search, to check
 * that packed blocks and older schemas give the same entries.
 */
#include "catalog/catalog.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "catalog/import.h"
#include "catalog/rows.h"
#include "catalog/scan.h"
#include "catalog/search.h"
#include "catalog/volume_tree.h"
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
  // Both names that begin with a dot are missing from the expected dump: the scan leaves out
  // hidden files, and hidden folders with what they hold.
  t.File("d/.hidden/y", "y");
  t.File("d/.dot", "");
  t.File("d/ｶﾅ/かな", "k");
  // The byte FF cannot occur in UTF-8. The name is stored with its bytes as they are, while its
  // text shows U+FFFD, so the dump prints both forms.
  t.File("d/bad\xff.txt", "b");
  // The link is listed as a file and not followed; its size is the length of its target, and "a"
  // makes that 1.
  t.Symlink("d/link", "a");
  // Opening a FIFO for reading blocks while it has no writer, so a scan that looked into it
  // because of its .zip ending would hang here.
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
  // The files are x.bin, かな, B.txt, the bad name, the FIFO and the link. The folders are a, deep,
  // er and ｶﾅ; the scanned folder d is the volume itself and is not counted.
  EXPECT_EQ(v[0].files, 6);
  EXPECT_EQ(v[0].folders, 4);
  // In order: x.bin, B.txt, then one byte each for かな, the bad name and the link. The FIFO adds
  // nothing.
  EXPECT_EQ(v[0].bytes, 3000 + 5 + 1 + 1 + 1);
  EXPECT_EQ(v[0].root, t.Path("d"));
  EXPECT_FALSE(v[0].from_list);
  // The capacity depends on the machine that runs the test, so no exact number can be expected.
  EXPECT_GT(v[0].total_bytes, 0);
}

// Folders first, then each ascending without regard to case, ties by their
// bytes; a name that is not UTF-8 sorts by its text with U+FFFD.
TEST(Catalog, ALevelSortsFoldersFirstThenByFoldedNameThenByBytes) {
  const struct {
    const char* name;
    Kind kind;
  } given[] = {{"b.txt", Kind::File}, {"B.txt", Kind::File},       {"zeta", Kind::Folder},
               {"A.TXT", Kind::File}, {"\xEF\xBD\x81.txt", Kind::File}, {"\xC3\xA4.txt", Kind::File},
               {"\xC3\x84.txt", Kind::File}, {"Alpha", Kind::Folder}, {"\xFF.bin", Kind::File},
               {"a.txt", Kind::File}, {"~", Kind::File}};
  std::vector<TreeNode> level;
  for (const auto& g : given) {
    level.emplace_back();
    level.back().name = g.name;
    level.back().kind = g.kind;
  }
  SortLevel(level);
  std::vector<std::string> names;
  for (const TreeNode& n : level) names.push_back(n.name);
  // A.TXT and a.txt fold alike, so byte 41 goes before 61; Ä and ä likewise, 84 before A4. Width
  // is not folded: the full-width ａ (EF BD 81) comes after ä instead of beside a. FF sorts as
  // U+FFFD, whose bytes EF BF BD come after EF BD 81.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "zeta", "A.TXT", "a.txt", "B.txt", "b.txt", "~",
                                             "\xC3\x84.txt", "\xC3\xA4.txt", "\xEF\xBD\x81.txt",
                                             "\xFF.bin"}));
}

TEST(Catalog, SeveralFoldersAreOneVolumeOfAFolderEachAndANameReplacesItsVolumeWhole) {
  rp::testing::TempTree t;
  t.File("one/a", "1");
  t.File("two/b", "22");
  const std::string path = t.Path("cat.sqlite");
  // With two folders given, each becomes a top folder named after the last part of its path. With
  // one, as for "w", its contents stand directly at the top of the volume.
  ASSERT_EQ(StoreScan(path, {t.Path("one"), t.Path("two")}, "v"), "");
  ASSERT_EQ(StoreScan(path, {t.Path("two")}, "w"), "");
  EXPECT_EQ(Dump(path), "v\n  /one folder\n  /one/a file 1\n  /two folder\n  /two/b file 2\nw\n  /b file 2\n");
  // The new file makes the second scan of "two" differ from the one stored as "w", so the last
  // dump shows that replacing "v" dropped /one and left "w" with its older state.
  t.File("two/c", "333");
  ASSERT_EQ(StoreScan(path, {t.Path("two")}, "v"), "");
  EXPECT_EQ(Dump(path), "v\n  /b file 2\n  /c file 3\nw\n  /b file 2\n");
}

// A scan is stored beside its walk, each top folder once it is whole: the
// catalogue must hold what storing the finished walk gives, entry for entry.
TEST(Catalog, AScanStoredBesideItsWalkHoldsWhatStoringTheWholeWalkGives) {
  rp::testing::TempTree t;
  for (int f = 0; f < 40; ++f) {
    // The folders are made from top 39 down to top 0, so that an order taken from their making
    // would not pass for the sorted one.
    const std::string top = "d/top " + std::to_string(39 - f);
    for (int s = 0; s < 3; ++s) {
      const std::string sub = t.Folder(top + "/sub" + std::to_string(s));
      for (int i = 0; i < 200; ++i)
        ::close(::open((sub + "/File" + std::to_string(i) + (i % 2 ? ".jpg" : "")).c_str(), O_CREAT | O_WRONLY, 0644));
    }
    t.File(top + "/own", "12");
  }
  // A folder measured by several tasks.
  const std::string big = t.Folder("d/top 7/big");
  for (int i = 0; i < 2500; ++i) ::close(::open((big + "/b" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644));
  // Files beside the top folders: they must come after the folders, in whatever order the parts of
  // the walk are finished.
  t.File("d/b", "1");
  t.File("d/A", "22");
  const std::string beside = t.Path("beside.sqlite"), after = t.Path("after.sqlite");
  ASSERT_EQ(StoreScan(beside, {t.Path("d")}, "v"), "");
  {
    // The second way: the walk is finished first and its tree is then stored in one go by a single
    // writer.
    ScanResult r = ScanFolders({t.Path("d")}, {});
    ASSERT_EQ(r.failure, "");
    // The scan would name the volume after its folder, d; both catalogues need the same name for
    // their dumps to be equal.
    r.info.name = "v";
    Catalog c(after, true);
    VolumeWriter w(c, r.info);
    StoreTree(w, r.root, nullptr);
    w.Commit();
  }
  const std::string dump = Dump(beside);
  // One line for the volume; for each of 40 top folders itself, three subfolders with 200 files
  // each, and "own", which is 605; then big with its 2500 files, and the two files b and A. That
  // is 1 + 24200 + 2501 + 2 = 26704 lines.
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 1 + 40 * (1 + 3 * 201 + 1) + 2501 + 2);  // more than a run
  EXPECT_EQ(dump, Dump(after));
  // Searching from position 3 skips the line end at position 1, after "v", so the cut falls at the
  // end of the second line.
  EXPECT_EQ(dump.substr(0, dump.find('\n', 3) + 1), "v\n  /top 0 folder\n");
}

TEST(Catalog, SeveralFoldersGivenInAnyOrderAreStoredInListOrder) {
  rp::testing::TempTree t;
  t.File("x/zeta/deep/f", "1");
  t.File("y/Alpha/g", "22");
  t.File("z/beta", "333");
  const std::string path = t.Path("cat.sqlite");
  // The order follows the folders' own names, not their paths or their place in the call: Alpha
  // under y comes before zeta under x, and z before zeta.
  ASSERT_EQ(StoreScan(path, {t.Path("z"), t.Path("x/zeta"), t.Path("y/Alpha")}, "v"), "");
  EXPECT_EQ(Dump(path),
            "v\n"
            "  /Alpha folder\n"
            "  /Alpha/g file 2\n"
            "  /z folder\n"
            "  /z/beta file 3\n"
            "  /zeta folder\n"
            "  /zeta/deep folder\n"
            "  /zeta/deep/f file 1\n");
}

// The scan's calls go through the walk's disk, where a test changes the tree
// at the very call it means to.
class ChangingDisk : public pelmak::WalkDisk {
 public:
  // Refuses a folder named "closed" at any depth. Since no permission bits are involved, the
  // refusal holds for root too, and the test that uses it need not be skipped there.
  int OpenFolder(int at, const char* name, int flags) override {
    if (std::strcmp(name, "closed") == 0) {
      // The scan builds its message from errno, so it must be set as a failing system call would
      // set it.
      errno = EACCES;
      return -1;
    }
    return WalkDisk::OpenFolder(at, name, flags);
  }
  // Answers for "gone" as if it had been removed between the listing of its folder and the
  // measuring of its entries, although the file still lies on the disk. The other names are
  // measured for real.
  int Statx(int at, const char* name, int flags, unsigned mask, struct statx* out) override {
    if (std::strcmp(name, "gone") == 0) {
      errno = ENOENT;
      return -1;
    }
    return WalkDisk::Statx(at, name, flags, mask, out);
  }
};

TEST(Catalog, AnEntryGoneBeforeItIsMeasuredIsLeftOutAndAFolderThatCannotBeReadFailsTheScanBesideTheStore) {
  rp::testing::TempTree t;
  t.File("d/a/gone", "1");
  t.File("d/a/kept", "22");
  // A second "gone" directly in the scanned folder, so that both a top level and a deeper one have
  // to drop a vanished entry without failing.
  t.File("d/gone", "");
  ChangingDisk disk;
  const std::string path = t.Path("cat.sqlite");
  ASSERT_EQ(StoreScan(path, {t.Path("d")}, "v", nullptr, false, &disk), "");
  const std::string held = Dump(path);
  EXPECT_EQ(held, "v\n  /a folder\n  /a/kept file 2\n");
  // Deep in a tree of many top folders, while the ones before are stored.
  for (int f = 0; f < 30; ++f) {
    const std::string sub = t.Folder("e/top" + std::to_string(f) + "/sub");
    for (int i = 0; i < 300; ++i) ::close(::open((sub + "/f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644));
  }
  t.Folder("e/top29/sub/closed");
  // The scan reuses the name "v". Folders already written when the error comes must neither stay
  // behind nor have replaced the volume stored before.
  EXPECT_EQ(StoreScan(path, {t.Path("e")}, "v", nullptr, false, &disk),
            t.Path("e") + "/top29/sub/closed: " + std::strerror(EACCES));
  EXPECT_EQ(Dump(path), held);
}

TEST(Catalog, AVolumesRootIsTheAbsolutePathScannedWhateverTheUserTyped) {
  rp::testing::TempTree t;
  t.File("disk1/a", "1");
  t.File("disk1/sub/b", "2");
  // With a null buffer, getcwd allocates one of the size it needs; the free at the end of the test
  // belongs to it.
  char* cwd = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir(t.Path("disk1/sub").c_str()), 0);
  // The paths are typed from within disk1/sub. A trailing slash and the parts "." and ".." must
  // vanish from the stored root, and the name comes from the last part of the resolved path: "../"
  // gives disk1. Several folders give several roots joined by a line end, and the name of the
  // first.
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
  // The working directory belongs to the whole process, so tests that run later would otherwise
  // start in this tree.
  EXPECT_EQ(::chdir(cwd), 0);
  std::free(cwd);
}

TEST(Catalog, AScanThatFailsOrIsCancelledLeavesTheCatalogueAsItWas) {
  // Root passes the permission check that the chmod below relies on, so the scan would succeed and
  // the expected error would not come.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  rp::testing::TempTree t;
  t.File("d/a", "1");
  t.File("d/closed/x", "1");
  const std::string path = t.Path("cat.sqlite");
  ASSERT_EQ(StoreScan(path, {t.Path("d")}, "v"), "");
  const std::string before = Dump(path);
  // The folder was readable for the first scan, so there is a stored volume of the same name that
  // the failing scan could damage.
  t.Chmod("d/closed", 0);
  EXPECT_EQ(StoreScan(path, {t.Path("d")}, "v"), t.Path("d") + "/closed: " + std::strerror(EACCES));
  // Opened again so that the next scan has no reason to stop but the cancel flag, which is already
  // set when it starts.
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
  // The bytes of a real catalogue, read once its writer is gone, are the material for the cut one
  // below.
  const std::string whole = t.Read("good.sqlite");
  // The cut file keeps the first 2048 bytes of a real catalogue, its SQLite header included, so it
  // is recognised and then found unreadable, with a cause of its own. The text and the zeros lack
  // that header and are no catalogue to begin with.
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
    // Opening for writing is the riskier way, since it could set up a schema or a WAL in a file
    // that is not the program's own.
    for (bool writable : {false, true}) {
      try {
        Catalog cat(p, writable);
        ADD_FAILURE() << "opened";
      } catch (const CatalogError& e) {
        // The message must name the file as well as the cause. Only parts of it are compared, so
        // the rest of the wording may change.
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
    // The block ends before the file is read, so that this connection is closed and the bytes
    // compared later are its final ones.
    Database db(path, SQLITE_OPEN_READWRITE);
    db.Exec("PRAGMA user_version=99");
  }
  const std::string bytes = t.Read("cat.sqlite");
  for (bool writable : {false, true}) {
    try {
      Catalog c(path, writable);
      ADD_FAILURE() << "opened";
    } catch (const CatalogError& e) {
      // The whole message is compared here. It gives both schema numbers, the file's and the
      // program's, so raising kSchemaVersion does not break the test as long as it stays below 99.
      EXPECT_EQ(std::string(e.what()), "catalogue " + path +
                                           ": made by a newer version of pelorin-cli (schema 99, this one knows " +
                                           std::to_string(kSchemaVersion) + "); left unchanged");
    }
  }
  // A refused open must not leave even a changed header behind, in either mode.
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
    // The refusal has to come from the constructor, before a caller starts a scan whose result
    // could not be stored.
    Catalog c(path, true);
    ADD_FAILURE() << "opened for writing";
  } catch (const CatalogError& e) {
    EXPECT_EQ(std::string(e.what()), "catalogue " + path + ": cannot be written: " + std::strerror(EACCES));
  }
  t.Chmod("", 0555);  // not even the WAL may be made beside it
  EXPECT_EQ(Dump(path), before);
  // Files can be removed from a folder only while it may be written, so the permission is given
  // back before the test ends.
  t.Chmod("", 0755);
}

// A catalogue on a disk or share this user may only read, with no WAL or WAL
// index beside it (as a writer leaves it) and none that may be made there, is
// searched all the same, and nothing is made beside it. Root is bound by no
// permission, so it reads as nobody.
TEST(Catalog, ACatalogueInAFolderNoneMayWriteIsReadAsItLies) {
  // Names that a URI would read otherwise, too.
  for (const std::string name : {"cat.sqlite", "カタログ 100%?#&=.sqlite"}) {
    SCOPED_TRACE(name);
    rp::testing::TempTree t;
    t.File("d/写真_0012345.jpg", "1");
    t.File("d/写真_0012346.jpg", "2");
    t.File("d/memo.txt", "3");
    const std::string path = t.Path(name);
    ASSERT_EQ(StoreScan(path, {t.Path("d")}, "v"), "");
    // This is the state the test is about: had the writer left a WAL or its index behind, the
    // reader could use those instead of having to do without.
    ASSERT_FALSE(t.Exists(name + "-wal"));
    ASSERT_FALSE(t.Exists(name + "-shm"));
    const std::string bytes = t.Read(name);
    t.Chmod(name, 0444);
    t.Chmod("", 0555);
    // Giving up root cannot be undone, so it is done in a child, and the test process keeps its
    // rights. The child leaves through _exit, which runs no destructors and so does not touch the
    // parent's temporary tree.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The group goes first: once the user is no longer root, the process may not change its
      // group any more.
      if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
      try {
        Catalog c(path, false);
        SearchQuery q;
        // Both words must be in a name, so this finds one of the two pictures, while 写真 alone
        // finds both. Exit code 4 stands for a query that did not parse.
        if (!ParseQuery("写真 0012345", q).empty()) ::_exit(4);
        const int64_t one = Search(c, q, {});
        q = SearchQuery();
        if (!ParseQuery("写真", q).empty()) ::_exit(4);
        ::_exit(one == 1 && Search(c, q, {}) == 2 ? 0 : 1);
      } catch (const CatalogError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        ::_exit(2);
      }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Done before the checks on the child's status, so that one that returns early does not leave
    // the folder closed.
    t.Chmod("", 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong counts, 2: refused, 3: could not become nobody";
    EXPECT_FALSE(t.Exists(name + "-wal"));
    EXPECT_FALSE(t.Exists(name + "-shm"));
    EXPECT_EQ(t.Read(name), bytes);
  }
}

TEST(Catalog, NamesThatLookLikeSqlOrPatternsAreStoredAsTheyAre) {
  rp::testing::TempTree t;
  // The names cover quotes and a statement of SQL, the wildcards of LIKE and GLOB, a backslash,
  // control characters, and the first two bytes of a three-byte UTF-8 sequence. The space after
  // \x7f ends the escape, which would otherwise swallow the b of "bin" as a hex digit.
  const std::vector<std::string> names = {"'; DROP TABLE entries; --", "100%_*?.txt", "\"quoted\"",
                                          "a\\b", "\x01\x02\x7f bin", "\xe3\x81"};
  for (const std::string& n : names) t.File("d/" + n, "x");
  const std::string path = t.Path("cat.sqlite");
  ASSERT_EQ(StoreScan(path, {t.Path("d")}, "v"), "");
  std::set<std::string> stored;
  CatalogReader r(path);
  for (const VolumeInfo& v : r.Volumes())
    r.ForEachEntry(v, [&](const EntryView& e) {
      // The name, not the text, is compared: the text of the broken sequence would hold a
      // replacement character in place of its bytes.
      stored.insert(std::string(e.name));
      return true;
    });
  EXPECT_EQ(stored, std::set<std::string>(names.begin(), names.end()));
}

TEST(Catalog, ImportedListsKeepTheirSizeTextsDatesCountsAndDeeperBlocks) {
  // Dates in a list carry no zone and are read as local time, so the expected seconds need a fixed
  // one. The folder's date 2020-01-02 03:04:05 is 18:04:05 UTC of the day before in Tokyo, which
  // is 1577901845.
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
  // The folder is described here, in the block of its parent, and its files come in a block of
  // their own below. The import must join the two into one entry, whose date comes back as its
  // birth time.
  blocks[0].subfolders = {{"写真", 1, 2048, {2020, 1, 2, 3, 4, 5}}};
  // The list holds sizes as rounded text: 1536 bytes become 1.50KB. The import keeps that text,
  // which the dump marks with ~, since the exact number can no longer be known.
  blocks[0].files = {{"メモ.txt", 1536, {2021, 6, 7, 8, 9, 10}, {}},
                     {"arc.zip", 700, {2021, 6, 7, 0, 0, 0}, {pelmak::ArchiveKind::Zip, true, 12}}};
  // Its path continues that of the first block, so it goes below that folder. D:\other continues
  // none and becomes a top folder beside it.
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
  // メモ.txt stays before arc.zip, as in the list, although sorting would turn them round. The
  // volume is named after the list's file without its extension.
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
  // For an imported volume the root is the path of the list, not a folder that was scanned.
  EXPECT_EQ(v.root, list);
  EXPECT_EQ(v.files, 3);
}

// Entries are packed many to a row, by many threads a run each: every field
// of every entry must come back, whichever block or run it fell in.
// Entry n of a made-up volume, every field varied: names not UTF-8, long
// names now and then (so that blocks end at every count of entries), members,
// size texts, missing and negative times, archive counts.
void FillEntry(TreeNode& e, int n) {
  // The divisors here are different primes, so the special cases also meet in one entry: n = 77 is
  // a member whose name is not UTF-8, and n = 0 meets them all. n = 1 is a plain case: size 1,
  // modified one day before 1970, born at 1599999999, no archive count.
  e.name = (n % 7 == 0 ? "\xff" : "") + std::string(n % 97 == 0 ? 300 : 0, 'L') + "Ｆｉｌｅ_" + std::to_string(n);
  e.kind = n % 11 == 0 ? Kind::Member : Kind::File;
  e.size = n % 5 == 0 ? int64_t{1} << 50 : n;
  e.size_text = n % 13 == 0 ? "1.25KB" : "";
  // Odd entries go back a day for each n, to before 1970, and even ones go forward seven seconds,
  // so neighbours lie far apart and their differences change sign.
  e.mtime = n % 17 == 0 ? kNoTime : (n % 2 ? int64_t{-86400} * n : int64_t{1700000000} + n * 7);
  e.btime = n % 3 == 0 ? kNoTime : 1600000000 - n;
  e.archive_entries = n % 19 == 0 ? n : -1;
}

// Stores the tree as the volume "v" of the catalogue; its count of entries.
int64_t StoreVolume(const std::string& path, const TreeNode& root) {
  Catalog c(path, true);
  VolumeInfo info;
  info.name = "v";
  VolumeWriter w(c, info);
  StoreTree(w, root, nullptr);
  // The count is asked for after the commit, while the writer still exists.
  w.Commit();
  return w.Count();
}

TEST(Catalog, AVolumeOfManyBlocksAndRunsReadsBackEveryFieldOfEveryEntry) {
  rp::testing::TempTree t;
  TreeNode root;
  root.kind = Kind::Folder;
  struct Expected {
    std::string path, name, text;
    Kind kind;
    int64_t size, mtime, btime, archive;
    std::string size_text;
  };
  std::vector<Expected> expected;
  for (int f = 0; f < 30; ++f) {
    // The reference holds until the next folder is added to the vector, which may move its
    // elements. The loop below adds to folder.children alone, so it stays good there.
    TreeNode& folder = root.children.emplace_back();
    folder.name = "folder " + std::to_string(f);
    folder.kind = Kind::Folder;
    folder.mtime = f % 3 == 0 ? kNoTime : 1000000000 + f;
    // The expected rows are listed in the order the catalogue gives them: a folder, then what it
    // holds. Sizes, birth times and archive counts are not set on folders, so their defaults are
    // expected.
    expected.push_back({"/" + folder.name, folder.name, folder.name, Kind::Folder, 0, folder.mtime, kNoTime, -1, ""});
    for (int i = 0; i < 1000; ++i) {
      TreeNode& e = folder.children.emplace_back();
      const int n = f * 1000 + i;
      FillEntry(e, n);
      // Every seventh name starts with the byte FF. Its text, and the path made from the text,
      // have U+FFFD in that place and the rest unchanged.
      const std::string text = n % 7 == 0 ? "\xEF\xBF\xBD" + e.name.substr(1) : e.name;
      expected.push_back({"/" + folder.name + "/" + text, e.name, text, e.kind, e.size, e.mtime, e.btime,
                          e.archive_entries, e.size_text});
    }
  }
  const std::string path = t.Path("cat.sqlite");
  // 30 folders with 1000 entries each give 30 + 30000 = 30030.
  EXPECT_EQ(StoreVolume(path, root), static_cast<int64_t>(expected.size()));
  CatalogReader r(path);
  const VolumeInfo v = r.Volumes().at(0);
  EXPECT_EQ(v.folders, 30);
  size_t at = 0;
  r.ForEachEntry(v, [&](const EntryView& e) {
    // More rows than expected must not run past the end of the vector; the check after the loop
    // catches too few.
    if (at >= expected.size()) return false;
    const Expected& x = expected[at++];
    EXPECT_EQ(e.path, x.path);
    EXPECT_EQ(e.name, x.name);
    EXPECT_EQ(e.text, x.text);
    EXPECT_EQ(e.kind, x.kind) << x.path;
    EXPECT_EQ(e.size, x.size) << x.path;
    EXPECT_EQ(e.size_text, x.size_text) << x.path;
    EXPECT_EQ(e.size_exact, x.size_text.empty()) << x.path;
    EXPECT_EQ(e.mtime, x.mtime) << x.path;
    EXPECT_EQ(e.btime, x.btime) << x.path;
    EXPECT_EQ(e.archive_entries, x.archive) << x.path;
    // Stops at the first row with a wrong field, since one mistake in decoding would otherwise be
    // reported for thousands of rows.
    return !::testing::Test::HasFailure();
  });
  EXPECT_EQ(at, expected.size());
}

// Rows of the catalogue that belong to no volume: blocks outside every
// volume's ids, names and grams of a volume that is not there.
int64_t RowsOfNoVolume(const std::string& path) {
  sqlite3* db = nullptr;
  // Stays -1 if the file cannot be opened or the query fails, which satisfies neither the checks
  // for 0 nor the one for more than 0.
  int64_t n = -1;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    // Names and grams carry the id of their volume. A block carries only the id of its first
    // entry, so it is matched against the range of entry ids of each volume.
    if (sqlite3_prepare_v2(db,
                           "SELECT (SELECT count(*) FROM blocks b WHERE NOT EXISTS (SELECT 1 FROM volumes v WHERE "
                           "b.first BETWEEN v.first_entry AND v.last_entry)) + (SELECT count(*) FROM names WHERE "
                           "volume NOT IN (SELECT id FROM volumes)) + (SELECT count(*) FROM grams WHERE volume NOT "
                           "IN (SELECT id FROM volumes))",
                           -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
      n = sqlite3_column_int64(s, 0);
    // Finalizing a null statement does nothing, and SQLite wants its handle closed even when
    // opening failed, so both calls fit every path to here.
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return n;
}

// A volume of `files` files under folders of a thousand, big enough that
// its rows take many transactions of their own before its last one.
TreeNode WideRoot(int files) {
  TreeNode root;
  root.kind = Kind::Folder;
  for (int i = 0; i < files; ++i) {
    // True for i = 0 too, so there is a folder before the first file asks for the last one. 200000
    // files make 200 folders.
    if (i % 1000 == 0) {
      TreeNode& f = root.children.emplace_back();
      f.name = "フォルダ" + std::to_string(i / 1000);
      f.kind = Kind::Folder;
    }
    TreeNode& e = root.children.back().children.emplace_back();
    e.name = "写真ファイル_" + std::to_string(i) + ".JPG";
    e.size = i;
    e.mtime = 1700000000 + i;
  }
  return root;
}

// A new volume is stored in several transactions before the one that makes
// it a volume: until that one, readers see the catalogue as it was, and a
// writer that stops without it, dropped or killed, leaves nothing anyone sees,
// and nothing at all once the next writer has been.
TEST(Catalog, ANewVolumeIsSeenOnlyOnceCommittedAndAStoreThatStopsBeforeLeavesNothing) {
  rp::testing::TempTree t;
  t.File("small/a", "1");
  const std::string path = t.Path("cat.sqlite");
  ASSERT_EQ(StoreScan(path, {t.Path("small")}, "small"), "");
  const std::string before = Dump(path);
  const TreeNode wide = WideRoot(200000);
  VolumeInfo info;
  info.name = "wide";
  {
    Catalog c(path, true);
    VolumeWriter w(c, info);
    StoreTree(w, wide, nullptr);
    // The writer is still open with its rows stored but not committed, and the dump opens the same
    // file beside it.
    EXPECT_EQ(Dump(path), before);  // read beside the writer, not waiting for it
  }
  EXPECT_EQ(Dump(path), before);
  // The writer was destroyed without a commit, and its destructor has to take away the rows it had
  // already put in transactions of their own.
  EXPECT_EQ(RowsOfNoVolume(path), 0);
  // Killed before its last transaction: what it staged stays, seen by nobody.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // Leaving through _exit skips the destructors, so the cleaning up tested above does not happen,
  // just as when a process is killed.
  if (child == 0) {
    Catalog c(path, true);
    VolumeWriter w(c, info);
    StoreTree(w, wide, nullptr);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(Dump(path), before);
  // Shows that rows really were left behind; without this, the check after the next writer would
  // prove nothing.
  EXPECT_GT(RowsOfNoVolume(path), 0);
  // The next writer takes it away, and its own volume comes whole.
  {
    Catalog c(path, true);
    // The same name and tree as the killed store, so leftovers mixed into the new volume would
    // show as extra lines or a second hit.
    VolumeWriter w(c, info);
    StoreTree(w, wide, nullptr);
    w.Commit();
  }
  EXPECT_EQ(RowsOfNoVolume(path), 0);
  std::string expected = before + "wide\n";
  // The folders are expected in the order of the tree, フォルダ2 before フォルダ10: StoreTree stores a
  // tree as given and does not sort it.
  for (const TreeNode& folder : wide.children) {
    expected += "  /" + folder.name + " folder\n";
    for (const TreeNode& e : folder.children)
      expected += "  /" + folder.name + "/" + e.name + " file " + std::to_string(e.size) + "\n";
  }
  EXPECT_EQ(Dump(path), expected);
  Catalog c(path, false);
  SearchQuery q;
  // The number belongs to the very last file, so the hit shows that the index reaches the end of
  // the volume.
  ASSERT_EQ(ParseQuery("ファイル_199999", q), "");
  EXPECT_EQ(Search(c, q, {}), 1);
}

// Rows read one by one, in any order (forward in a block, back in it, on
// into the next, from afar, past the last), are the rows the blocks hold
// read whole: a block decoded only as far as asked is no different.
TEST(Catalog, RowsReadByIdInAnyOrderAreTheRowsOfTheirBlocks) {
  rp::testing::TempTree t;
  TreeNode root;
  root.kind = Kind::Folder;
  for (int f = 0; f < 3; ++f) {
    TreeNode& folder = root.children.emplace_back();
    folder.name = "folder " + std::to_string(f);
    folder.kind = Kind::Folder;
    folder.mtime = 1000000000 + f;
    for (int i = 0; i < 1500; ++i) FillEntry(folder.children.emplace_back(), f * 1500 + i);
  }
  const std::string path = t.Path("cat.sqlite");
  StoreVolume(path, root);
  Catalog c(path, false);
  const VolumeInfo v = c.Volumes().at(0);
  struct Whole {
    int64_t id, parent, last, size, mtime, btime, archive;
    Kind kind;
    std::string name, text, folded, size_text;
  };
  std::vector<Whole> whole;
  ForEachRowIn(c.db(), v.first_entry, v.last_entry, [&](const Row& r) {
    // The texts are copied into strings of their own, so that they can be compared long after the
    // callback's row is gone.
    whole.push_back({r.id, r.parent, r.last, r.size, r.mtime, r.btime, r.archive_entries, r.kind, std::string(r.name),
                     std::string(r.text), std::string(r.folded), std::string(r.size_text)});
    return true;
  });
  // The ids of a volume run without gaps, 3 * 1501 = 4503 of them here. The reads below rely on
  // that when they add an index to first_entry.
  ASSERT_EQ(whole.size(), static_cast<size_t>(v.last_entry - v.first_entry + 1));
  const int64_t count = static_cast<int64_t>(whole.size());
  std::vector<std::pair<std::string, std::vector<int64_t>>> orders = {{"forward", {}}, {"backward", {}},
                                                                     {"every 37th", {}}, {"to and fro", {}}};
  for (int64_t i = 0; i < count; ++i) {
    orders[0].second.push_back(i);
    orders[1].second.push_back(count - 1 - i);
    if (i % 37 == 0) orders[2].second.push_back(i);
    // Alternates between the two ends and closes in on the middle: 0, count - 1, 1, count - 2 and
    // so on. Nearly every read lands in another block than the one before.
    orders[3].second.push_back(i % 2 ? count - 1 - i / 2 : i / 2);
  }
  for (const auto& [order, indexes] : orders) {
    // A new reader for each order, so that no block decoded for the one before can help or hide a
    // mistake.
    RowReader rows(c.db());
    Row row;
    for (int64_t i : indexes) {
      ASSERT_TRUE(rows.Read(v.first_entry + i, row)) << order << " " << i;
      const Whole& w = whole[static_cast<size_t>(i)];
      EXPECT_EQ(row.id, w.id) << order;
      EXPECT_EQ(row.parent, w.parent) << order << " " << i;
      EXPECT_EQ(row.last, w.last) << order << " " << i;
      EXPECT_EQ(row.size, w.size) << order << " " << i;
      EXPECT_EQ(row.mtime, w.mtime) << order << " " << i;
      EXPECT_EQ(row.btime, w.btime) << order << " " << i;
      EXPECT_EQ(row.archive_entries, w.archive) << order << " " << i;
      EXPECT_EQ(row.kind, w.kind) << order << " " << i;
      EXPECT_EQ(row.name, w.name) << order << " " << i;
      EXPECT_EQ(row.text, w.text) << order << " " << i;
      EXPECT_EQ(row.folded, w.folded) << order << " " << i;
      EXPECT_EQ(row.size_text, w.size_text) << order << " " << i;
      if (::testing::Test::HasFailure()) return;
    }
    // The catalogue holds one volume, so the id after its last entry belongs to no row, and the
    // reader has to say so instead of giving the last row again.
    EXPECT_FALSE(rows.Read(v.last_entry + 1, row)) << order << ": past the last";
  }
}

// The first schema kept a row an entry; such a catalogue is brought up to
// date once, whole, when opened where it can be written.
TEST(Catalog, ACatalogueOfTheFirstSchemaIsBroughtUpToDateWithEverythingItHeld) {
  rp::testing::TempTree t;
  const std::string path = t.Path("old.sqlite");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // The rows cover what the conversion must carry over. Entry 1 has last = 3, so 2 and 3 lie in
  // Dir, while 4 has no parent and stands beside it. A null text means that the name is its own
  // text; entry 2 has one because its name is not UTF-8. The second volume has a size text and no
  // scan time.
  const char* const old = R"(
CREATE TABLE volumes(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, root TEXT NOT NULL, scanned INTEGER,
  fs_type TEXT NOT NULL, total_bytes INTEGER NOT NULL, free_bytes INTEGER NOT NULL, label TEXT NOT NULL,
  uuid TEXT NOT NULL, files INTEGER NOT NULL, folders INTEGER NOT NULL, members INTEGER NOT NULL,
  bytes INTEGER NOT NULL, source TEXT NOT NULL CHECK(source IN ('scan', 'list')), first_entry INTEGER NOT NULL,
  last_entry INTEGER NOT NULL);
CREATE TABLE entries(id INTEGER PRIMARY KEY, volume INTEGER NOT NULL, parent INTEGER, name BLOB NOT NULL, text TEXT,
  folded TEXT, kind INTEGER NOT NULL, size INTEGER NOT NULL, size_text TEXT, mtime INTEGER, btime INTEGER,
  archive_entries INTEGER, last INTEGER);
CREATE TABLE grams(volume INTEGER NOT NULL REFERENCES volumes(id) ON DELETE CASCADE, gram INTEGER NOT NULL,
  postings BLOB NOT NULL, PRIMARY KEY(volume, gram));
CREATE TABLE names(volume INTEGER NOT NULL REFERENCES volumes(id) ON DELETE CASCADE, first INTEGER NOT NULL,
  folded BLOB NOT NULL, PRIMARY KEY(volume, first));
INSERT INTO volumes VALUES(1, 'a', '/a', 5, 'ext4', 10, 5, '', '', 2, 1, 1, 30, 'scan', 1, 4);
INSERT INTO volumes VALUES(2, 'b', 'b.txt', NULL, '', -1, -1, '', '', 1, 0, 0, 2048, 'list', 5, 5);
INSERT INTO entries VALUES(1, 1, NULL, 'Dir', NULL, 'dir', 1, 0, NULL, 100, NULL, NULL, 3);
INSERT INTO entries VALUES(2, 1, 1, X'61FF', 'a' || char(65533), NULL, 0, 10, NULL, NULL, 200, NULL, NULL);
INSERT INTO entries VALUES(3, 1, 1, 'x.zip', NULL, NULL, 0, 20, NULL, 300, 250, 1, NULL);
INSERT INTO entries VALUES(4, 1, NULL, 'm', NULL, NULL, 2, 0, NULL, NULL, NULL, NULL, NULL);
INSERT INTO entries VALUES(5, 2, NULL, 'listed', NULL, NULL, 0, 2048, '2.00KB', 400, NULL, NULL, NULL);
INSERT INTO names VALUES(1, 0, X'6469720061efbfbd00782e7a6970006d00');
PRAGMA user_version=1;
)";
  ASSERT_EQ(sqlite3_exec(db, old, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
  // Nothing in this test opens the catalogue for writing: opening it to read is enough to bring it
  // up to date, as long as the file itself can be written.
  EXPECT_EQ(Dump(path, true),
            "a\n"
            "  /Dir folder @100\n"
            "  /Dir/a\xEF\xBF\xBD file 10 born 200 bytes:a\\xff\n"
            "  /Dir/x.zip file 20 @300 archive 1\n"
            "  /m member 0\n"
            "b\n"
            "  /listed file ~2.00KB @400\n");
  Catalog c(path, false);
  Statement version(c.db(), "PRAGMA user_version");
  ASSERT_TRUE(version.Step());
  EXPECT_EQ(version.Int(0), kSchemaVersion);
  // The old table must be gone, not merely unused beside the new blocks.
  Statement tables(c.db(), "SELECT count(*) FROM sqlite_master WHERE name = 'entries'");
  ASSERT_TRUE(tables.Step());
  EXPECT_EQ(tables.Int(0), 0);
}

// A folded text that the plain Japanese folding makes from the name is not
// kept but made again when the row is read; every other one is kept. Either
// way a row reads back its own folded text, also beside the rows read after
// it from the same block.
TEST(Catalog, EveryFormOfNameReadsBackItsFoldedTextWhereverItIsKept) {
  // Lower case and katakana to hiragana can be made again from the name, so those are not kept.
  // Full-width and half-width forms are, and so is the folding of a name that is not UTF-8.
  const struct {
    const char* name;
    const char* folded;
    bool kept;  // the folded text takes its bytes in the block
  } cases[] = {
      {"IMG_0001.JPG", "img_0001.jpg", false},   {"テスト資料1.pdf", "てすと資料1.pdf", false},
      {"写真_1.jpg", "写真_1.jpg", false},        {"report.docx", "report.docx", false},
      {"ＡＢＣ.TXT", "abc.txt", true},           {"ｼｬｼﾝ.png", "しゃしん.png", true},
      {"\xff写真.JPG", "\xEF\xBF\xBD写真.jpg", true}, {"ヴァイオリン・ソナタ", "ゔぁいおりん・そなた", false},
  };
  rp::testing::TempTree t;
  TreeNode root;
  root.kind = Kind::Folder;
  // Three copies put kept and remade texts side by side several times over, and give each word
  // searched below three hits.
  for (int copy = 0; copy < 3; ++copy)
    for (const auto& c : cases) {
      TreeNode& e = root.children.emplace_back();
      e.name = c.name;
      e.size = copy;
    }
  for (const auto& c : cases) {
    const FoldedName f = FoldName(c.name);
    NewEntry e;
    e.name = c.name;
    std::string block, bare;
    int64_t mtime = 0;
    EncodeEntry(block, mtime, e, 0, f.text, f.folded, f.plain);
    // The same entry without a folded text is the measure; the difference in length is what the
    // folded text costs.
    EncodeEntry(bare, mtime, e, 0, f.text, "", false);
    // Beyond the entry without it: its bytes and their length, the length alone, or nothing.
    const size_t more = c.kept ? f.folded.size() + 1 : f.folded.empty() ? 0 : 1;
    EXPECT_EQ(block.size(), bare.size() + more) << c.name;
  }
  const std::string path = t.Path("cat.sqlite");
  VolumeInfo info;
  info.name = "v";
  {
    Catalog c(path, true);
    VolumeWriter w(c, info);
    StoreTree(w, root, nullptr);
    w.Commit();
  }
  Catalog c(path, false);
  const VolumeInfo v = c.Volumes().at(0);
  const size_t n = std::size(cases);
  size_t at = 0;
  ForEachRowIn(c.db(), v.first_entry, v.last_entry, [&](const Row& r) {
    // The tree repeats the cases in turn, so row at belongs to case at % n.
    EXPECT_EQ(r.name, cases[at % n].name);
    EXPECT_EQ(r.folded, cases[at % n].folded) << cases[at % n].name;
    ++at;
    return true;
  });
  EXPECT_EQ(at, 3 * n);
  // Read by id, one row after another of one block, each kept as read.
  BlockCursor cursor(c.db());
  std::vector<std::string_view> folded;
  std::vector<Row> rows;
  for (size_t i = 0; i < 3 * n; ++i) {
    const Row* r = cursor.Find(v.first_entry + static_cast<int64_t>(i));
    ASSERT_NE(r, nullptr);
    rows.push_back(*r);
  }
  // Checked only after all rows have been read: the folded text of an early row must still be good
  // after later reads from its block, although it may have been made on reading and not lie in the
  // block.
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].folded, cases[i % n].folded) << i;
  // The words come in other forms than the names: small letters for capitals, hiragana and
  // half-width kana for katakana. They must match whether the folded text was kept or remade.
  for (const char* word : {"img_0001", "てすと資料", "ﾃｽﾄ資料1", "ヴァイオリン"}) {
    SearchQuery q;
    ASSERT_EQ(ParseQuery(word, q), "");
    EXPECT_EQ(Search(c, q, {}), 3) << word;
  }
}

// A catalogue of the second schema, whose blocks keep every folded text, is
// read as it is, and marked as of this schema by a program that writes it.
TEST(Catalog, ACatalogueOfTheSecondSchemaIsReadAsItIsAndMarkedOnceWritten) {
  rp::testing::TempTree t;
  t.File("d/IMG_1.JPG", "12345");
  t.File("d/テスト", "1");
  const std::string path = t.Path("cat.sqlite");
  ASSERT_EQ(StoreScan(path, {t.Path("d")}, "v"), "");
  // Dump without its second argument prints no times, so the block written below, which holds
  // none, can still give the same text.
  const std::string dump = Dump(path);
  // The block as the second schema wrote it: kind and flags (folded text),
  // parent, last, size (zigzag), then the name and the folded text in full.
  const std::string old = std::string("\x08\x00\x00\x0A\x09IMG_1.JPG\x09img_1.jpg", 24) + "\x08" +
                          std::string(1, '\0') + std::string(1, '\0') + "\x02\x09テスト\x09てすと";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* put = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE blocks SET entries = ?", -1, &put, nullptr), SQLITE_OK);
  sqlite3_bind_blob(put, 1, old.data(), static_cast<int>(old.size()), SQLITE_TRANSIENT);
  ASSERT_EQ(sqlite3_step(put), SQLITE_DONE);
  sqlite3_finalize(put);
  // The update has no condition, so exactly one changed row also shows that the whole volume lay
  // in a single block.
  ASSERT_EQ(sqlite3_changes(db), 1);
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version=2", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  auto version = [&](Catalog& c) {
    Statement s(c.db(), "PRAGMA user_version");
    s.Step();
    return s.Int(0);
  };
  {
    Catalog c(path, false);
    // Unlike the first schema, this one is not changed by opening it to read.
    EXPECT_EQ(version(c), 2);
    for (const char* word : {"IMG_1", "てすと", "ﾃｽﾄ"}) {
      SearchQuery q;
      ASSERT_EQ(ParseQuery(word, q), "");
      EXPECT_EQ(Search(c, q, {}), 1) << word;
    }
  }
  EXPECT_EQ(Dump(path), dump);
  {
    // Opening for writing is enough for the new mark; no volume has to be stored.
    Catalog c(path, true);
    EXPECT_EQ(version(c), kSchemaVersion);
  }
  EXPECT_EQ(Dump(path), dump);
  Catalog c(path, false);
  Statement block(c.db(), "SELECT entries FROM blocks");
  ASSERT_TRUE(block.Step());
  // The blocks themselves are not rewritten, so the decoder must go on reading entries that keep a
  // folded text the name alone would give.
  EXPECT_EQ(block.Bytes(0), old);
}

TEST(Catalog, AFileThatIsNoListIsRefusedNamingItAndNothingIsImported) {
  rp::testing::TempTree t;
  pelmak::LayoutOptions o;
  const std::string good = pelmak::LayoutList(o, {{"d", {}, {{"a", 1, {}, {}}}}}, false, "", "");
  const std::string ok = t.File("ok.txt", good);
  // A line that looks like one of a list, in the right encoding, but with no footer after it.
  const std::string ostrum = t.File("extract.txt", rp::EncodeCp932(":,     1Byte,  *  ,a,\r\n"));
  // A list laid out from no folders: it has the footer, so it gets past that check and fails on
  // the next.
  const std::string none = t.File("none.txt", pelmak::LayoutList(o, {}, false, "", ""));
  // The first list is good, yet the import as a whole fails, and the message names the file at
  // fault.
  EXPECT_EQ(ImportLists({ok, ostrum}).failure,
            ostrum + ": not a list made by Pelorin: it does not end with the footer of a list made by Pelorin");
  EXPECT_EQ(ImportLists({none}).failure, none + ": not a list made by Pelorin: it holds no folder block");
  // Searching backwards from position 0 can match only at the start, so this tests that the
  // message begins with the path. The cause after it is left open.
  EXPECT_EQ(ImportLists({t.Path("missing.txt")}).failure.rfind(t.Path("missing.txt") + ": ", 0), 0u);
}

}  // namespace
}  // namespace catalog
