#include "pelmak/engine/folder_walk.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <map>
#include <random>
#include <set>

#include "common/process_setup.h"
#include "common/text.h"
#include "common/testing/temp_tree.h"
#include "pelmak/engine/testing/archive_fixtures.h"

namespace pelmak {
namespace {

// The listing's entries as a record (its names still view into the listing).
FolderRecord RecordOf(const FolderListing& listing) {
  FolderRecord r;
  for (size_t i = 0; i < listing.SubfolderCount(); ++i) r.subfolders.push_back(listing.Subfolder(i));
  for (size_t i = 0; i < listing.FileCount(); ++i) r.files.push_back(listing.File(i));
  return r;
}

struct Listed {
  rp::Failure failure;
  FolderListing listing;
  FolderRecord record;
};

Listed List(const std::string& path, unsigned threads = 4, bool dates = false, bool archive_counts = false) {
  WorkPool pool(threads);
  WalkCounters counters;
  WalkOptions options;
  options.dates = dates;
  options.archive_counts = archive_counts;
  Listed l;
  l.failure = ListFolder(path, options, pool, counters, l.listing);
  l.record = RecordOf(l.listing);
  return l;
}

std::vector<std::string> FileNames(const FolderRecord& r) {
  std::vector<std::string> names;
  for (const FileEntry& f : r.files) names.emplace_back(f.name);
  return names;
}

std::vector<std::string> SubfolderNames(const FolderRecord& r) {
  std::vector<std::string> names;
  for (const SubfolderEntry& s : r.subfolders) names.emplace_back(s.name);
  return names;
}

TEST(FolderWalk, EntriesAscendWithoutRegardToCaseTiesByBytes) {
  rp::testing::TempTree tree;
  for (const char* name : {"b.txt", "a.txt", "B.txt", "Ä.txt", "ä.txt", "_x", "10", "9", "C"}) tree.File(name);
  for (const char* name : {"zeta", "Alpha", "beta"}) tree.Folder(name);
  Listed l = List(tree.root());
  ASSERT_FALSE(l.failure) << l.failure.description;
  EXPECT_EQ(SubfolderNames(l.record), (std::vector<std::string>{"Alpha", "beta", "zeta"}));
  EXPECT_EQ(FileNames(l.record),
            (std::vector<std::string>{"10", "9", "_x", "a.txt", "B.txt", "b.txt", "C", "Ä.txt", "ä.txt"}));
}

TEST(FolderWalk, HiddenEntriesAreNotListedButCountBeneathSubfolders) {
  rp::testing::TempTree tree;
  tree.File(".hidden", "xx");
  tree.Folder(".hidden_folder");
  tree.File("shown", "abc");
  tree.File("sub/.dot", "12345");
  tree.File("sub/plain", "1");
  tree.File("sub/.dotfolder/inner", "1234567");
  Listed l = List(tree.root());
  ASSERT_FALSE(l.failure);
  EXPECT_EQ(FileNames(l.record), std::vector<std::string>{"shown"});
  ASSERT_EQ(l.record.subfolders.size(), 1u);
  EXPECT_EQ(l.record.subfolders[0].file_count, 2);
  EXPECT_EQ(l.record.subfolders[0].total_size, 13);
}

TEST(FolderWalk, NestedTotalsCountEveryLevelAndDirectFilesOnlyAtTheTop) {
  rp::testing::TempTree tree;
  tree.File("sub/a", std::string(10, 'a'));
  tree.File("sub/deep/b", std::string(20, 'b'));
  tree.File("sub/deep/deeper/c", std::string(30, 'c'));
  tree.File("sub/deep/deeper/d", std::string(40, 'd'));
  tree.Folder("sub/empty");
  tree.Folder("none");
  Listed l = List(tree.root());
  ASSERT_FALSE(l.failure);
  const auto& subs = l.record.subfolders;
  ASSERT_EQ(subs.size(), 2u);
  EXPECT_EQ(subs[0].name, "none");
  EXPECT_EQ(subs[0].file_count, 0);
  EXPECT_EQ(subs[0].total_size, 0);
  EXPECT_EQ(subs[1].name, "sub");
  EXPECT_EQ(subs[1].file_count, 1);
  EXPECT_EQ(subs[1].total_size, 100);
}

TEST(FolderWalk, SymbolicLinks) {
  rp::testing::TempTree tree;
  tree.File("real/file", std::string(100, 'x'));
  tree.File("real/inner/more", std::string(50, 'y'));
  tree.Folder("target");
  tree.Symlink("target/to_file", "../real/file");
  tree.Symlink("target/to_folder", "../real");
  tree.Symlink("target/broken", "nowhere/at/all");
  tree.Symlink("target/self", "self");
  tree.File("target/sub/x", "12");
  tree.Symlink("target/sub/loop", "..");       // a link beneath: a non-folder entry, never followed
  tree.Symlink("target/sub/far", "../../real");
  Listed l = List(tree.Path("target"));
  ASSERT_FALSE(l.failure) << l.failure.description;
  const FolderRecord& r = l.record;
  EXPECT_EQ(SubfolderNames(r), (std::vector<std::string>{"sub", "to_folder"}));
  EXPECT_EQ(FileNames(r), (std::vector<std::string>{"broken", "self", "to_file"}));
  // The link to a folder has the figures of the folder it points to.
  EXPECT_EQ(r.subfolders[1].file_count, 1);
  EXPECT_EQ(r.subfolders[1].total_size, 150);
  // Beneath a subfolder links count with their own size: "12" + ".." + "../../real".
  EXPECT_EQ(r.subfolders[0].file_count, 3);
  EXPECT_EQ(r.subfolders[0].total_size, 2 + 2 + 10);
  EXPECT_EQ(r.files[0].size, 14);  // the broken link's own length
  EXPECT_EQ(r.files[2].size, 100);  // the file it points to
}

TEST(FolderWalk, FifosAreFilesAndNeverOpened) {
  rp::testing::TempTree tree;
  tree.Fifo("pipe.zip");
  tree.Fifo("sub/pipe");
  tree.File("sub/f", "123");
  WorkPool pool(2);
  WalkCounters counters;
  WalkOptions options;
  options.archive_counts = true;
  FolderListing listing;
  ASSERT_FALSE(ListFolder(tree.root(), options, pool, counters, listing));
  const FolderRecord record = RecordOf(listing);
  ASSERT_EQ(record.files.size(), 1u);
  EXPECT_EQ(record.files[0].size, 0);
  EXPECT_EQ(record.files[0].archive.kind, ArchiveKind::Zip);
  EXPECT_FALSE(record.files[0].archive.counted);
  EXPECT_EQ(record.subfolders[0].file_count, 2);
  EXPECT_EQ(record.subfolders[0].total_size, 3);
}

TEST(FolderWalk, UnreadableFolderBeneathASubfolderFailsNamingIt) {
  rp::testing::TempTree tree;
  tree.File("b/ok/file");
  tree.Folder("b/locked");
  tree.Folder("a/fine");
  tree.Folder("c/locked");
  tree.Chmod("b/locked", 0);
  tree.Chmod("c/locked", 0);
  if (::access(tree.Path("b/locked").c_str(), R_OK) == 0) GTEST_SKIP() << "permissions are not enforced here";
  // Whatever the timing, the first failure in name order is the one reported.
  for (unsigned threads : {1u, 2u, 8u}) {
    Listed l = List(tree.root(), threads);
    EXPECT_EQ(l.failure.kind, rp::FailureKind::AccessError);
    EXPECT_EQ(l.failure.path, tree.Path("b/locked"));
    EXPECT_FALSE(l.failure.description.empty());
  }
}

TEST(FolderWalk, MissingOrUnreadableTargetFolder) {
  rp::testing::TempTree tree;
  tree.File("file");
  tree.Folder("closed");
  tree.Chmod("closed", 0);
  EXPECT_EQ(List(tree.Path("missing")).failure.kind, rp::FailureKind::PathNotFound);
  EXPECT_EQ(List(tree.Path("no/such/place")).failure.kind, rp::FailureKind::PathNotFound);
  EXPECT_EQ(List(tree.Path("file")).failure.kind, rp::FailureKind::PathNotFound);
  EXPECT_EQ(List("").failure.kind, rp::FailureKind::PathNotFound);
  if (::access(tree.Path("closed").c_str(), R_OK) != 0) {
    Listed l = List(tree.Path("closed"));
    EXPECT_EQ(l.failure.kind, rp::FailureKind::AccessError);
    EXPECT_EQ(l.failure.path, tree.Path("closed"));
    // A subfolder whose figures cannot be had fails the same way.
    l = List(tree.root());
    EXPECT_EQ(l.failure.kind, rp::FailureKind::AccessError);
    EXPECT_EQ(l.failure.path, tree.Path("closed"));
  }
}

// Entries that vanish between the reading of the target folder and the walk of
// its subfolders are skipped, whatever their depth; the run goes on.
TEST(FolderWalk, FoldersThatVanishBeforeTheWalkAreSkipped) {
  const struct {
    const char* removed;
    std::vector<std::string> subfolders;
    int64_t a_size;  // total size of "a" afterwards
  } cases[] = {
      {"b", {"a", "c"}, 3},
      {"c", {"a", "b"}, 3},
      {"a/deep", {"a", "b", "c"}, 1},
  };
  for (const auto& c : cases) {
    rp::testing::TempTree tree;
    tree.File("a/x", "1");
    tree.File("a/deep/y", "22");
    tree.File("b/inside/z", "333");
    tree.Folder("c");
    tree.File("file.txt", "f");
    for (unsigned threads : {1u, 4u}) {
      WorkPool pool(threads);
      WalkCounters counters;
      WalkOptions options;
      const std::string gone = tree.Path(c.removed);
      bool removed = false;
      options.before_subfolder_walk = [&] { removed = std::filesystem::remove_all(gone) > 0; };
      FolderListing listing;
      rp::Failure f = ListFolder(tree.root(), options, pool, counters, listing);
      ASSERT_TRUE(removed) << c.removed;
      ASSERT_FALSE(f) << c.removed << ": " << f.description << " " << f.path;
      const FolderRecord record = RecordOf(listing);
      EXPECT_EQ(SubfolderNames(record), c.subfolders) << c.removed;
      EXPECT_EQ(record.subfolders[0].total_size, c.a_size) << c.removed;
      EXPECT_EQ(FileNames(record), std::vector<std::string>{"file.txt"}) << c.removed;
      tree.File("a/deep/y", "22");
      tree.File("b/inside/z", "333");
      tree.Folder("c");
    }
  }
}

TEST(FolderWalk, InvalidUtf8NamesAreShownWithReplacementCharacters) {
  rp::testing::TempTree tree;
  tree.File("bad\xff\xfe.txt", "abcd");
  tree.File("ok.txt");
  Listed l = List(tree.root());
  ASSERT_FALSE(l.failure);
  EXPECT_EQ(FileNames(l.record), (std::vector<std::string>{"bad\xEF\xBF\xBD\xEF\xBF\xBD.txt", "ok.txt"}));
  EXPECT_EQ(l.record.files[0].size, 4);
}

TEST(FolderWalk, DatesAreLocalTimeOfModificationAndCreation) {
  setenv("TZ", "UTC", 1);
  tzset();
  rp::testing::TempTree tree;
  tree.File("f");
  tree.SetTime("f", 1216631130);  // 2008-07-21 09:05:30 UTC
  tree.Folder("sub");
  Listed l = List(tree.root(), 2, true);
  ASSERT_FALSE(l.failure);
  const DateTime& m = l.record.files[0].modified;
  EXPECT_EQ(DateTimeText(m), "2008/07/21 9:05:30");
  const DateTime& c = l.record.subfolders[0].created;
  EXPECT_GE(c.year, 2020);  // made just now, whether birth time or modification time
}

// The dates the walk gives are those localtime_r gives, also on the days a
// zone changes its offset (by an hour, by half an hour, by a whole day), with
// leap seconds, and far from today.
TEST(FolderWalk, DatesAreLocalTimeAcrossZoneChanges) {
  const char* const zones[] = {"Europe/Berlin",   "America/New_York", "Australia/Lord_Howe",
                               "Pacific/Apia",    "right/UTC",        "EST5EDT,M3.2.0,M11.1.0"};
  const long long days[] = {
      1616889600,  // 2021-03-28: Europe to summer time
      1615680000,  // 2021-03-14: America to summer time
      1617494400,  // 2021-04-04: Lord Howe back by half an hour
      1325116800,  // 2011-12-29: Apia skips a day
      1483142400,  // 2016-12-31: a leap second at its end
      -300000000,  // 1960
      4102444800,  // 2100
  };
  rp::testing::TempTree tree;
  std::vector<long long> times;
  for (long long day : days) {
    for (long long t = day - 86400; t < day + 2 * 86400; t += 1799) times.push_back(t);
  }
  for (size_t i = 0; i < times.size(); ++i) {
    std::string name = "f";
    name += std::to_string(i);
    tree.File(name);
    tree.SetTime(name, times[i]);
  }
  for (const char* zone : zones) {
    setenv("TZ", zone, 1);
    tzset();
    Listed l = List(tree.root(), 4, true);
    ASSERT_FALSE(l.failure);
    ASSERT_EQ(l.record.files.size(), times.size());
    for (const FileEntry& f : l.record.files) {
      const long long t = times[std::stoul(std::string(f.name.substr(1)))];
      const time_t tt = static_cast<time_t>(t);
      struct tm tm {};
      ASSERT_NE(localtime_r(&tt, &tm), nullptr);
      const DateTime want{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
      EXPECT_EQ(DateTimeText(f.modified), DateTimeText(want)) << zone << " " << t;
    }
  }
  setenv("TZ", "UTC", 1);
  tzset();
}

// Enough names for the sort to be cut over several workers, made to meet
// every case of its keys: long shared beginnings, letter case, folding that
// changes the length (ß, ﬁ), non-ASCII, bytes that are no UTF-8, names that
// begin other names.
TEST(FolderWalk, ManyNamesAreInListOrderWhateverTheirShape) {
  const std::vector<std::string> stems = {"IMG_",       "img_",        "Photo_2024_holiday_at_the_sea_", "photo_2024_",
                                          "Straße_",    "STRASSE_",    "ﬁle_",                           "FILE_",
                                          "Σίσυφος_",   "σίσυφος_",    "データ",                          "写真_",
                                          "bad\xff\xfe", "Ab",          "aB",                              "ab"};
  std::mt19937 random(5);
  std::set<std::string> names;
  while (names.size() < 20000) {
    std::string name = stems[random() % stems.size()];
    if (random() % 4) name += std::to_string(random() % 100000);
    if (random() % 3 == 0) name += random() % 2 ? ".JPG" : ".jpg";
    names.insert(name);
  }
  // The longest names a folder takes, in both cases and with a letter beyond ASCII.
  names.insert({std::string(255, 'Z'), std::string(255, 'z'), std::string(253, 'z') + "é"});
  rp::testing::TempTree tree;
  for (const std::string& name : names) tree.File(name);
  std::vector<std::string> want(names.begin(), names.end());
  std::sort(want.begin(), want.end(), [](const std::string& a, const std::string& b) {
    const std::string ka = rp::FoldCase(rp::ToValidUtf8(a)), kb = rp::FoldCase(rp::ToValidUtf8(b));
    return ka != kb ? ka < kb : a < b;
  });
  for (std::string& name : want) name = rp::ToValidUtf8(name);
  for (unsigned threads : {1u, 8u}) {
    Listed l = List(tree.root(), threads);
    ASSERT_FALSE(l.failure);
    EXPECT_EQ(FileNames(l.record), want) << threads;
  }
}

TEST(FolderWalk, FortyThousandFilesInOneFolder) {
  rp::testing::TempTree tree;
  for (int i = 0; i < 40000; ++i) tree.File("many/f" + std::to_string(i));
  tree.File("many/sub/x", "1");
  Listed l = List(tree.Path("many"));
  ASSERT_FALSE(l.failure);
  EXPECT_EQ(l.record.files.size(), 40000u);
  EXPECT_EQ(l.record.files.front().name, "f0");
  EXPECT_EQ(l.record.files.back().name, "f9999");
}

TEST(FolderWalk, AHugeSubfolderIsSummedWhole) {
  rp::testing::TempTree tree;
  int64_t total = 0;
  for (int i = 0; i < 5000; ++i) {
    tree.File("sub/f" + std::to_string(i), std::string(static_cast<size_t>(i % 7), 'x'));
    total += i % 7;
  }
  tree.File("sub/inner/g", "12345");
  for (unsigned threads : {1u, 6u}) {
    Listed l = List(tree.root(), threads);
    ASSERT_FALSE(l.failure);
    ASSERT_EQ(l.record.subfolders.size(), 1u);
    EXPECT_EQ(l.record.subfolders[0].file_count, 5000);
    EXPECT_EQ(l.record.subfolders[0].total_size, total + 5);
  }
}

// A tree of random shape, listed with one worker and with many.
TEST(FolderWalk, ParallelWalkEqualsSerialWalk) {
  rp::testing::TempTree tree;
  std::mt19937 random(42);
  std::vector<std::string> folders = {"t"};
  for (int i = 0; i < 300; ++i) {
    const std::string parent = folders[random() % folders.size()];
    folders.push_back(parent + "/d" + std::to_string(i) + (random() % 3 == 0 ? "X" : ""));
    tree.Folder(folders.back());
  }
  for (int i = 0; i < 3000; ++i) {
    const std::string& folder = folders[random() % folders.size()];
    tree.File(folder + "/f" + std::to_string(i) + (random() % 2 ? ".Txt" : ""), std::string(random() % 300, 'z'));
  }
  ListOptions layout;
  layout.show_extension = true;
  std::string serial, parallel;
  {
    Listed l = List(tree.Path("t"), 1);
    ASSERT_FALSE(l.failure);
    AppendFolderBlock(serial, layout, l.record);
    ASSERT_GT(l.record.subfolders.size(), 3u);
  }
  for (unsigned threads : {3u, 16u}) {
    Listed l = List(tree.Path("t"), threads);
    ASSERT_FALSE(l.failure);
    parallel.clear();
    AppendFolderBlock(parallel, layout, l.record);
    EXPECT_EQ(parallel, serial) << threads;
  }
}

// Archives are counted apart from the sizes, largest first: every file line
// still gets its own file's result, whatever the number of workers.
TEST(FolderWalk, ArchiveCountsAreTheSameOnAnyNumberOfWorkers) {
  rp::testing::TempTree tree;
  for (int i = 0; i < 60; ++i) {
    const int n = i % 17 == 0 ? 3000 + i : (i * 7) % 50;
    const auto entries = testing::NumberedEntries(n);
    std::string name = "a";
    name += std::to_string(i);
    switch (i % 4) {
      case 0: tree.File(name + ".lzh", testing::LzhArchive(entries, i % 3)); break;
      case 1: tree.File(name + ".ZIP", testing::ZipArchive(entries)); break;
      case 2: tree.File(name + ".rar", testing::Rar4Archive(entries)); break;
      default: tree.File(name + ".Rar", testing::Rar5Archive(entries)); break;
    }
  }
  tree.File("broken.zip", "PK not an archive");
  tree.Folder("folder.zip");
  tree.Symlink("link.lzh", "a0.lzh");
  tree.Symlink("dangling.rar", "nowhere.rar");
  tree.File("notes.txt", "text");
  auto results = [&](unsigned threads) {
    Listed l = List(tree.root(), threads, false, true);
    EXPECT_FALSE(l.failure) << l.failure.description;
    std::map<std::string, ArchiveResult> by_name;
    for (const FileEntry& f : l.record.files) by_name[std::string(f.name)] = f.archive;
    EXPECT_EQ(SubfolderNames(l.record), std::vector<std::string>{"folder.zip"});
    return by_name;
  };
  const auto serial = results(1);
  ASSERT_EQ(serial.size(), 64u);
  EXPECT_EQ(serial.at("a0.lzh"), (ArchiveResult{ArchiveKind::Lzh, true, 3000}));
  EXPECT_EQ(serial.at("link.lzh"), serial.at("a0.lzh"));
  EXPECT_EQ(serial.at("a5.ZIP"), (ArchiveResult{ArchiveKind::Zip, true, 35}));
  EXPECT_EQ(serial.at("a34.rar"), (ArchiveResult{ArchiveKind::Rar, true, 3034}));
  EXPECT_EQ(serial.at("a7.Rar"), (ArchiveResult{ArchiveKind::Rar, true, 49}));
  EXPECT_EQ(serial.at("broken.zip"), (ArchiveResult{ArchiveKind::Zip, false, 0}));
  EXPECT_EQ(serial.at("dangling.rar"), (ArchiveResult{ArchiveKind::Rar, false, 0}));
  EXPECT_EQ(serial.at("notes.txt"), ArchiveResult{});
  for (unsigned threads : {3u, 16u}) EXPECT_EQ(results(threads), serial) << threads;
}

TEST(FolderWalk, DeepTreesHaveNoDepthOrPathLengthLimit) {
  rp::testing::TempTree tree;
  tree.Folder("top/sub");
  // A chain far longer than any whole path the system accepts, made and
  // removed by relative calls.
  const std::string name(60, 'n');
  constexpr int kDepth = 200;
  std::vector<int> fds{::open(tree.Path("top/sub").c_str(), O_RDONLY | O_DIRECTORY)};
  for (int i = 0; i < kDepth; ++i) {
    ASSERT_EQ(::mkdirat(fds.back(), name.c_str(), 0777), 0);
    fds.push_back(::openat(fds.back(), name.c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_GE(fds.back(), 0);
  }
  const int file = ::openat(fds.back(), "bottom", O_WRONLY | O_CREAT, 0666);
  ASSERT_EQ(::write(file, "1234", 4), 4);
  ::close(file);
  Listed l = List(tree.Path("top"));
  EXPECT_FALSE(l.failure) << l.failure.description;
  ASSERT_EQ(l.record.subfolders.size(), 1u);
  EXPECT_EQ(l.record.subfolders[0].total_size, 4);
  ::unlinkat(fds.back(), "bottom", 0);
  for (int i = kDepth; i > 0; --i) {
    ::close(fds[i]);
    ::unlinkat(fds[i - 1], name.c_str(), AT_REMOVEDIR);
  }
  ::close(fds[0]);
}

TEST(FolderWalk, DeepTreesWithSiblingsFitTheUsualDescriptorLimit) {
  // Every level has siblings besides the folder that leads on, so with one
  // worker a sibling waits at each level while the walk goes deeper.
  rp::testing::TempTree tree;
  std::string level = "top";
  constexpr int kDepth = 300;
  for (int i = 0; i < kDepth; ++i) {
    // Names differ per level, so that the listing order differs too.
    for (const char* sibling : {"a", "m", "z"}) tree.File(level + "/" + sibling + std::to_string(i) + "/f", "x");
    level += "/d" + std::to_string(i);
  }
  struct rlimit old_limit;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old_limit), 0);
  if (old_limit.rlim_max != RLIM_INFINITY && old_limit.rlim_max < 4 * kDepth) GTEST_SKIP() << "hard limit too low";
  struct rlimit low = old_limit;
  low.rlim_cur = 100;  // well below the levels of the tree, as sessions start
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  rp::RaiseOpenFileLimit();  // as every program does at its start
  Listed l = List(tree.Path("top"), 1);
  ::setrlimit(RLIMIT_NOFILE, &old_limit);
  EXPECT_FALSE(l.failure) << l.failure.description << " " << l.failure.path.substr(0, 80);
  ASSERT_EQ(l.record.subfolders.size(), 4u);
  EXPECT_EQ(l.record.subfolders[1].total_size, 3 * (kDepth - 1));
}

TEST(FolderWalk, CancelledWalkStops) {
  rp::testing::TempTree tree;
  tree.File("sub/a");
  std::atomic<bool> cancel{true};
  WorkPool pool(2);
  WalkCounters counters;
  WalkOptions options;
  options.cancel = &cancel;
  FolderListing listing;
  ListFolder(tree.root(), options, pool, counters, listing);
  EXPECT_EQ(counters.folders.load(), 1u);  // the target folder itself, nothing beneath
}

}  // namespace
}  // namespace pelmak
