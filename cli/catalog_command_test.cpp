// pelorin-cli catalog as the user starts it: killed, interrupted, run twice at
// once, given files that are no catalogue, short of disk. The catalogue
// always ends whole, holding what it held before or the whole new volume.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unicode/uvernum.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "catalog/testing/catalog_fixture.h"
#include "common/testing/temp_tree.h"

extern char** environ;

namespace {

using rp::testing::TempTree;

// out and err hold paths, not text, so read them with Slurp after Wait has returned, when the
// child can write no more.
struct Child {
  pid_t pid = -1;
  std::string out, err;  // files the output goes to
};

// Starts pelorin-cli catalog ARGS with stdout and stderr in files; `limit`
// bytes of file size when not 0 (SIGXFSZ ignored, so writes fail with EFBIG).
// `hidden`, when given, is a shared library that the program finds empty (an
// empty file mounted over it in a mount namespace of its own); the child ends
// with kCannotHide where that cannot be done.
constexpr int kCannotHide = 77;

// O_CREAT is left out because the targets are /proc entries that the kernel already provides. The
// text goes out in one write, since the kernel accepts an id map only once and whole, and a short
// write counts as failure.
bool WriteTo(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY);
  if (fd < 0) return false;
  const bool whole = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return whole;
}

// In the forked child: `file` reads as empty from here on. The tests run as
// an ordinary user where they can, which may not make a mount namespace
// alone but may inside a user namespace that maps only itself.
bool Hide(const std::string& file) {
  // A process with the right to mount, such as root, succeeds here and skips the user namespace
  // altogether.
  if (::unshare(CLONE_NEWNS) != 0) {
    // The ids have to be read before the next unshare: in a new user namespace without a map,
    // getuid and getgid give the overflow id instead of the real one.
    const std::string uid = std::to_string(::getuid()), gid = std::to_string(::getgid());
    // The order matters: the kernel refuses an unprivileged write to gid_map until setgroups is
    // denied. For user 1000 the map reads "1000 1000 1", which is one id mapped to itself.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !WriteTo("/proc/self/setgroups", "deny") ||
        !WriteTo("/proc/self/uid_map", uid + " " + uid + " 1") || !WriteTo("/proc/self/gid_map", gid + " " + gid + " 1"))
      return false;
  }
  // Mounts are made private first, or the bind mount could spread back to the namespace the tests
  // run in. Reading /dev/null gives end of file at once, which is what makes the library look
  // empty.
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount("/dev/null", file.c_str(), nullptr, MS_BIND, nullptr) == 0;
}
// Returns while the child is still running, so each Child must be passed to Wait. The tag names
// the output files: children that run at the same time need different tags, and a tag used again
// truncates the earlier output.
Child Start(const TempTree& t, const std::string& tag, const std::vector<std::string>& args, rlim_t limit = 0,
            const std::string& hidden = "") {
  Child r;
  r.out = t.Path(tag + ".out");
  r.err = t.Path(tag + ".err");
  r.pid = ::fork();
  // The child leaves this block only through execv or _exit, so it cannot return into the test and
  // run the rest of it a second time.
  if (r.pid == 0) {
    const int o = ::open(r.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(r.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(o, 1);
    ::dup2(e, 2);
    // The mount namespace survives execv, so the program itself sees the hidden library. _exit
    // skips the exit handlers and stdio buffers copied from the test process.
    if (!hidden.empty() && !Hide(hidden)) ::_exit(kCannotHide);
    // An ignored signal and a resource limit both carry over execv, whereas a signal handler would
    // not. The limit holds for any file the child writes, its captured output included.
    if (limit) {
      ::signal(SIGXFSZ, SIG_IGN);
      struct rlimit rl {limit, limit};
      ::setrlimit(RLIMIT_FSIZE, &rl);
    }
    // argv holds pointers into args, which stay valid because nothing changes args before execv.
    // The casts only satisfy the signature of execv.
    std::vector<char*> argv{const_cast<char*>("pelorin-cli"), const_cast<char*>("catalog")};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv needs the closing null pointer. It comes back only on failure, and the child then ends
    // with 127, the status a shell gives for a command it cannot find.
    argv.push_back(nullptr);
    ::execv(PELORIN_CLI_PATH, argv.data());
    ::_exit(127);
  }
  return r;
}

// The exit status, or 128 + the signal.
int Wait(const Child& r) {
  // Blocks until the child has ended and reaps it, so call it once per child. A child killed by
  // SIGKILL (9) gives 137. A program that exits with 130 itself cannot be told from one that
  // SIGINT (2) ended.
  int status = 0;
  ::waitpid(r.pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Reads until fread gives nothing instead of asking for the size, which also works for /proc
// files, whose reported size is 0. A file that cannot be opened gives "", the same as an empty
// one.
std::string Slurp(const std::string& path) {
  std::string s;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

struct Result {
  int status;
  std::string out, err;
};

// Runs to the end under the fixed tag "run". The output is copied into the Result, so the next
// call may overwrite the files, but two of these calls must not overlap on one tree.
Result RunCli(const TempTree& t, const std::vector<std::string>& args, rlim_t limit = 0,
              const std::string& hidden = "") {
  const Child r = Start(t, "run", args, limit, hidden);
  const int status = Wait(r);
  return {status, Slurp(r.out), Slurp(r.err)};
}

// Gives "ok" for a sound database, otherwise the first problem SQLite reports. "cannot open" also
// stands for a check that could not be prepared or gave no row.
std::string IntegrityCheck(const std::string& path) {
  sqlite3* db = nullptr;
  std::string result = "cannot open";
  // Without SQLITE_OPEN_CREATE a missing file is an error and is not made anew as an empty, sound
  // database.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
      result = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    // The text belongs to the statement, so it is copied into result before this call. Finalizing
    // a null statement does nothing.
    sqlite3_finalize(s);
  }
  // Closed outside the if because SQLite can hand back a handle even when opening fails.
  sqlite3_close(db);
  return result;
}

// Waits until the process has its SIGINT handler (the SigCgt mask of
// /proc/PID/status), so that the signal reaches the program, not its start.
bool CatchesInterrupt(pid_t pid) {
  // Gives up after 5000 looks a millisecond apart, at least five seconds in all, so a program that
  // installs no handler fails the test instead of hanging it.
  for (int i = 0; i < 5000; ++i) {
    const std::string status = Slurp("/proc/" + std::to_string(pid) + "/status");
    // "SigCgt:\t" is 8 characters long and 16 hexadecimal digits follow it. Signal n is bit n - 1,
    // so SIGINT (2) is the mask 0x2.
    const size_t at = status.find("SigCgt:\t");
    if (at != std::string::npos && (std::stoull(status.substr(at + 8, 16), nullptr, 16) & (1ull << (SIGINT - 1))))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A tree of `files` files in folders of a hundred, made without the
// fixture's per-file folder checks.
void MakeWideTree(const std::string& root, int files) {
  ::mkdir(root.c_str(), 0755);
  // File 250 goes into folder2. Each folder is made when i reaches its first file, so 40000 files
  // make 400 folders.
  for (int i = 0; i < files; ++i) {
    const std::string folder = root + "/folder" + std::to_string(i / 100);
    if (i % 100 == 0) ::mkdir(folder.c_str(), 0755);
    // The files stay empty. The running number is in the name, and the test of two adds at once
    // counts on it.
    const int fd = ::open((folder + "/写真ファイル" + std::to_string(i) + ".jpg").c_str(), O_WRONLY | O_CREAT, 0644);
    ::close(fd);
  }
}

// Copies only the named file and no -wal beside it, so no program may be writing to the source:
// changes still waiting in a -wal would be missing from the copy.
void Copy(const std::string& from, const std::string& to) {
  const std::string bytes = Slurp(from);
  FILE* f = std::fopen(to.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Each test starts with a catalogue of two volumes: v holds a.txt (1 byte) and b/c.txt (2 bytes),
// other holds c.txt (2 bytes). The expected counts, sizes and duplicates in the tests follow from
// these three entries.
class CatalogCli : public ::testing::Test {
 protected:
  void SetUp() override {
    t.File("small/a.txt", "1");
    t.File("small/b/c.txt", "22");
    base = t.Path("base.sqlite");
    // A failed ASSERT in SetUp makes the framework skip the test body, so no test runs against a
    // half-built catalogue.
    ASSERT_EQ(RunCli(t, {"add", "--catalog", base, "--name", "v", t.Path("small")}).status, 0);
    ASSERT_EQ(RunCli(t, {"add", "--catalog", base, "--name", "other", t.Path("small/b")}).status, 0);
    // Taken after both adds. Tests compare later dumps with it to show that the content is
    // unchanged.
    before = catalog::testing::Dump(base);
  }
  TempTree t;
  std::string base, before;
};

TEST_F(CatalogCli, KilledDuringAddAtAnyPointTheCatalogueIsWholeAndAsBeforeOrWhollyNew) {
  MakeWideTree(t.Path("big"), 40000);
  // The whole run once, for its length and for what the catalogue holds after it.
  const std::string full = t.Path("full.sqlite");
  // The timed run works on a copy, because base has to stay the starting state for each killed
  // run.
  Copy(base, full);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunCli(t, {"add", "--catalog", full, "--name", "v", t.Path("big")}).status, 0);
  const auto length = std::chrono::steady_clock::now() - start;
  const std::string after = catalog::testing::Dump(full);
  // If the two dumps were equal, the check after each kill could not tell an undone add from a
  // finished one.
  ASSERT_NE(after, before);
  int as_before = 0;
  // Each point is a share of the measured time: if the whole run took 2 s, 0.4 kills after 0.8 s.
  for (double point : {0.02, 0.2, 0.4, 0.6, 0.8, 0.95}) {
    SCOPED_TRACE(point);
    const std::string path = t.Path("killed.sqlite");
    // A killed run can leave -wal and -shm files behind. SQLite would take them as belonging to
    // the fresh copy of the same name, so they go together with the old main file.
    for (const char* side : {"", "-wal", "-shm"}) ::unlink((path + side).c_str());
    Copy(base, path);
    const Child r = Start(t, "killed", {"add", "--catalog", path, "--name", "v", t.Path("big")});
    std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(length * point));
    ::kill(r.pid, SIGKILL);
    // The status is ignored, since the add may have finished before the kill. Until this wait the
    // ended child keeps its pid, so the signal cannot hit another process.
    Wait(r);
    EXPECT_EQ(IntegrityCheck(path), "ok");
    const std::string now = catalog::testing::Dump(path);
    EXPECT_TRUE(now == before || now == after);
    as_before += now == before;
  }
  // Guards against a test that passes only because each add had already committed when its kill
  // came.
  EXPECT_GT(as_before, 0) << "no kill came before the commit";
}

TEST_F(CatalogCli, InterruptedAddEndsCancelledAndLeavesTheCatalogueAsItWas) {
  MakeWideTree(t.Path("big"), 40000);
  // On a busy machine the signal can come only after the add has committed,
  // a whole run like any other: then the test tries again on a fresh copy.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // A path of its own for each attempt keeps an earlier committed add and its side files out of
    // the next one.
    const std::string path = t.Path("interrupted" + std::to_string(attempt) + ".sqlite");
    Copy(base, path);
    const Child r = Start(t, "int", {"add", "--catalog", path, "--name", "v", t.Path("big")});
    // Without a handler SIGINT would simply end the process, which Wait also reports as 130, but
    // the message on stderr would be missing.
    ASSERT_TRUE(CatchesInterrupt(r.pid));
    ::kill(r.pid, SIGINT);
    const int status = Wait(r);
    if (status == 0) continue;
    EXPECT_EQ(status, 130);
    EXPECT_NE(Slurp(r.err).find("cancelled; the catalogue is unchanged"), std::string::npos) << Slurp(r.err);
    EXPECT_EQ(IntegrityCheck(path), "ok");
    EXPECT_EQ(catalog::testing::Dump(path), before);
    // One add that was really interrupted is enough. The loop runs out only if all five attempts
    // ended with status 0.
    return;
  }
  ADD_FAILURE() << "every add ended before its interrupt reached it";
}

TEST_F(CatalogCli, TwoAddsAtOnceBothEndInOneWholeCatalogue) {
  MakeWideTree(t.Path("big"), 20000);
  // Different tags keep the two outputs apart. Both children write to the same base, so an add
  // that finds the catalogue busy still has to end with 0.
  const Child a = Start(t, "a", {"add", "--catalog", base, "--name", "first", t.Path("big")});
  const Child b = Start(t, "b", {"add", "--catalog", base, "--name", "second", t.Path("big")});
  EXPECT_EQ(Wait(a), 0) << Slurp(a.err);
  EXPECT_EQ(Wait(b), 0) << Slurp(b.err);
  EXPECT_EQ(IntegrityCheck(base), "ok");
  const Result v = RunCli(t, {"volumes", "--catalog", base});
  for (const char* name : {"first", "second", "other", "v"}) EXPECT_NE(v.out.find(name), std::string::npos) << v.out;
  // The text before the digits keeps names such as 写真ファイル11999 out of the count.
  const Result count = RunCli(t, {"search", "--catalog", base, "--count", "写真ファイル1999"});
  EXPECT_EQ(count.out, "22\n");  // 1999 and 19990 to 19999, in each of the two
}

TEST_F(CatalogCli, FilesThatAreNoCatalogueFailWithTheFileAndTheCauseAndStayUntouched) {
  // The first 3000 bytes keep the SQLite header but not the whole database, so this case gets past
  // a check of the header alone and has to fail with a different cause than the plain text.
  const std::string whole = Slurp(base);
  const struct {
    const char* name;
    std::string bytes;
    const char* cause;
  } cases[] = {{"text.sqlite", "a list, not a catalogue\r\n", "not a catalogue"},
               {"cut.sqlite", whole.substr(0, 3000), "cannot be read as a catalogue"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = t.File(c.name, c.bytes);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"search", "x"}, {"add", t.Path("small")}, {"volumes"}, {"remove", "v"}}) {
      std::vector<std::string> a = args;
      // The option goes right after the subcommand: {"search", "x"} becomes search --catalog PATH
      // x.
      a.insert(a.begin() + 1, {"--catalog", path});
      const Result r = RunCli(t, a);
      EXPECT_EQ(r.status, 2) << args[0];
      EXPECT_NE(r.err.find("catalogue " + path + ": "), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(c.cause), std::string::npos) << r.err;
      // Checked after each command, the writing ones included, so a change is pinned to the
      // command that made it.
      EXPECT_EQ(Slurp(path), c.bytes);
    }
  }
}

TEST_F(CatalogCli, AReadOnlyCatalogueIsSearchedAndNeverWritten) {
  // Root is not held back by permission bits, so the add below would succeed.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes every file";
  t.Chmod("base.sqlite", 0444);
  const std::string bytes = Slurp(base);
  const Result found = RunCli(t, {"search", "--catalog", base, "c.txt"});
  EXPECT_EQ(found.status, 0) << found.err;
  // Only the text before the first tab is compared, which is the volume and path of the first hit.
  EXPECT_EQ(found.out.substr(0, found.out.find('\t')), "other:/c.txt");
  const Result add = RunCli(t, {"add", "--catalog", base, t.Path("small")});
  EXPECT_EQ(add.status, 2);
  EXPECT_NE(add.err.find("catalogue " + base + ": cannot be written: "), std::string::npos) << add.err;
  EXPECT_EQ(Slurp(base), bytes);
}

TEST_F(CatalogCli, AFullDiskFailsTheAddClearlyAndLeavesTheCatalogueAsItWas) {
  MakeWideTree(t.Path("big"), 20000);
  // A small tmpfs where the system lets us mount one; else a file size
  // limit, which fails the writes the same way a full disk does.
  const std::string mnt = t.Folder("mnt");
  // Mounting usually needs root. The size of 1 MiB is meant to be too small for the 20000 new
  // entries, while the copied base still fits.
  const bool tmpfs = ::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=1m") == 0;
  if (!tmpfs) std::fprintf(stderr, "no tmpfs may be mounted here: a file size limit stands for the full disk\n");
  // Without the tmpfs the add runs on base itself, under the limit of 600000 bytes per file passed
  // below.
  const std::string path = tmpfs ? mnt + "/cat.sqlite" : base;
  if (tmpfs) Copy(base, path);
  const std::string held = catalog::testing::Dump(path);
  const Result r = RunCli(t, {"add", "--catalog", path, "--name", "v", t.Path("big")}, tmpfs ? 0 : 600000);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("catalogue " + path + ": "), std::string::npos) << r.err;
  // SQLite's own message for a full disk contains "full", while a write stopped by the limit
  // reports the system's text for EFBIG.
  EXPECT_NE(r.err.find(tmpfs ? "full" : std::strerror(EFBIG)), std::string::npos) << r.err;
  EXPECT_EQ(IntegrityCheck(path), "ok");
  EXPECT_EQ(catalog::testing::Dump(path), held);
  // Unmounted here so that the mount does not outlive the test inside the temporary tree.
  if (tmpfs) ::umount(mnt.c_str());
}

TEST_F(CatalogCli, ExitStatusIsGrepsAndOutputIsOneHitALine) {
  const struct {
    std::vector<std::string> args;
    int status;
    const char* out;
  } cases[] = {
      {{"search", "c.txt"}, 0, "other:/c.txt\n"},
      {{"search", "--count", "txt"}, 0, "3\n"},
      {{"search", "--volume", "v", "--count", "txt"}, 0, "2\n"},
      {{"search", "nothing here"}, 1, ""},
      {{"search", "--count", "zzz"}, 1, "0\n"},
      {{"search", "--volume", "nope", "a"}, 2, ""},
      {{"search", "--min-size", "lots", "a"}, 2, ""},
      {{"search", "--bogus", "a"}, 2, ""},
      {{"missing", "v", "--from", "other", "--count"}, 0, "1\n"},
      {{"missing", "other", "--from", "v", "--count"}, 1, "0\n"},
      {{"duplicates", "--min-size", "1K"}, 1, ""},
      {{"duplicates", "--min-size", "2"}, 0, "c.txt  2 bytes x 2, 2Byte to free\n  v:/b/c.txt\n  other:/c.txt\n"},
      {{"duplicates", "--json"},
       0,
       "{\"name\":\"c.txt\",\"size\":2,\"copies\":2,\"wasted\":2,\"places\":[{\"volume\":\"v\",\"path\":\"/b/"
       "c.txt\"},{\"volume\":\"other\",\"path\":\"/c.txt\"}]}\n"},
      {{"remove", "nope"}, 1, ""},
  };
  // As with grep, 0 means something was found, 1 nothing and 2 an error. "txt" counts 3: a.txt and
  // c.txt on v and c.txt on other; with --volume v it counts 2.
  for (const auto& c : cases) {
    std::vector<std::string> a = c.args;
    a.insert(a.begin() + 1, {"--catalog", base});
    const Result r = RunCli(t, a);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1] << r.err;
    const bool counted = std::find(c.args.begin(), c.args.end(), "--count") != c.args.end();
    // A search that finds something prints more columns after a tab. Only the first hit up to that
    // tab is compared, with the newline put back, so the v:/b/c.txt hit for "c.txt" is not checked
    // here.
    if (c.status == 0 && !counted && c.args[0] == "search") {
      EXPECT_EQ(r.out.substr(0, r.out.find('\t')) + "\n", c.out);
    } else {
      EXPECT_EQ(r.out, c.out) << c.args[0] << " " << c.args[1];
    }
  }
}

// The file a shared library of that name is loaded from here, "" when none.
std::string LibraryFile(const std::string& name) {
  // Loads the library into the test process so that the dynamic loader itself says which file it
  // picks, instead of searching folders by hand.
  void* handle = ::dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!handle) return "";
  link_map* map = nullptr;
  std::string file;
  // l_name belongs to the loader and may be gone after dlclose, so it is copied first.
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map) file = map->l_name;
  ::dlclose(handle);
  char real[PATH_MAX];
  // Links are resolved to the file behind them; if that fails, the loader's own path is returned.
  return !file.empty() && ::realpath(file.c_str(), real) ? real : file;
}

