#include "pelmak/engine/subfolder_walk.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <filesystem>
#include <map>
#include <mutex>

#include "common/process_setup.h"
#include "common/testing/temp_tree.h"
#include "pelmak/engine/entry_reader.h"
#include "pelmak/engine/testing/listed.h"

namespace pelmak {
namespace {

using namespace pelmak::testing;  // the listing helpers

TEST(SubfolderWalk, HiddenEntriesAreNotListedButCountBeneathSubfolders) {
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

TEST(SubfolderWalk, NestedTotalsCountEveryLevelAndDirectFilesOnlyAtTheTop) {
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

TEST(SubfolderWalk, UnreadableFolderBeneathASubfolderFailsNamingIt) {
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

// A folder that vanishes or stops being a folder while the walk goes on is
// gone, whatever its depth and whenever it happens: before the walk of the
// subfolders, or between the reading of its parent and its own opening
// (becoming a file or a link), or once it is open (its reading fails). The
// run goes on.
TEST(SubfolderWalk, FoldersThatChangeDuringTheWalkAreGone) {
  enum Change { kRemove, kFile, kLink };
  const struct {
    const char* folder;
    Change change;
    const char* at;  // the opening of this folder, "" the first
    ChangeAtOpening::When when;
    std::vector<std::string> subfolders;
    int64_t a_size;  // total size of "a" afterwards
  } cases[] = {
      {"b", kRemove, "", ChangeAtOpening::kBefore, {"a", "c"}, 3},
      {"c", kRemove, "", ChangeAtOpening::kBefore, {"a", "b"}, 3},
      {"a/deep", kRemove, "", ChangeAtOpening::kBefore, {"a", "b", "c"}, 1},
      {"b", kFile, "b", ChangeAtOpening::kBefore, {"a", "c"}, 3},
      {"a/deep", kFile, "deep", ChangeAtOpening::kBefore, {"a", "b", "c"}, 1},
      {"a/deep", kLink, "deep", ChangeAtOpening::kBefore, {"a", "b", "c"}, 1},
      {"c", kRemove, "c", ChangeAtOpening::kAfter, {"a", "b"}, 3},
      {"b", kRemove, "b", ChangeAtOpening::kAfter, {"a", "c"}, 3},
      {"a/deep", kRemove, "deep", ChangeAtOpening::kAfter, {"a", "b", "c"}, 1},
  };
  for (const auto& c : cases) {
    for (unsigned threads : {1u, 4u}) {
      rp::testing::TempTree tree;
      tree.File("a/x", "1");
      tree.File("a/deep/y", "22");
      tree.File("b/inside/z", "333");
      tree.Folder("c");
      tree.File("file.txt", "f");
      const std::string what = std::string(c.folder) + " " + std::to_string(c.change) + " at " + c.at;
      bool changed = false;
      ChangeAtOpening disk(c.at, c.when, [&] {
        changed = std::filesystem::remove_all(tree.Path(c.folder)) > 0;
        if (c.change == kFile) tree.File(c.folder, "4444");
        if (c.change == kLink) tree.Symlink(c.folder, "x");
      });
      Listed l = List(tree.root(), threads, false, false, disk);
      ASSERT_TRUE(changed) << what;
      ASSERT_FALSE(l.failure) << what << ": " << l.failure.description << " " << l.failure.path;
      EXPECT_EQ(SubfolderNames(l.record), c.subfolders) << what;
      EXPECT_EQ(l.record.subfolders[0].total_size, c.a_size) << what;
      EXPECT_EQ(FileNames(l.record), std::vector<std::string>{"file.txt"}) << what;
    }
  }
}

TEST(SubfolderWalk, AHugeSubfolderIsSummedWhole) {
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

TEST(SubfolderWalk, DeepTreesHaveNoDepthOrPathLengthLimit) {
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

TEST(SubfolderWalk, DeepTreesWithSiblingsFitTheUsualDescriptorLimit) {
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

}  // namespace
}  // namespace pelmak

namespace pelmak {
namespace {

// Each entry measured in one call. On FUSE that call takes the attributes
// the lookup just brought (a second call is a second round trip); on NFS or
// SMB, which keep attributes across lookups, and on a disk, it asks as stat()
// does, so that no size is older than the walk.
TEST(SubfolderWalk, EveryEntryIsMeasuredOnceFromHeldAttributesOnlyOnFuse) {
  class Measures : public WalkDisk {
   public:
    explicit Measures(long type) : type_(type) {}
    int Statx(int at, const char* name, int flags, unsigned mask, struct statx* out) override {
      std::lock_guard lock(mutex);
      ++calls[name];
      if (flags & AT_STATX_DONT_SYNC) ++held;
      else ++synced;
      return WalkDisk::Statx(at, name, flags, mask, out);
    }
    int StatEntry(int at, const char* name, struct stat* out) override {
      if (at != AT_FDCWD) {
        std::lock_guard lock(mutex);
        ++calls[name];
        ++synced;
      }
      return WalkDisk::StatEntry(at, name, out);
    }
    int StatFileSystem(int fd, struct statfs* out) override {
      const int r = WalkDisk::StatFileSystem(fd, out);
      out->f_type = type_;
      return r;
    }
    long type_;
    std::mutex mutex;
    std::map<std::string, int> calls;
    int held = 0, synced = 0;
  };
  rp::testing::TempTree tree;
  tree.File("top.txt", "1");
  tree.File("sub/a", "22");
  tree.File("sub/deep/b", "333");
  for (int i = 0; i < 3000; ++i) tree.File("big/f" + std::to_string(i), "x");
  const struct {
    const char* what;
    long type;
    bool held;
  } cases[] = {
      {"FUSE", 0x65735546, true},
      {"NFS", 0x6969, false},
      {"SMB 2", 0xFE534D42, false},
      {"ext4", 0xEF53, false},
  };
  for (const auto& c : cases) {
    Measures disk(c.type);
    Listed l = List(tree.root(), 4, true, false, disk);
    ASSERT_FALSE(l.failure) << c.what;
    ASSERT_EQ(l.record.subfolders.size(), 2u) << c.what;
    EXPECT_EQ(l.record.subfolders[0].total_size, 3000) << c.what;
    EXPECT_EQ(l.record.subfolders[1].total_size, 5) << c.what;
    EXPECT_EQ(c.held ? disk.synced : disk.held, 0) << c.what;
    EXPECT_EQ(c.held ? disk.held : disk.synced, 3005) << c.what;
    for (const char* name : {"top.txt", "sub", "big", "a", "b", "f0", "f1500", "f2999"}) {
      EXPECT_EQ(disk.calls[name], 1) << c.what << " " << name;
    }
  }
}

// A share whose listing gives no entry types and whose every call answers
// late: each entry's type is a call of its own, made beside the reading of
// its folder, and the figures are those of a disk that gives the types.
TEST(SubfolderWalk, EntriesOfUnknownTypeOnASlowShareAreMeasuredBesideTheReading) {
  class NoTypesLate : public WalkDisk {
   public:
    long ReadEntries(int fd, void* buffer, size_t size) override {
      const long n = WalkDisk::ReadEntries(fd, buffer, size);
      for (long pos = 0; pos < n;) {
        auto* d = reinterpret_cast<LinuxDirent64*>(static_cast<char*>(buffer) + pos);
        d->d_type = DT_UNKNOWN;
        pos += d->d_reclen;
      }
      return n;
    }
    int Statx(int at, const char* name, int flags, unsigned mask, struct statx* out) override {
      const int now = in_flight.fetch_add(1) + 1;
      for (int most = most_in_flight.load(); now > most && !most_in_flight.compare_exchange_weak(most, now);) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      const int r = WalkDisk::Statx(at, name, flags, mask, out);
      in_flight.fetch_sub(1);
      return r;
    }
    std::atomic<int> in_flight{0}, most_in_flight{0};
  };
  // Subfolders and files mixed, a level deeper too: the same figures.
  rp::testing::TempTree tree;
  for (int i = 0; i < 120; ++i) {
    const std::string sub = "one/s" + std::to_string(i);
    tree.File(sub + "/f", std::string(i + 1, 'x'));
    if (i % 3 == 0) tree.File(sub + "/deeper/g", std::string(7, 'y'));
    tree.File("one/file" + std::to_string(i), std::string(2 * i, 'z'));
  }
  tree.File("two/only", "abc");
  const Listed typed = List(tree.root(), 2);
  ASSERT_FALSE(typed.failure);
  NoTypesLate disk;
  const Listed untyped = List(tree.root(), 2, false, false, disk);
  ASSERT_FALSE(untyped.failure) << untyped.failure.description;
  ASSERT_EQ(untyped.record.subfolders.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(untyped.record.subfolders[i].file_count, typed.record.subfolders[i].file_count) << i;
    EXPECT_EQ(untyped.record.subfolders[i].total_size, typed.record.subfolders[i].total_size) << i;
  }
  EXPECT_EQ(untyped.record.subfolders[0].file_count, 120);
  // A subfolder of files alone: its 200 entries are not measured one after another.
  rp::testing::TempTree flat;
  for (int i = 0; i < 200; ++i) flat.File("one/file" + std::to_string(i), "x");
  NoTypesLate flat_disk;
  const Listed l = List(flat.root(), 2, false, false, flat_disk);
  ASSERT_FALSE(l.failure);
  ASSERT_EQ(l.record.subfolders.size(), 1u);
  EXPECT_EQ(l.record.subfolders[0].file_count, 200);
  EXPECT_GE(flat_disk.most_in_flight.load(), 4);
}

}  // namespace
}  // namespace pelmak
