/*
 * Drives AtomicFile against real files in temporary folders and checks the outcome from outside:
 * the target's contents, the names left in its folder and the failure returned. Tests that loop
 * over kBeside run the same steps with an unnamed and a named temporary file, while InPlaceFixture
 * forces the third way, writing into the target itself. Write errors come from a FailingWriter
 * passed in place of write(2), and a dead writer is played by a killed child process or by
 * leftover files. A Failure converts to true when something went wrong, so ASSERT_FALSE around
 * Open, Write or Commit means that the call succeeded.
 */
#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <set>

#include "common/testing/failing_writer.h"
#include "common/unique_fd.h"
#include "common/testing/temp_tree.h"

namespace rp {
namespace {

using testing::FailingWriter;
using testing::TempTree;

// Root passes permission checks, so a 0555 folder would still accept a temporary file and Open
// would not fall back to InPlace.
bool Privileged() { return ::geteuid() == 0; }

// Where the writer may put its bytes: beside the target, named or not.
struct MethodCase {
  const char* name;
  bool allow_unnamed;
  AtomicFile::Method method;
};
// The unnamed case needs a temporary folder whose file system supports O_TMPFILE, and a mounted
// /proc; otherwise Open takes a named file and the checks on method() fail.
const MethodCase kBeside[] = {
    {"unnamed", true, AtomicFile::Method::Unnamed},
    {"named", false, AtomicFile::Method::Named},
};

TEST(AtomicFile, StreamsChunksAndReplacesOnlyAtCommit) {
  for (const MethodCase& c : kBeside) {
    TempTree t;
    const std::string path = t.File("list.txt", "old");
    AtomicFile file(nullptr, c.allow_unnamed);
    ASSERT_FALSE(file.Open(path)) << c.name;
    EXPECT_EQ(file.method(), c.method) << c.name;
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
      // The lines add up to about 1.77 million bytes, more than the 1 MiB buffer, so one flush
      // happens within the loop and Commit writes the rest.
      std::string line = "line " + std::to_string(i) + std::string(static_cast<size_t>(i % 700), 'x') + "\r\n";
      expected += line;
      ASSERT_FALSE(file.Write(line)) << c.name;
    }
    EXPECT_EQ(t.Read("list.txt"), "old") << c.name;
    ASSERT_FALSE(file.Commit()) << c.name;
    EXPECT_EQ(t.Read("list.txt"), expected) << c.name;
    EXPECT_EQ(t.Names(), std::set<std::string>{"list.txt"}) << c.name;
  }
}

TEST(AtomicFile, NewFileAndTheUmaskMode) {
  for (const MethodCase& c : kBeside) {
    TempTree t;
    // Set before Open, which reads the umask to work out a new file's mode: 0666 & ~027 = 0640.
    mode_t old_mask = ::umask(027);
    AtomicFile file(nullptr, c.allow_unnamed);
    ASSERT_FALSE(file.Open(t.Path("new.txt"))) << c.name;
    ASSERT_FALSE(file.Write("abc")) << c.name;
    EXPECT_FALSE(t.Exists("new.txt")) << c.name;
    ASSERT_FALSE(file.Commit()) << c.name;
    ::umask(old_mask);
    struct stat st;
    ASSERT_EQ(::stat(t.Path("new.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << c.name;
    EXPECT_EQ(t.Read("new.txt"), "abc") << c.name;
    EXPECT_EQ(t.Names(), std::set<std::string>{"new.txt"}) << c.name;
  }
}

TEST(AtomicFile, AbandonedOrDestroyedLeavesTheTargetAndNothingElse) {
  for (const MethodCase& c : kBeside) {
    TempTree t;
    t.File("list.txt", "old");
    {
      AtomicFile file(nullptr, c.allow_unnamed);
      ASSERT_FALSE(file.Open(t.Path("list.txt")));
      // 3 MiB exceeds the buffer, so these bytes are already in the temporary file when the
      // destructor runs; the single byte written below is still in memory at Abandon.
      ASSERT_FALSE(file.Write(std::string(3 << 20, 'n')));
    }
    AtomicFile file(nullptr, c.allow_unnamed);
    ASSERT_FALSE(file.Open(t.Path("new.txt")));
    ASSERT_FALSE(file.Write("n"));
    file.Abandon();
    // Abandon resets the method to None, so Commit fails with EBADF instead of creating an empty
    // new.txt.
    EXPECT_TRUE(file.Commit()) << c.name;
    EXPECT_EQ(t.Read("list.txt"), "old") << c.name;
    EXPECT_EQ(t.Names(), std::set<std::string>{"list.txt"}) << c.name;
  }
}

// A failing device (a full disk, a quota) at any point of the write.
TEST(AtomicFile, WriteFailureKeepsTheOldFileAndLeavesNothing) {
  const size_t kSize = 3 << 20;
  for (const MethodCase& c : kBeside) {
    // The limits fail the first write, an early one, one at the buffer size, and one with a single
    // byte still to go.
    for (uint64_t limit : {uint64_t{0}, uint64_t{100}, uint64_t{1} << 20, uint64_t{kSize - 1}}) {
      TempTree t;
      t.File("list.txt", "precious");
      FailingWriter writer(limit);
      AtomicFile file(&writer, c.allow_unnamed);
      ASSERT_FALSE(file.Open(t.Path("list.txt")));
      // A chunk larger than the buffer bypasses it, so the error already surfaces here and not at
      // Commit.
      Failure f = file.Write(std::string(kSize, 'x'));
      if (!f) f = file.Commit();
      EXPECT_EQ(f.kind, FailureKind::Other) << c.name << " " << limit;
      EXPECT_EQ(f.description, std::strerror(ENOSPC)) << c.name << " " << limit;
      EXPECT_EQ(f.path, t.Path("list.txt"));
      EXPECT_EQ(file.Commit().description, f.description) << "a failure stays";
      EXPECT_EQ(t.Read("list.txt"), "precious") << c.name << " " << limit;
      EXPECT_EQ(t.Names(), std::set<std::string>{"list.txt"}) << c.name << " " << limit;
    }
  }
}

// A run killed in the middle of writing leaves the old file and no temporary
// file, where the file system offers unnamed files.
TEST(AtomicFile, KilledWriterLeavesNothingBehind) {
  TempTree t;
  t.File("list.txt", "old");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    AtomicFile file;
    // 4 MiB goes straight to the file, so the kill hits a writer with data on the file system. The
    // child leaves through _exit to avoid running the parent's test code and destructors.
    if (file.Open(t.Path("list.txt")) || file.Write(std::string(4 << 20, 'x'))) ::_exit(1);
    char c = 'w';
    (void)!::write(ready[1], &c, 1);
    ::pause();
    ::_exit(2);
  }
  ::close(ready[1]);
  char c = 0;
  // Waits until the child has written. With the parent's write end closed, a child that exits
  // early gives end of file here, and the assertion fails instead of hanging.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(t.Read("list.txt"), "old");
  EXPECT_EQ(t.Names(), std::set<std::string>{"list.txt"});
}

// A writer killed between linking its file in and renaming it leaves it
// beside the target; the next write removes it, but never the file of a
// writer still at work, which holds it locked.
TEST(AtomicFile, TheNextWriteRemovesWhatAKilledWriterLeft) {
  for (const MethodCase& m : kBeside) {
    TempTree t;
    t.File("list.txt", "old");
    t.File(".~list.txt.Dead01", std::string(1000, 'x'));
    // "notOurs" has seven characters where a suffix has six, so the clean-up skips it by length;
    // "Alive2" fits the pattern and is spared only by its lock.
    t.File(".~list.txt.notOurs", "not a temporary file of ours");
    const std::string live = t.File(".~list.txt.Alive2", "being written");
    // flock locks belong to the open file description, so this one blocks the clean-up's own open
    // of the file even within the same process.
    UniqueFd held(::open(live.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
    AtomicFile file(nullptr, m.allow_unnamed);
    ASSERT_FALSE(file.Open(t.Path("list.txt"))) << m.name;
    EXPECT_EQ(file.method(), m.method) << m.name;
    ASSERT_FALSE(file.Write("new")) << m.name;
    ASSERT_FALSE(file.Commit()) << m.name;
    EXPECT_EQ(t.Read("list.txt"), "new") << m.name;
    EXPECT_EQ(t.Names(), (std::set<std::string>{"list.txt", ".~list.txt.Alive2", ".~list.txt.notOurs"})) << m.name;
  }
}

// Where no file can be added beside it, the target is written in place, but
// only after the whole new size is known to fit.
struct InPlaceFixture {
  TempTree t;
  std::string path;
  // Mode 0555 stops new names in the folder but leaves the file itself writable, which is the
  // combination that makes Open choose InPlace.
  explicit InPlaceFixture(std::string_view old) {
    path = t.File("shared/list.txt", old);
    t.Chmod("shared", 0555);
  }
};

TEST(AtomicFile, InPlaceWhenTheFolderTakesNoNewFile) {
  if (Privileged()) GTEST_SKIP() << "permissions do not hold for root";
  // The first content shrinks from 42 bytes to 8, which needs the ftruncate after the write; the
  // other two grow.
  for (std::string_view old : {"a much longer old content than the new one", "", "short"}) {
    InPlaceFixture f(old);
    AtomicFile file;
    ASSERT_FALSE(file.Open(f.path));
    EXPECT_EQ(file.method(), AtomicFile::Method::InPlace);
    ASSERT_FALSE(file.Write("new "));
    ASSERT_FALSE(file.Write("text"));
    EXPECT_EQ(f.t.Read("shared/list.txt"), old);
    ASSERT_FALSE(file.Commit());
    EXPECT_EQ(f.t.Read("shared/list.txt"), "new text");
  }
}

TEST(AtomicFile, InPlaceSizeLimitFailsBeforeTheOldFileChanges) {
  if (Privileged()) GTEST_SKIP() << "permissions do not hold for root";
  InPlaceFixture f("precious old list");
  struct rlimit old_limit;
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  // By default SIGXFSZ ends the process when a write passes the limit; ignored, such a write
  // returns EFBIG.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  small.rlim_cur = 20000;
  AtomicFile file;
  ASSERT_FALSE(file.Open(f.path));
  ASSERT_FALSE(file.Write(std::string(50000, 'x')));
  // Lowered just around Commit, since the limit binds the whole process and is read there: 50000
  // bytes against 20000 gives EFBIG before anything is written.
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Failure failure = file.Commit();
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(failure.kind, FailureKind::Other);
  EXPECT_EQ(failure.description, std::strerror(EFBIG));
  EXPECT_EQ(failure.path, f.path);
  EXPECT_EQ(f.t.Read("shared/list.txt"), "precious old list");
}

TEST(AtomicFile, InPlaceWriteFailureIsReported) {
  if (Privileged()) GTEST_SKIP() << "permissions do not hold for root";
  InPlaceFixture f("old");
  FailingWriter writer(0, EIO);
  AtomicFile file(&writer);
  ASSERT_FALSE(file.Open(f.path));
  // Succeeds although the writer accepts no bytes: in place, Write only buffers, and the writer is
  // first called in Commit.
  ASSERT_FALSE(file.Write("new"));
  EXPECT_EQ(file.Commit().description, std::strerror(EIO));
  EXPECT_EQ(f.t.Names("shared"), std::set<std::string>{"list.txt"});
}

TEST(AtomicFile, UseBeforeOpenFails) {
  AtomicFile file;
  EXPECT_TRUE(file.Write("x"));
  // A second object, because the first would just return its stored failure without reaching
  // Commit's own check.
  AtomicFile other;
  EXPECT_TRUE(other.Commit());
}

}  // namespace
}  // namespace rp
