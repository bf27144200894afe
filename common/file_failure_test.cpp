/*
 * Builds real files, folders, links and FIFOs in a temporary tree, runs ReadWholeFile,
 * ReplaceFileAtomically and FileReader on them, and checks both the returned Failure and what is
 * left on disk. A Failure converts to true when something went wrong, so ASSERT_FALSE around a
 * call means that it succeeded. Limits and signal handlers belong to the whole process: the file
 * size limit is put back before its results are checked, and the memory limit is set only in a
 * child process.
 */
#include "common/file_failure.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "common/testing/child_process.h"
#include "common/testing/temp_tree.h"

namespace rp {
namespace {

using testing::TempTree;

// Root passes permission checks, so a case that expects the system to deny access would fail for
// it.
bool Privileged() { return ::geteuid() == 0; }

// Names starting with a dot count too, so a hidden temporary file left behind shows up as one
// entry too many.
size_t EntriesIn(const std::string& folder) {
  size_t n = 0;
  DIR* d = ::opendir(folder.c_str());
  while (dirent* e = ::readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ++n;
  ::closedir(d);
  return n;
}

struct KindCase {
  const char* name;
  std::string path;  // relative to the tree; "" stays empty
  FailureKind read;
  // The outcome of replacing the same path after the read; None means that the file is written.
  FailureKind write;
};

TEST(FileFailure, EachKindFromARealSituation) {
  if (Privileged()) GTEST_SKIP() << "permissions do not hold for root";
  TempTree t;
  t.File("file.txt", "x");
  t.File("locked.txt", "x");
  t.Chmod("locked.txt", 0);
  t.Folder("folder");
  t.Folder("closed");
  t.File("closed/inside.txt", "x");
  // Closed only after inside.txt is in it. Mode 0555 still allows lookups, so reading
  // closed/new.txt finds its folder and gives FileNotFound, while creating it is denied.
  t.Chmod("closed", 0555);
  // A link to itself makes stat fail with ELOOP, which ClassifyErrno has no case for and so sorts
  // as Other.
  t.Symlink("loop", "loop");
  // Strings with a NUL need their length spelled out, since construction from a plain literal
  // stops at the NUL: "file.txt" is 8 bytes, the NUL 1 and "junk" 4, hence 13. A name of 256 bytes
  // is one over the usual limit of 255.
  const KindCase cases[] = {
      {"missing file", "nothere.txt", FailureKind::FileNotFound, FailureKind::None},
      {"missing folder", "nofolder/x.txt", FailureKind::PathNotFound, FailureKind::PathNotFound},
      {"file used as folder", "file.txt/x.txt", FailureKind::PathNotFound, FailureKind::PathNotFound},
      {"empty name part", "folder/", FailureKind::PathNotFound, FailureKind::PathNotFound},
      {"a folder", "folder", FailureKind::AccessError, FailureKind::AccessError},
      {"protected file", "locked.txt", FailureKind::AccessError, FailureKind::AccessError},
      {"read-only folder", "closed/new.txt", FailureKind::FileNotFound, FailureKind::AccessError},
      {"link loop", "loop", FailureKind::Other, FailureKind::Other},
      {"NUL in the name", std::string("file.txt\0junk", 13), FailureKind::PathNotFound, FailureKind::PathNotFound},
      {"NUL in a folder name", std::string("folder\0junk/x.txt", 17), FailureKind::PathNotFound,
       FailureKind::PathNotFound},
      {"NUL after a new name", std::string("new.txt\0", 8), FailureKind::PathNotFound, FailureKind::PathNotFound},
      {"name part too long", std::string(256, 'n'), FailureKind::Other, FailureKind::Other},
      {"path of a megabyte", std::string(1 << 20, 'p') + ".txt", FailureKind::Other, FailureKind::Other},
      {"folder name too long", std::string(300, 'f') + "/x.txt", FailureKind::Other, FailureKind::Other},
  };
  for (const KindCase& c : cases) {
    const std::string path = t.Path(c.path);
    std::string contents;
    Failure r = ReadWholeFile(path, contents);
    EXPECT_EQ(r.kind, c.read) << c.name;
    if (r) {
      EXPECT_EQ(r.path, path) << c.name;
      EXPECT_FALSE(r.description.empty()) << c.name;
    }
    // The read has to come first: this call creates nothere.txt, which would then no longer be
    // missing.
    EXPECT_EQ(ReplaceFileAtomically(path, "new").kind, c.write) << c.name;
  }
  EXPECT_FALSE(t.Exists("new.txt")) << "a NUL names no file to create";
  // Without the NUL check, stat would see just "folder" and answer true.
  EXPECT_FALSE(IsFolder(t.Path(std::string("folder\0junk", 11))));
  EXPECT_FALSE(PathExists(t.Path(std::string("file.txt\0", 9))));
  std::string ignored;
  EXPECT_EQ(ReadWholeFile("", ignored).kind, FailureKind::AccessError);
  EXPECT_EQ(ReplaceFileAtomically("", "x").kind, FailureKind::AccessError);
}

TEST(FileFailure, DescriptionIsTheSystemsText) {
  TempTree t;
  std::string contents;
  // The missing folder makes the kind PathNotFound, but the text still comes from the plain errno,
  // ENOENT.
  Failure f = ReadWholeFile(t.Path("none/x"), contents);
  EXPECT_EQ(f.description, std::strerror(ENOENT));
}

TEST(ReplaceFile, CreatesAndReplacesLeavingNoTemporaryFile) {
  TempTree t;
  const std::string path = t.Path("list.txt");
  ASSERT_FALSE(ReplaceFileAtomically(path, "one"));
  EXPECT_EQ(t.Read("list.txt"), "one");
  ASSERT_FALSE(ReplaceFileAtomically(path, "two, longer"));
  EXPECT_EQ(t.Read("list.txt"), "two, longer");
  // Empty contents after longer ones show that no tail of the old file remains.
  ASSERT_FALSE(ReplaceFileAtomically(path, ""));
  EXPECT_EQ(t.Read("list.txt"), "");
  EXPECT_EQ(EntriesIn(t.root()), 1u);
}

TEST(ReplaceFile, NamesUpToTheSystemLimitAreWritten) {
  TempTree t;
  std::string name;
  while (name.size() + 3 <= 251) name += "一";  // 249 bytes of UTF-8
  // Only two bytes remain below the usual limit of 255, so a temporary name made by adding three
  // or more bytes to this one would be refused.
  name += ".txt";                               // 253 bytes
  ASSERT_FALSE(ReplaceFileAtomically(t.Path(name), "new"));
  EXPECT_EQ(t.Read(name), "new");
  ASSERT_FALSE(ReplaceFileAtomically(t.Path(name), "newer"));
  EXPECT_EQ(t.Read(name), "newer");
  EXPECT_EQ(EntriesIn(t.root()), 1u);
}

TEST(ReplaceFile, TheOutputMayBeTheFileJustRead) {
  TempTree t;
  const std::string path = t.File("a.txt", "abc");
  std::string contents;
  ASSERT_FALSE(ReadWholeFile(path, contents));
  ASSERT_FALSE(ReplaceFileAtomically(path, contents + contents));
  EXPECT_EQ(t.Read("a.txt"), "abcabc");
}

TEST(ReplaceFile, KeepsModeAndSymbolicLink) {
  TempTree t;
  t.File("real.txt", "old");
  t.Chmod("real.txt", 0640);
  t.Symlink("link.txt", "real.txt");
  ASSERT_FALSE(ReplaceFileAtomically(t.Path("link.txt"), "new"));
  struct stat st;
  // lstat looks at the link itself: a rename over the link's own path would have left a regular
  // file here.
  ASSERT_EQ(::lstat(t.Path("link.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat(t.Path("real.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(t.Read("real.txt"), "new");
}

// Root is not exempted here: the system would let it write despite mode 0444, so the refusal
// cannot rest on a failed open alone.
TEST(ReplaceFile, ReadOnlyFileFailsAndStaysAsItWas) {
  TempTree t;
  t.File("list.txt", "keep me");
  t.Chmod("list.txt", 0444);
  Failure f = ReplaceFileAtomically(t.Path("list.txt"), "lost");
  EXPECT_EQ(f.kind, FailureKind::AccessError);
  EXPECT_EQ(t.Read("list.txt"), "keep me");
  EXPECT_EQ(EntriesIn(t.root()), 1u);
}

TEST(ReplaceFile, WritableFileInAReadOnlyFolderIsWrittenInPlace) {
  if (Privileged()) GTEST_SKIP() << "permissions do not hold for root";
  TempTree t;
  t.File("shared/list.txt", "old");
  // No temporary file can be created in this folder, so the bytes must go into the existing file
  // itself.
  t.Chmod("shared", 0555);
  EXPECT_FALSE(ReplaceFileAtomically(t.Path("shared/list.txt"), "new"));
  EXPECT_EQ(t.Read("shared/list.txt"), "new");
}

// A full disk while writing: the old file must survive whole.
TEST(ReplaceFile, FailedWriteKeepsTheOldFile) {
  TempTree t;
  t.File("list.txt", "precious");
  struct rlimit old_limit;
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  // By default SIGXFSZ ends the process; when it is ignored, the write past the limit fails with
  // EFBIG instead.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  // Only the soft limit is lowered, so an unprivileged process can raise it again. The 4096 bytes
  // below cannot fit in 1024.
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Failure f = ReplaceFileAtomically(t.Path("list.txt"), std::string(4096, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(f.kind, FailureKind::Other);
  EXPECT_EQ(f.description, std::strerror(EFBIG));
  EXPECT_EQ(t.Read("list.txt"), "precious");
  EXPECT_EQ(EntriesIn(t.root()), 1u);
}

// A file larger than the memory the process may have: a failure naming the
// path, whatever size the file claims.
TEST(ReadWholeFile, MoreThanMemoryHoldsIsOutOfMemoryWithThePath) {
  if (testing::AddressSpaceLimitsUnusable()) GTEST_SKIP() << "no address-space limit under sanitizers";
  TempTree t;
  const std::string huge = t.File("huge.txt");
  ASSERT_EQ(::truncate(huge.c_str(), off_t{100} << 30), 0);  // sparse: takes no disk
  const std::string middling = t.File("middling.txt");
  ASSERT_EQ(::truncate(middling.c_str(), off_t{300} << 20), 0);
  // The two files can fail by different routes: 100 GB is refused up front where it exceeds
  // physical memory, while 300 MB usually passes that check and fails when the buffer is allocated
  // under the 256 MB limit.
  for (const std::string& path : {huge, middling}) {
    testing::ChildOutcome child = testing::RunInChild([&] {
      if (!testing::LimitResource(RLIMIT_AS, rlim_t{256} << 20)) return 3;
      // Old text in the buffer proves that a failure empties it; the size printed last must be 0.
      std::string contents = "stale";
      Failure f = ReadWholeFile(path, contents);
      std::printf("%d|%s|%s|%zu", static_cast<int>(f.kind), f.description.c_str(), f.path.c_str(), contents.size());
      return 0;
    });
    EXPECT_EQ(child.exit_code, 0) << child.output;
    EXPECT_EQ(child.output, std::to_string(static_cast<int>(FailureKind::Other)) + "|" + std::strerror(ENOMEM) + "|" +
                                path + "|0");
  }
}

TEST(ReadWholeFile, ReadsFilesOfEverySizeWhole) {
  TempTree t;
  for (size_t size :
       {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{65537}, size_t{3} << 20, (size_t{64} << 20) + 1}) {
    std::string data(size, '\0');
    // The pattern repeats every 23 bytes, which does not divide 65536, so a block misplaced by 64
    // KB shifts the letters by 9 and is noticed.
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>('a' + i % 23);
    const std::string path = t.File(std::to_string(size) + ".txt", data);
    std::string contents = "stale";
    ASSERT_FALSE(ReadWholeFile(path, contents)) << size;
    EXPECT_EQ(contents, data) << size;
  }
}

TEST(ReadWholeFile, StepsThroughABigFileAndStopsWhenTold) {
  TempTree t;
  const size_t size = 2 * kReadStepSize + 5;
  std::string data(size, 'x');
  data.back() = 'y';
  const std::string path = t.File("big.txt", data);
  std::vector<uint64_t> steps;
  std::string contents;
  ASSERT_FALSE(ReadWholeFile(path, contents, [&](uint64_t read, uint64_t total) {
    EXPECT_EQ(total, size);
    steps.push_back(read);
    return true;
  }));
  EXPECT_EQ(contents, data);
  // The read that finds the end returns 0 and leaves the loop before the step is called, so there
  // are three calls, not four.
  EXPECT_EQ(steps, (std::vector<uint64_t>{kReadStepSize, 2 * kReadStepSize, size}));

  int calls = 0;
  // The second call answers false after 32 MB. The result carries no failure and looks like that
  // of an empty file, so a caller has to remember that it cancelled.
  const Failure stopped = ReadWholeFile(path, contents, [&](uint64_t, uint64_t) { return ++calls < 2; });
  EXPECT_FALSE(stopped);
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(contents.empty());
}

// What is no regular file is refused as such, without blocking, whoever runs it.
TEST(ReadWholeFile, WhatIsNoRegularFileIsRefusedAsSuch) {
  TempTree t;
  t.Fifo("pipe.txt");
  t.Symlink("pipe-link.txt", "pipe.txt");
  // Reading /dev/zero would never reach an end, and opening a FIFO without a writer could block,
  // so a missed check may show as a hang.
  t.Symlink("zero.txt", "/dev/zero");
  t.Symlink("null.txt", "/dev/null");
  t.File("real.txt", "text");
  t.Symlink("real-link.txt", "real.txt");
  struct Case {
    const char* name;
    const char* description;  // nullptr: read
  } const cases[] = {
      {"pipe.txt", kNotARegularFile}, {"pipe-link.txt", kNotARegularFile}, {"zero.txt", kNotARegularFile},
      {"null.txt", kNotARegularFile}, {"real-link.txt", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string contents;
    const Failure f = ReadWholeFile(t.Path(c.name), contents);
    if (!c.description) {
      EXPECT_FALSE(f);
      EXPECT_EQ(contents, "text");
      continue;
    }
    EXPECT_EQ(f.kind, FailureKind::AccessError);
    EXPECT_EQ(f.description, c.description);
    EXPECT_EQ(f.path, t.Path(c.name));
    // FileReader opens through the same OpenRegularFile, so it must refuse with the same text.
    FileReader reader;
    EXPECT_EQ(reader.Open(t.Path(c.name)).description, c.description);
  }
}

TEST(FileReader, ReadsPieceByPieceAndAgain) {
  TempTree t;
  const std::string path = t.File("a.txt", "abcdefg");
  FileReader reader;
  ASSERT_FALSE(reader.Open(path));
  EXPECT_EQ(reader.size(), 7u);
  for (int pass = 0; pass < 2; ++pass) {
    std::string read;
    // Smaller than the file on purpose: the 7 bytes arrive as 3, 3 and 1, then 0 marks the end.
    char room[3];
    size_t got = 0;
    do {
      ASSERT_FALSE(reader.Read(room, sizeof room, got));
      read.append(room, got);
    } while (got > 0);
    EXPECT_EQ(read, "abcdefg");
    // The second pass starts from the end of the file and would read nothing without this.
    ASSERT_FALSE(reader.Rewind());
  }
}

}  // namespace
}  // namespace rp
