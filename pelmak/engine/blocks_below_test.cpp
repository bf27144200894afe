#include "pelmak/engine/blocks_below.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/cp932.h"
#include "common/testing/temp_tree.h"
#include "pelmak/engine/folder_walk.h"
#include "pelmak/engine/list_run.h"
#include "pelmak/engine/testing/archive_fixtures.h"
#include "pelmak/engine/walk_disk.h"

namespace pelmak {
namespace {

const std::string kRule = std::string(60, '/') + "\r\n";

RunInput Input(const rp::testing::TempTree& tree, const std::string& target, unsigned depth) {
  RunInput in;
  in.target_folders = {tree.Path(target)};
  in.output_folder = tree.root() + "/";
  in.output_file_name = "list.txt";
  in.form = OutputForm::Txt;
  in.check2 = true;
  in.save_settings = false;
  in.depth = depth;
  return in;
}

std::string ListOf(const rp::testing::TempTree& tree, const RunInput& in) {
  const RunResult r = RunListCreation(in);
  EXPECT_EQ(r.status, RunStatus::Succeeded) << r.failure.description << " " << r.failure.path;
  return rp::DecodeCp932(tree.Read("list.txt"));
}

// The folder of each block's header, in list order.
std::vector<std::string> Headers(const std::string& list) {
  std::vector<std::string> headers;
  for (size_t at = 0; (at = list.find(kRule, at)) != std::string::npos; at += kRule.size()) {
    const size_t line = at + kRule.size(), end = list.find("\r\n", line);
    if (list.compare(end + 2, kRule.size(), kRule) != 0) continue;
    headers.push_back(list.substr(line, list.find("　フォルダ数", line) - line));
    at = end + 2;
  }
  return headers;
}

// The block whose header names `folder`, header and all.
std::string BlockOf(const std::string& list, const std::string& folder) {
  const size_t begin = list.find(kRule + folder + "　");
  return begin == std::string::npos ? "" : list.substr(begin, list.find("\r\n\r\n", begin) + 4 - begin);
}

void MakeTree(rp::testing::TempTree& tree) {
  tree.File("data/top.txt", "a");
  tree.File("data/docs/d.txt", "f");
  tree.File("data/photos/p1.jpg", "bb");
  tree.File("data/photos/.hidden", "hhhh");
  tree.File("data/photos/2023/y.jpg", "e");
  tree.File("data/photos/2024/x.jpg", "dddd");
  tree.File("data/photos/2024/夏/beach.jpg", "ccc");
  tree.File("data/photos/@eaDir/thumb", "tttttt");
  tree.Symlink("data/photos/link", "../docs");
}

TEST(BlocksBelow, EveryLevelDepthFirstEachFoldersBlockBeforeItsSubfolders) {
  rp::testing::TempTree tree;
  MakeTree(tree);
  const struct {
    unsigned depth;
    std::vector<std::string> headers;
  } cases[] = {
      {1, {"data"}},
      {2, {"data", "data/docs", "data/photos"}},
      {3, {"data", "data/docs", "data/photos", "data/photos/2023", "data/photos/2024", "data/photos/@eaDir"}},
      {0,
       {"data", "data/docs", "data/photos", "data/photos/2023", "data/photos/2024", "data/photos/2024/夏",
        "data/photos/@eaDir"}},
      {40, {"data", "data/docs", "data/photos", "data/photos/2023", "data/photos/2024", "data/photos/2024/夏",
            "data/photos/@eaDir"}},
  };
  const std::string one_level = ListOf(tree, Input(tree, "data", 1));
  for (const auto& c : cases) {
    const std::string list = ListOf(tree, Input(tree, "data", c.depth));
    EXPECT_EQ(Headers(list), c.headers) << c.depth;
    // The target folder's block is the one-level list's, byte for byte.
    EXPECT_EQ(BlockOf(list, "data"), BlockOf(one_level, "data")) << c.depth;
    if (c.depth == 1) {
      EXPECT_EQ(list, one_level);
    }
  }
  // A folder's block below: links are file lines as they count beneath,
  // hidden entries are not listed, subfolders carry their totals.
  EXPECT_EQ(BlockOf(ListOf(tree, Input(tree, "data", 0)), "data/photos"),
            kRule + "data/photos　フォルダ数：3　ファイル数:2\r\n" + kRule +
                ": フォルダ    1file       1Byte  *  2023\r\n"
                ": フォルダ    1file       7Byte  *  2024\r\n"
                ": フォルダ    1file       6Byte  *  @eaDir\r\n"
                ":       7Byte  *  link\r\n"
                ":       2Byte  *  p1.jpg\r\n\r\n");
}

// In path form a deeper header is the folder's path, and its block is the one
// that folder gets as a target folder of its own.
TEST(BlocksBelow, InPathFormABlockBelowIsTheFoldersOwnBlock) {
  rp::testing::TempTree tree;
  MakeTree(tree);
  tree.File("data/photos/2024/archive.zip", testing::ZipArchive(testing::NumberedEntries(5)));
  for (const bool dates_and_counts : {false, true}) {
    RunInput in = Input(tree, "data", 0);
    in.naming = FolderNaming::Path;
    in.check1 = in.check5 = dates_and_counts;
    const std::string list = ListOf(tree, in);
    EXPECT_EQ(Headers(list)[4], tree.Path("data/photos/2024"));
    RunInput alone = Input(tree, "data/photos/2024", 1);
    alone.naming = FolderNaming::Path;
    alone.check1 = alone.check5 = dates_and_counts;
    const std::string own = ListOf(tree, alone);
    EXPECT_EQ(BlockOf(list, tree.Path("data/photos/2024")), BlockOf(own, tree.Path("data/photos/2024")));
    EXPECT_EQ(BlockOf(list, tree.Path("data/photos/2024")).find("5file") != std::string::npos, dates_and_counts);
  }
}

// Excluded folders get no block, and patterns with a '/' hold from the target folder at every level.
TEST(BlocksBelow, ExcludedFoldersHaveNoBlock) {
  rp::testing::TempTree tree;
  MakeTree(tree);
  const struct {
    std::vector<std::string> patterns;
    bool litter;
    std::vector<std::string> headers;
  } cases[] = {
      {{}, true, {"data", "data/docs", "data/photos", "data/photos/2023", "data/photos/2024", "data/photos/2024/夏"}},
      {{"photos/2024"}, false, {"data", "data/docs", "data/photos", "data/photos/2023", "data/photos/@eaDir"}},
      {{"2024/*"}, false,
       {"data", "data/docs", "data/photos", "data/photos/2023", "data/photos/2024", "data/photos/2024/夏",
        "data/photos/@eaDir"}},
      {{"photos/2024/*"}, true, {"data", "data/docs", "data/photos", "data/photos/2023", "data/photos/2024"}},
  };
  for (const auto& c : cases) {
    RunInput in = Input(tree, "data", 0);
    in.exclude_patterns = c.patterns;
    in.exclude_litter = c.litter;
    EXPECT_EQ(Headers(ListOf(tree, in)), c.headers) << (c.patterns.empty() ? "litter" : c.patterns[0]);
  }
}

// Blocks far deeper than any whole path the system takes.
TEST(BlocksBelow, NoPathLengthLimit) {
  rp::testing::TempTree tree;
  tree.Folder("top");
  const std::string name(60, 'n');
  constexpr int kDepth = 100;
  std::vector<int> fds{::open(tree.Path("top").c_str(), O_RDONLY | O_DIRECTORY)};
  for (int i = 0; i < kDepth; ++i) {
    ASSERT_EQ(::mkdirat(fds.back(), name.c_str(), 0777), 0);
    fds.push_back(::openat(fds.back(), name.c_str(), O_RDONLY | O_DIRECTORY));
  }
  const int file = ::openat(fds.back(), "bottom", O_WRONLY | O_CREAT, 0666);
  ::close(file);
  const std::string list = ListOf(tree, Input(tree, "top", 0));
  EXPECT_EQ(Headers(list).size(), size_t{kDepth} + 1);
  EXPECT_NE(list.find("*  bottom\r\n"), std::string::npos);
  ::unlinkat(fds.back(), "bottom", 0);
  for (int i = kDepth; i > 0; --i) {
    ::close(fds[i]);
    ::unlinkat(fds[i - 1], name.c_str(), AT_REMOVEDIR);
  }
  ::close(fds[0]);
}

}  // namespace
// A nested tree: three branches a level, five levels, files of many sizes,
// one folder large enough that its sizes are read in batches.
void MakeNestedTree(rp::testing::TempTree& tree) {
  std::vector<std::string> level{"nest"};
  int made = 0;
  for (int d = 0; d < 5; ++d) {
    std::vector<std::string> next;
    for (const std::string& folder : level) {
      for (int f = 0; f < 2 + d; ++f, ++made) {
        tree.File(folder + "/f" + std::to_string(f) + (f % 2 ? ".txt" : ".DAT"), std::string(made * 37 % 1000, 'x'));
      }
      if (d < 4) {
        for (const char* branch : {"a", "B", "c"}) next.push_back(folder + "/" + branch + std::to_string(d));
      }
    }
    level = std::move(next);
  }
  for (int f = 0; f < 1500; ++f) tree.File("nest/a0/B1/big/n" + std::to_string(f), std::string(f % 7, 'y'));
  tree.Folder("nest/B0/empty/below");
}

// Every block of a list of every level is the block its folder gets listed
// as a target folder of its own, in every form.
TEST(BlocksBelow, EveryBlockOfANestedTreeIsItsFoldersOwnList) {
  rp::testing::TempTree tree;
  MakeNestedTree(tree);
  const struct {
    unsigned depth;
    bool dates_and_counts;
    size_t blocks;
  } cases[] = {{0, false, 1 + 3 + 9 + 27 + 81 + 3}, {0, true, 1 + 3 + 9 + 27 + 81 + 3}, {3, false, 1 + 3 + 9 + 1}};
  for (const auto& c : cases) {
    RunInput in = Input(tree, "nest", c.depth);
    in.naming = FolderNaming::Path;
    in.check1 = in.check5 = c.dates_and_counts;
    const std::string list = ListOf(tree, in);
    const std::vector<std::string> headers = Headers(list);
    ASSERT_EQ(headers.size(), c.blocks) << c.depth;
    for (const std::string& folder : headers) {
      RunInput alone = in;
      alone.target_folders = {folder};
      alone.depth = 1;
      const std::string own = ListOf(tree, alone);
      EXPECT_EQ(BlockOf(list, folder), BlockOf(own, folder)) << folder;
      EXPECT_NE(BlockOf(own, folder), "") << folder;
    }
  }
}

// A folder below with more lines than one task formats: its lines, merged
// from every chunk it was measured in and formatted in pieces, are in the
// order and form its own list has, at every boundary between pieces.
TEST(BlocksBelow, ABigFolderBelowIsItsOwnListAcrossPieces) {
  rp::testing::TempTree tree;
  const char* const stems[] = {"IMG_", "img_", "Ärger", "dsc", "_x", "夏"};
  for (int f = 0; f < 17000; ++f) {
    tree.File("top/big/" + std::string(stems[f % 6]) + std::to_string(f * 7919 % 17000) + (f % 3 ? ".jpg" : ".RAW"),
              std::string(f % 5, 'z'));
  }
  tree.File("top/big/below/one.txt", "1");
  for (const bool dates : {false, true}) {
    RunInput in = Input(tree, "top", 0);
    in.naming = FolderNaming::Path;
    in.check1 = dates;
    const std::string list = ListOf(tree, in);
    RunInput alone = in;
    alone.target_folders = {tree.Path("top/big")};
    alone.depth = 1;
    const std::string own = BlockOf(ListOf(tree, alone), tree.Path("top/big"));
    EXPECT_NE(own.find("ファイル数:17000"), std::string::npos);
    EXPECT_EQ(BlockOf(list, tree.Path("top/big")), own);
  }
}

// Every call answers a millisecond late, as on a share far away.
class SlowDisk : public WalkDisk {
 public:
  int Statx(int at, const char* name, int flags, unsigned mask, struct statx* out) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return WalkDisk::Statx(at, name, flags, mask, out);
  }
};

