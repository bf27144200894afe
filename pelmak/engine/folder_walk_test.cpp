/*
 * Builds small trees on disk, lists them and checks the resulting records against figures worked
 * out by hand. Most tests go through the List helper, which takes the path and, where a test needs
 * them, the number of workers, switches for dates and archive counts, and a disk. Two tests call
 * ListFolder directly with their own pool, counters and options. The parallel tests take the
 * listing made with one worker as the reference and require larger pools to give the same result.
 */
#include "pelmak/engine/folder_walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <random>

#include "common/testing/temp_tree.h"
#include "pelmak/engine/testing/archive_fixtures.h"
#include "pelmak/engine/testing/listed.h"

namespace pelmak {
namespace {

using namespace pelmak::testing;  // the listing helpers

TEST(FolderWalk, SymbolicLinks) {
  rp::testing::TempTree tree;
  tree.File("real/file", std::string(100, 'x'));
  tree.File("real/inner/more", std::string(50, 'y'));
  tree.Folder("target");
  tree.Symlink("target/to_file", "../real/file");
  tree.Symlink("target/to_folder", "../real");
  tree.Symlink("target/broken", "nowhere/at/all");
  // A link to itself can never be resolved, so it must end up as a file line like the broken one
  // rather than fail the walk.
  tree.Symlink("target/self", "self");
  tree.File("target/sub/x", "12");
  // Following this one would lead back into target and round in a circle.
  tree.Symlink("target/sub/loop", "..");       // a link beneath: a non-folder entry, never followed
  // Following this one would add the 150 bytes of real to the size of sub.
  tree.Symlink("target/sub/far", "../../real");
  Listed l = List(tree.Path("target"));
  ASSERT_FALSE(l.failure) << l.failure.description;
  const FolderRecord& r = l.record;
  EXPECT_EQ(SubfolderNames(r), (std::vector<std::string>{"sub", "to_folder"}));
  EXPECT_EQ(FileNames(r), (std::vector<std::string>{"broken", "self", "to_file"}));
  // The link to a folder has the figures of the folder it points to.
  EXPECT_EQ(r.subfolders[1].file_count, 1);
  // The size covers all levels, 100 + 50, while the file count above takes only the file directly
  // inside.
  EXPECT_EQ(r.subfolders[1].total_size, 150);
  // Beneath a subfolder links count with their own size: "12" + ".." + "../../real".
  EXPECT_EQ(r.subfolders[0].file_count, 3);
  EXPECT_EQ(r.subfolders[0].total_size, 2 + 2 + 10);
  EXPECT_EQ(r.files[0].size, 14);  // the broken link's own length
  // Index 2 because broken and self sort before to_file.
  EXPECT_EQ(r.files[2].size, 100);  // the file it points to
}

// Opening a FIFO for reading normally blocks until a writer comes, so a walk that opened one would
// hang here instead of failing an expectation.
TEST(FolderWalk, FifosAreFilesAndNeverOpened) {
  rp::testing::TempTree tree;
  // The archive extension makes this pipe a candidate for counting, the one case in which a file
  // of the target folder would be opened.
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
  // The kind comes from the name alone; counted stays false because the content is not read.
  EXPECT_EQ(record.files[0].archive.kind, ArchiveKind::Zip);
  EXPECT_FALSE(record.files[0].archive.counted);
  // The pipe counts as a file but adds no bytes: pipe and f make 2, and the size is the 3 bytes of
  // f.
  EXPECT_EQ(record.subfolders[0].file_count, 2);
  EXPECT_EQ(record.subfolders[0].total_size, 3);
}

TEST(FolderWalk, MissingOrUnreadableTargetFolder) {
  rp::testing::TempTree tree;
  tree.File("file");
  tree.Folder("closed");
  tree.Chmod("closed", 0);
  EXPECT_EQ(List(tree.Path("missing")).failure.kind, rp::FailureKind::PathNotFound);
  EXPECT_EQ(List(tree.Path("no/such/place")).failure.kind, rp::FailureKind::PathNotFound);
  // A target that exists but is not a folder is reported like a missing one.
  EXPECT_EQ(List(tree.Path("file")).failure.kind, rp::FailureKind::PathNotFound);
  EXPECT_EQ(List("").failure.kind, rp::FailureKind::PathNotFound);
  // Removed once it was opened: missing too, not a missing file.
  tree.File("removed/x");
  ChangeAtOpening remove(tree.Path("removed"), ChangeAtOpening::kAfter,
                         [&] { std::filesystem::remove_all(tree.Path("removed")); });
  const Listed removed = List(tree.Path("removed"), 2, false, false, remove);
  EXPECT_EQ(removed.failure.kind, rp::FailureKind::PathNotFound);
  EXPECT_EQ(removed.failure.path, tree.Path("removed"));
  // Root can read a folder whatever its mode, so these checks run only where mode 0 really shuts
  // the folder.
  if (::access(tree.Path("closed").c_str(), R_OK) != 0) {
    Listed l = List(tree.Path("closed"));
    EXPECT_EQ(l.failure.kind, rp::FailureKind::AccessError);
    EXPECT_EQ(l.failure.path, tree.Path("closed"));
    // A subfolder whose figures cannot be had fails the same way.
    l = List(tree.root());
    EXPECT_EQ(l.failure.kind, rp::FailureKind::AccessError);
    // The target itself is readable here; the failure names the subfolder that stopped the walk.
    EXPECT_EQ(l.failure.path, tree.Path("closed"));
  }
}

TEST(FolderWalk, DatesAreLocalTimeOfModificationAndCreation) {
  // The expected text is in UTC, so the zone must be set before the walk turns time stamps into
  // local time.
  setenv("TZ", "UTC", 1);
  tzset();
  rp::testing::TempTree tree;
  tree.File("f");
  tree.SetTime("f", 1216631130);  // 2008-07-21 09:05:30 UTC
  tree.Folder("sub");
  Listed l = List(tree.root(), 2, true);
  ASSERT_FALSE(l.failure);
  const DateTime& m = l.record.files[0].modified;
  // The hour is written without a leading zero, unlike the minutes and seconds.
  EXPECT_EQ(DateTimeText(m), "2008/07/21 9:05:30");
  const DateTime& c = l.record.subfolders[0].created;
  // The creation time can't be set to a known value, so only a lower bound is checked; a date left
  // unfilled would have year 0.
  EXPECT_GE(c.year, 2020);  // made just now, whether birth time or modification time
}

TEST(FolderWalk, FortyThousandFilesInOneFolder) {
  rp::testing::TempTree tree;
  for (int i = 0; i < 40000; ++i) tree.File("many/f" + std::to_string(i));
  tree.File("many/sub/x", "1");
  Listed l = List(tree.Path("many"));
  ASSERT_FALSE(l.failure);
  // The file in sub must not be added to these 40000.
  EXPECT_EQ(l.record.files.size(), 40000u);
  EXPECT_EQ(l.record.files.front().name, "f0");
  // Names compare character by character, not as numbers: f9999 comes after f39999 because 9 is
  // greater than 3.
  EXPECT_EQ(l.record.files.back().name, "f9999");
}

// A tree of random shape, listed with one worker and with many.
TEST(FolderWalk, ParallelWalkEqualsSerialWalk) {
  rp::testing::TempTree tree;
  // The fixed seed lets a failure be repeated on the same tree.
  std::mt19937 random(42);
  std::vector<std::string> folders = {"t"};
  for (int i = 0; i < 300; ++i) {
    // The parent is drawn from the folders made so far, so it always exists and the tree grows
    // deep as well as wide.
    const std::string parent = folders[random() % folders.size()];
    // The number keeps names unique; the occasional capital X brings mixed case into the sorting.
    folders.push_back(parent + "/d" + std::to_string(i) + (random() % 3 == 0 ? "X" : ""));
    tree.Folder(folders.back());
  }
  for (int i = 0; i < 3000; ++i) {
    const std::string& folder = folders[random() % folders.size()];
    tree.File(folder + "/f" + std::to_string(i) + (random() % 2 ? ".Txt" : ""), std::string(random() % 300, 'z'));
  }
  LayoutOptions layout;
  layout.show_extension = true;
  std::string serial, parallel;
  {
    Listed l = List(tree.Path("t"), 1);
    ASSERT_FALSE(l.failure);
    AppendFolderBlock(serial, layout, l.record);
    // Makes sure the target has several subfolders, so that there is work to spread and an order
    // to get wrong.
    ASSERT_GT(l.record.subfolders.size(), 3u);
  }
  for (unsigned threads : {3u, 16u}) {
    Listed l = List(tree.Path("t"), threads);
    ASSERT_FALSE(l.failure);
    // AppendFolderBlock appends, so the block of the previous round has to go first.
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
    // Numbers 0, 17, 34 and 51 get 3000 entries and more, and fall on a different format each; the
    // rest get 0 to 49, such as 35 for number 5.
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
  // A folder with an archive's name must stay a subfolder and get no archive result.
  tree.Folder("folder.zip");
  tree.Symlink("link.lzh", "a0.lzh");
  tree.Symlink("dangling.rar", "nowhere.rar");
  tree.File("notes.txt", "text");
  auto results = [&](unsigned threads) {
    Listed l = List(tree.root(), threads, false, true);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda returns a
    // map.
    EXPECT_FALSE(l.failure) << l.failure.description;
    std::map<std::string, ArchiveResult> by_name;
    // The entry's name is only a view, so the key is made a string of its own that outlives the
    // listing.
    for (const FileEntry& f : l.record.files) by_name[std::string(f.name)] = f.archive;
    EXPECT_EQ(SubfolderNames(l.record), std::vector<std::string>{"folder.zip"});
    return by_name;
  };
  const auto serial = results(1);
  // The 60 numbered archives plus broken.zip, link.lzh, dangling.rar and notes.txt; folder.zip is
  // not among the files.
  ASSERT_EQ(serial.size(), 64u);
  EXPECT_EQ(serial.at("a0.lzh"), (ArchiveResult{ArchiveKind::Lzh, true, 3000}));
  EXPECT_EQ(serial.at("link.lzh"), serial.at("a0.lzh"));
  EXPECT_EQ(serial.at("a5.ZIP"), (ArchiveResult{ArchiveKind::Zip, true, 35}));
  EXPECT_EQ(serial.at("a34.rar"), (ArchiveResult{ArchiveKind::Rar, true, 3034}));
  EXPECT_EQ(serial.at("a7.Rar"), (ArchiveResult{ArchiveKind::Rar, true, 49}));
  // The extension still sets the kind when the content can't be counted.
  EXPECT_EQ(serial.at("broken.zip"), (ArchiveResult{ArchiveKind::Zip, false, 0}));
  EXPECT_EQ(serial.at("dangling.rar"), (ArchiveResult{ArchiveKind::Rar, false, 0}));
  EXPECT_EQ(serial.at("notes.txt"), ArchiveResult{});
  for (unsigned threads : {3u, 16u}) EXPECT_EQ(results(threads), serial) << threads;
}

TEST(FolderWalk, CancelledWalkStops) {
  rp::testing::TempTree tree;
  tree.File("sub/a");
  // Set before the walk starts, so the outcome does not depend on timing.
  std::atomic<bool> cancel{true};
  WorkPool pool(2);
  WalkCounters counters;
  WalkOptions options;
  options.cancel = &cancel;
  FolderListing listing;
  // The returned failure and the listing are left alone, since they mean nothing after a cancel;
  // only the counter is checked.
  ListFolder(tree.root(), options, pool, counters, listing);
  EXPECT_EQ(counters.folders.load(), 1u);  // the target folder itself, nothing beneath
}

}  // namespace
}  // namespace pelmak
