/*
 * Lists small trees made on disk and compares the file names and subfolder figures that come back
 * with figures worked out by hand. Subclasses of WalkDisk sit between the walk and the system: one
 * notes the names of the folders opened, others change the device or inode that a stat reports, so
 * mounts are imitated without making any. As several workers call them at once, the noted names
 * are kept under a mutex, and what the others compare with is set before the listing starts. The
 * last test asks BoundsOf() directly.
 */
#include "pelmak/engine/walk_bounds.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <set>

#include "common/testing/temp_tree.h"
#include "common/unique_fd.h"
#include "pelmak/engine/testing/listed.h"

namespace pelmak {
namespace {

using namespace pelmak::testing;  // the listing helpers

struct Figures {
  int64_t files, total;
  bool operator==(const Figures&) const = default;
};

std::map<std::string, Figures> SubfolderFigures(const FolderRecord& r) {
  std::map<std::string, Figures> figures;
  for (const SubfolderEntry& s : r.subfolders) figures[std::string(s.name)] = {s.file_count, s.total_size};
  return figures;
}

// The system's calls, with the names of the folders opened kept.
class OpeningsSeen : public WalkDisk {
 public:
  // The name is noted before the call, so a failed open counts as well. The lock is dropped before
  // the system call, so that workers do not wait for each other's opens.
  int OpenFolder(int at, const char* name, int flags) override {
    {
      std::lock_guard lock(mutex_);
      opened_.insert(name);
    }
    return WalkDisk::OpenFolder(at, name, flags);
  }
  std::set<std::string> opened() {
    std::lock_guard lock(mutex_);
    return opened_;
  }

 private:
  std::mutex mutex_;
  std::set<std::string> opened_;
};

// An excluded entry is not listed, counted in no figure, and never entered.
TEST(WalkBounds, ExcludedEntriesAreNotListedCountedOrEntered) {
  // The sizes are such that a total tells which entries went into it: 111027 for photos is 1000 +
  // 10000 + 100000 + 7 + 20. The file count beside it is 3, since only files directly in photos
  // count, while the total takes in tmp and @eaDir too.
  rp::testing::TempTree tree;
  tree.File("keep.txt", "1");
  tree.File("a.tmp", std::string(10, 'a'));
  tree.File("@eaDir/x", std::string(100, 'x'));
  tree.File("photos/p.jpg", std::string(1000, 'p'));
  tree.File("photos/tmp/t", std::string(10000, 't'));
  tree.File("photos/@eaDir/thumb", std::string(100000, 'h'));
  tree.File("photos/b.tmp", std::string(7, 'b'));
  tree.File("photos/._p.jpg", std::string(20, 'm'));
  const struct {
    std::vector<std::string> patterns;
    bool litter;
    std::vector<std::string> files;
    std::map<std::string, Figures> subfolders;
    std::set<std::string> never_opened;
  } cases[] = {
      {{}, false, {"a.tmp", "keep.txt"}, {{"@eaDir", {1, 100}}, {"photos", {3, 111027}}}, {}},
      {{"*.tmp"}, false, {"keep.txt"}, {{"@eaDir", {1, 100}}, {"photos", {2, 111020}}}, {}},
      {{}, true, {"a.tmp", "keep.txt"}, {{"photos", {2, 11007}}}, {"@eaDir"}},
      {{"photos/tmp"}, false, {"a.tmp", "keep.txt"}, {{"@eaDir", {1, 100}}, {"photos", {3, 101027}}}, {"tmp"}},
      {{"tmp"}, false, {"a.tmp", "keep.txt"}, {{"@eaDir", {1, 100}}, {"photos", {3, 101027}}}, {"tmp"}},
      {{"/tmp"}, false, {"a.tmp", "keep.txt"}, {{"@eaDir", {1, 100}}, {"photos", {3, 111027}}}, {}},
      {{"photos/*.jpg"}, false, {"a.tmp", "keep.txt"}, {{"@eaDir", {1, 100}}, {"photos", {1, 110007}}}, {}},
      // A leading dot is no exception, as in exclusion lists elsewhere.
      {{"*.jpg"}, false, {"a.tmp", "keep.txt"}, {{"@eaDir", {1, 100}}, {"photos", {1, 110007}}}, {}},
      {{"p*"}, false, {"a.tmp", "keep.txt"}, {{"@eaDir", {1, 100}}}, {"photos"}},
      {{"*/*/*"}, false, {"a.tmp", "keep.txt"}, {{"@eaDir", {1, 100}}, {"photos", {3, 1027}}}, {}},
  };
  for (const auto& c : cases) {
    ExcludePatterns patterns;
    for (const std::string& p : c.patterns) patterns.Add(p);
    if (c.litter) patterns.AddLitter();
    WalkOptions options;
    options.exclude = &patterns;
    for (unsigned threads : {1u, 4u}) {
      // A new disk for each run, so that names opened in one run are not held against the next.
      OpeningsSeen disk;
      const Listed l = ListWith(tree.root(), options, threads, disk);
      const std::string what = (c.patterns.empty() ? "" : c.patterns[0]) + (c.litter ? " litter" : "");
      ASSERT_FALSE(l.failure) << what << l.failure.description;
      EXPECT_EQ(FileNames(l.record), c.files) << what;
      EXPECT_EQ(SubfolderFigures(l.record), c.subfolders) << what;
      for (const std::string& name : c.never_opened) EXPECT_EQ(disk.opened().count(name), 0u) << what << " " << name;
    }
  }
}

// The system's calls, with the folders named "mnt" on a device of their own.
class MountedFolders : public WalkDisk {
 public:
  explicit MountedFolders(std::set<ino_t> mounted) : mounted_(std::move(mounted)) {}
  // Statx() and StatFolder() both move the minor number up by one, so a folder looks to be on the
  // same foreign device whichever of the two is used. Files inside keep the real device, as only
  // the inodes in the set are matched.
  int Statx(int at, const char* name, int flags, unsigned mask, struct statx* out) override {
    const int r = WalkDisk::Statx(at, name, flags, mask, out);
    if (r == 0 && mounted_.count(out->stx_ino)) ++out->stx_dev_minor;
    return r;
  }
  int StatFolder(int fd, struct stat* out) override {
    const int r = WalkDisk::StatFolder(fd, out);
    if (r == 0 && mounted_.count(out->st_ino)) out->st_dev = makedev(major(out->st_dev), minor(out->st_dev) + 1);
    return r;
  }