// Where the calls wait, the folders with blocks are measured a few entries a
// task on many workers: the list is the same.
TEST(BlocksBelow, WhereTheCallsWaitTheListIsTheSame) {
  rp::testing::TempTree tree;
  MakeNestedTree(tree);
  const std::string expected = tree.Read((ListOf(tree, Input(tree, "nest", 0)), "list.txt"));
  SlowDisk disk;
  WorkPool pool(2);
  WalkCounters counters;
  LayoutOptions layout;
  layout.csv = false;
  layout.show_extension = true;
  BlocksBelow below(0, layout);
  WalkOptions walk;
  walk.below = &below;
  std::string bytes;
  ListWriter writer(layout, [&bytes](std::string_view b) {
    bytes.append(b);
    return rp::Failure{};
  });
  FolderListing top;
  ASSERT_FALSE(ListFolder(tree.Path("nest"), walk, pool, counters, top, {}, disk));
  EXPECT_TRUE(pool.CallsWait());
  writer.FolderBlock("nest", top);
  below.Write("nest", writer);
  writer.End("");
  EXPECT_EQ(bytes, expected);
}

// Counts the folders the walk opens, by their paths.
class CountingDisk : public WalkDisk {
 public:
  int OpenFolder(int at, const char* name, int flags) override {
    std::string path = name;
    if (name[0] != '/') {
      char held[PATH_MAX];
      const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(at)).c_str(), held, sizeof held);
      path = (n > 0 ? std::string(held, static_cast<size_t>(n)) : std::string("?")) + "/" + name;
      if (path.size() >= 2 && path.compare(path.size() - 2, 2, "/.") == 0) path.resize(path.size() - 2);
    }
    const int fd = WalkDisk::OpenFolder(at, name, flags);
    if (fd >= 0) {
      std::lock_guard lock(mutex_);
      ++opened_[path];
    }
    return fd;
  }
  std::map<std::string, int> Opened() const { return opened_; }

 private:
  std::mutex mutex_;
  std::map<std::string, int> opened_;
};

// However deep a folder lies, it is read once: the walk of the target
// folder's figures makes the blocks below it too.
TEST(BlocksBelow, EachFolderIsReadOnceWhateverItsDepth) {
  rp::testing::TempTree tree;
  MakeNestedTree(tree);
  ListOf(tree, Input(tree, "nest", 0));  // list.txt, on the system's own calls
  for (const unsigned threads : {1u, 4u}) {
    CountingDisk disk;
    RunInput in = Input(tree, "nest", 0);
    in.output_file_name = "counted.txt";
    in.disk = &disk;
    rp::RunControl control;
    control.threads = threads;
    ASSERT_EQ(RunListCreation(in, control).status, RunStatus::Succeeded);
    EXPECT_EQ(tree.Read("counted.txt"), tree.Read("list.txt"));
    const std::map<std::string, int> opened = disk.Opened();
    EXPECT_EQ(opened.size(), size_t{1 + 3 + 9 + 27 + 81 + 3});
    for (const auto& [path, times] : opened) EXPECT_EQ(times, 1) << path;
  }
}

}  // namespace pelmak