// The libraries are loaded when first needed. Without ICU the program stops
// as one linked to a missing library does, rather than order and fold names
// otherwise, where a name or word needs it (ASCII and plain Japanese do not);
// without libarchive, --archive-contents is refused rather than
// every archive stored empty. The catalogue stays as it was.
TEST_F(CatalogCli, AMissingLibraryFailsTheRunThatNeedsItAndNoneOther) {
  // The 18 zero bytes come from a string of their own, because a literal turned into a std::string
  // ends at its first zero byte.
  t.File("zips/a.zip", "PK\x05\x06" + std::string(18, '\0'));
  // The major version comes from the ICU headers the test is built with: version 74 gives
  // libicuuc.so.74.
  const std::string icu = "libicuuc.so." + std::to_string(U_ICU_VERSION_MAJOR_NUM);
  const struct {
    std::string library;
    std::vector<std::string> args;
    int status;
    const char* err;
  } cases[] = {
      {"libarchive.so.13", {"add", "--archive-contents", "--name", "z", t.Path("zips")}, 2,
       "pelorin-cli catalog add: --archive-contents needs libarchive (libarchive.so.13), which cannot be loaded\n"},
      {"libarchive.so.13", {"search", "--count", "txt"}, 0, ""},
      {icu, {"search", "--count", "ｼｬｼﾝ"}, 127, "error while loading shared libraries"},
      {icu, {"search", "--count", "txt"}, 0, ""},
      {icu, {"search", "--count", "写真"}, 1, ""},  // plain Japanese is folded without ICU
  };
  for (const auto& c : cases) {
    const std::string file = LibraryFile(c.library);
    // A library that is not installed fails the test, since hiding nothing would prove nothing.
    ASSERT_FALSE(file.empty()) << c.library;
    std::vector<std::string> args{"--catalog", base};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = RunCli(t, args, 0, file);
    // No case expects 77, so this status can only mean that Hide failed in the child.
    if (r.status == kCannotHide) GTEST_SKIP() << "no mount namespace of its own here";
    EXPECT_EQ(r.status, c.status) << c.library << " " << c.args[0] << ": " << r.err;
    // An empty expectation is strict: a run that does not need the hidden library must write
    // nothing at all to stderr.
    if (*c.err)
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    else
      EXPECT_EQ(r.err, "");
    EXPECT_EQ(catalog::testing::Dump(base), before);
  }
}