 private:
  std::set<ino_t> mounted_;
};

ino_t InodeOf(const std::string& path) {
  struct stat st;
  // EXPECT and not ASSERT, as ASSERT returns without a value and cannot stand in a function that
  // has one.
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

// As du -x: a subfolder on another file system keeps its line, its figures 0,
// and figures beneath leave out what lies on other file systems.
TEST(WalkBounds, OneFileSystem) {
  rp::testing::TempTree tree;
  tree.File("mnt/big", std::string(500, 'b'));
  tree.File("sub/own", "12");
  tree.File("sub/mnt/far", std::string(300, 'f'));
  tree.File("sub/mnt/deeper/farther", "123");
  tree.File("file", "x");
  MountedFolders disk({InodeOf(tree.Path("mnt")), InodeOf(tree.Path("sub/mnt"))});
  // Off, the foreign device changes nothing: sub totals 2 + 300 + 3 = 305. On, both mnt folders
  // are left unentered and sub keeps the 2 bytes of own.
  for (const bool one : {false, true}) {
    WalkOptions options;
    options.one_file_system = one;
    const Listed l = ListWith(tree.root(), options, 3, disk);
    ASSERT_FALSE(l.failure) << l.failure.description;
    EXPECT_EQ(FileNames(l.record), std::vector<std::string>{"file"});
    const std::map<std::string, Figures> want =
        one ? std::map<std::string, Figures>{{"mnt", {0, 0}}, {"sub", {1, 2}}}
            : std::map<std::string, Figures>{{"mnt", {1, 500}}, {"sub", {1, 305}}};
    EXPECT_EQ(SubfolderFigures(l.record), want) << one;
  }
}

// /proc, /sys and /dev keep their lines with figures 0 beneath any other
// target folder, reached through a link at the top or met beneath.
TEST(WalkBounds, ProcSysAndDevAreNeverEnteredFromElsewhere) {
  for (const char* folder : {"/proc", "/sys", "/dev"}) {
    struct stat st;
    if (::stat(folder, &st) != 0) GTEST_SKIP() << folder << " is missing here";
  }
  rp::testing::TempTree tree;
  tree.Symlink("p", "/proc");
  tree.Symlink("s", "/sys");
  tree.Symlink("d", "/dev");
  tree.File("sub/own", "12");
  tree.File("sub/proc/x", std::string(50, 'x'));  // a folder of that name that is no /proc
  tree.File("other/proc/y", std::string(70, 'y'));  // one that is, below
  // The folder other/proc reports itself as /proc, as a bind mount would.
  class ProcBelow : public WalkDisk {
   public:
    explicit ProcBelow(ino_t ino) : ino_(ino) {}
    // Only the stat of an opened folder is changed; Statx() still reports the temporary folder's
    // own numbers. The whole struct is replaced by that of /proc, so device and inode fit
    // together.
    int StatFolder(int fd, struct stat* out) override {
      const int r = WalkDisk::StatFolder(fd, out);
      if (r == 0 && out->st_ino == ino_) return ::stat("/proc", out);
      return r;
    }

   private:
    ino_t ino_;
  } disk(InodeOf(tree.Path("other/proc")));
  const Listed l = ListWith(tree.root(), WalkOptions{}, 4, disk);
  ASSERT_FALSE(l.failure) << l.failure.description;
  const std::map<std::string, Figures> figures = SubfolderFigures(l.record);
  EXPECT_EQ(figures.at("p"), (Figures{0, 0}));
  EXPECT_EQ(figures.at("s"), (Figures{0, 0}));
  EXPECT_EQ(figures.at("d"), (Figures{0, 0}));
  // 2 bytes of own and 50 of proc/x: the name proc alone stops nothing. In other the 70 bytes of y
  // stay out and no file lies directly in it, so both figures are 0.
  EXPECT_EQ(figures.at("sub"), (Figures{1, 52}));
  EXPECT_EQ(figures.at("other"), (Figures{0, 0}));
}

// For a target in one of these folders BoundsOf() leaves unsized empty. The link d is followed by
// open(), so its descriptor is that of /dev itself. A folder that cannot be opened here is passed
// over.
TEST(WalkBounds, ATargetFolderInProcSysOrDevIsWalkedThrough) {
  rp::testing::TempTree tree;
  tree.Symlink("d", "/dev");
  for (const std::string path : {std::string("/dev"), std::string("/proc/self"), tree.Path("d")}) {
    rp::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY));
    if (fd.get() < 0) continue;
    EXPECT_TRUE(BoundsOf(path, fd.get(), nullptr, false, SystemDisk()).unsized.empty()) << path;
  }
  rp::UniqueFd fd(::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY));
  const WalkBounds bounds = BoundsOf(tree.root(), fd.get(), nullptr, false, SystemDisk());
  struct stat st;
  size_t present = 0;
  for (const char* folder : {"/proc", "/sys", "/dev"}) present += ::stat(folder, &st) == 0;
  EXPECT_EQ(bounds.unsized.size(), present);
}

}  // namespace
}  // namespace pelmak