TEST_F(CatalogCli, UsageErrorsAreOneLineAndTheHintToTheSubcommandsHelp) {
  const std::string hint = "Try 'pelorin-cli catalog --help' for more information.\n";
  auto hint_of = [](const std::string& sub) {
    return "Try 'pelorin-cli catalog " + sub + " --help' for more information.\n";
  };
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{}, "pelorin-cli catalog: a subcommand is needed\n" + hint},
      {{"bogus"}, "pelorin-cli catalog: unknown subcommand 'bogus'\n" + hint},
      {{"--frob", "volumes"}, "pelorin-cli catalog: unknown option --frob\n" + hint},
      {{"--catalog"}, "pelorin-cli catalog: --catalog needs FILE\n" + hint},
      {{"search", "--bogus", "a"}, "pelorin-cli catalog search: unknown option --bogus\n" + hint_of("search")},
      {{"search", "--min-size", "lots", "a"},
       "pelorin-cli catalog search: --min-size 'lots' is not understood\n" + hint_of("search")},
      {{"search", "--exact=yes", "a"}, "pelorin-cli catalog search: --exact takes no value\n" + hint_of("search")},
      {{"search", "--kind", "file", "--kind", "folder", "a"},
       "pelorin-cli catalog search: --kind is given twice\n" + hint_of("search")},
      {{"search"}, "pelorin-cli catalog search: QUERY is needed\n" + hint_of("search")},
      {{"missing", "v"}, "pelorin-cli catalog missing: --from VOLUME is needed\n" + hint_of("missing")},
      {{"missing", "v", "--from", "other", "--by", "size"},
       "pelorin-cli catalog missing: --by takes name+size, path or name\n" + hint_of("missing")},
      {{"remove"}, "pelorin-cli catalog remove: NAME is needed\n" + hint_of("remove")},
      {{"remove", "a", "b"}, "pelorin-cli catalog remove: unexpected argument 'b'\n" + hint_of("remove")},
      {{"add", "--name"}, "pelorin-cli catalog add: --name needs NAME\n" + hint_of("add")},
      {{"volumes", "--json"}, "pelorin-cli catalog volumes: unknown option --json\n" + hint_of("volumes")},
      {{"export", "--format", "xml"},
       "pelorin-cli catalog export: --format csv, jsonl or html is needed\n" + hint_of("export")},
  };
  for (const auto& c : cases) {
    std::vector<std::string> a = c.args;
    a.insert(a.begin(), {"--catalog", base});
    // The case of --catalog without its FILE must run exactly as listed, because the prefix would
    // already supply one. The empty check comes first, as the first case has no args[0].
    if (!c.args.empty() && c.args[0] == "--catalog") a = c.args;
    const Result r = RunCli(t, a);
    EXPECT_EQ(r.status, 2) << r.err;
    // The whole of stderr is compared, so an extra line fails the case too.
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(catalog::testing::Dump(base), before);
}

TEST_F(CatalogCli, HelpOfASubcommandShowsItsOwnOptionsAndTheCatalogsHelpTheSubcommands) {
  const struct {
    std::vector<std::string> args;
    std::string starts;
    std::vector<std::string> holds, lacks;
  } cases[] = {
      {{"search", "--help"},
       "Usage: pelorin-cli catalog search [OPTION...] QUERY\n",
       {"      --kind=KIND ", "      --catalog=FILE ", "  -h, --help "},
       {"--archive-contents", "--from"}},
      {{"export", "-h"}, "Usage: pelorin-cli catalog export ", {"  -o, --output=FILE ", "      --bom "}, {"--kind"}},
      {{"--help"},
       "Usage: pelorin-cli catalog [--catalog FILE] SUBCOMMAND [ARGUMENT...]\n",
       {"\nSubcommands:\n  add [--name NAME]", "\n  duplicates ", "\n  volumes\n", "      --catalog=FILE "},
       {"--kind", "--archive-contents "}},
  };
  for (const auto& c : cases) {
    // No --catalog is passed: help has to work without a catalogue.
    const Result r = RunCli(t, c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    // rfind with position 0 looks only at the start, so this is a test for a prefix.
    EXPECT_EQ(r.out.rfind(c.starts, 0), 0u) << r.out;
    for (const std::string& h : c.holds) EXPECT_NE(r.out.find(h), std::string::npos) << h << "\n" << r.out;
    for (const std::string& l : c.lacks) EXPECT_EQ(r.out.find(l), std::string::npos) << l << "\n" << r.out;
  }
}

TEST_F(CatalogCli, TheCatalogueMayBeNamedBeforeTheSubcommand) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
  } cases[] = {
      {{"--catalog", base, "search", "--count", "txt"}, 0, "3\n"},
      {{"--catalog=" + base, "search", "--count", "txt"}, 0, "3\n"},
      {{"--catalog", base, "missing", "v", "--from", "other", "--count"}, 0, "1\n"},
  };
  for (const auto& c : cases) {
    const Result r = RunCli(t, c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  const std::string fresh = t.Path("fresh.sqlite");
  ASSERT_EQ(RunCli(t, {"--catalog", fresh, "add", "--name", "n", t.Path("small")}).status, 0);
  // The newline in front means the name must begin a line below the first one of the listing.
  EXPECT_NE(RunCli(t, {"--catalog", fresh, "volumes"}).out.find("\nn "), std::string::npos);
  // The option counts as given twice even when one comes before the subcommand and one after it.
  const Result twice = RunCli(t, {"--catalog", fresh, "volumes", "--catalog", base});
  EXPECT_EQ(twice.status, 2);
  EXPECT_EQ(twice.err.substr(0, twice.err.find('\n')), "pelorin-cli catalog volumes: --catalog is given twice");
}

// Sets the environment for one scope.
class Environment {
 public:
  // Clears the four language variables before setting the given ones, so the caller's locale
  // cannot mix in. Only these four are put back, so vars must not name others. Programs started
  // meanwhile inherit the result.
  Environment(std::initializer_list<std::pair<const char*, const char*>> vars) {
    // Keep has to run before unsetenv, or the old value would be lost.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) Keep(name), ::unsetenv(name);
    for (const auto& [name, value] : vars) ::setenv(name, value, 1);
  }
  ~Environment() {
    // A variable that was unset is removed again and not set to "", since the two can differ for a
    // program that reads it.
    for (const auto& [name, value] : kept_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

 private:
  void Keep(const char* name) {
    // The value is copied because a later setenv or unsetenv may invalidate the pointer getenv
    // returns.
    const char* v = std::getenv(name);
    kept_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  // One entry per cleared variable, with nullopt for one that was not set.
  std::vector<std::pair<std::string, std::optional<std::string>>> kept_;
};

TEST_F(CatalogCli, SummariesCountInTheRightNumberAndInTheUsersLanguage) {
  // c.txt (2 bytes) is on both volumes; a.txt only on v.
  const struct {
    bool japanese;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {false, {"duplicates"}, "1 group of duplicates, 2Byte could be freed\n"},
      {false, {"duplicates", "--min-size", "1K"}, "0 groups of duplicates, 0Byte could be freed\n"},
      {false, {"missing", "v", "--from", "other", "--count"}, "1 file missing, 1Byte\n  /: 1 file, 1Byte\n"},
      {true, {"duplicates"}, "重複 1 グループ、2Byte を空けられる\n"},
      {true,
       {"bogus"},
       "pelorin-cli catalog: 不明なサブコマンド 'bogus'\n詳しくは 'pelorin-cli catalog --help' を実行してください。\n"},
      {true,
       {"remove"},
       "pelorin-cli catalog remove: NAME が必要です\n詳しくは 'pelorin-cli catalog remove --help' "
       "を実行してください。\n"},
  };
  for (const auto& c : cases) {
    // Lives for one pass of the loop, so the old environment is back before the next case starts.
    std::optional<Environment> env;
    if (c.japanese)
      env.emplace(
          std::initializer_list<std::pair<const char*, const char*>>{{"LANGUAGE", "ja"}, {"LC_ALL", "C.UTF-8"}});
    std::vector<std::string> a = c.args;
    a.insert(a.begin(), {"--catalog", base});
    const Result r = RunCli(t, a);
    // The summaries are expected on stderr. In the missing case only a.txt is absent from other,
    // hence 1 file and 1Byte.
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }
  // The lambda limits the Japanese environment to this one run, which has ended by the time the
  // old values return.
  const Result help = [&] {
    Environment ja{{"LANGUAGE", "ja"}, {"LC_ALL", "C.UTF-8"}};
    return RunCli(t, {"search", "--help"});
  }();
  EXPECT_NE(help.out.find("最大 N 件を表示する"), std::string::npos) << help.out;
}

}  // namespace
