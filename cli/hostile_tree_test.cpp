// pelorin-cli list over trees a user's disk may hold and no test tree of the
// walk has: loops, depth, width, odd names, vanishing and unreadable entries,
// special files, huge sparse files. Each run ends, without a signal, in a
// well-formed list or in a failure that names the path; nothing is left
// beside the list.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <ostream>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/cp932.h"
#include "common/ini_file.h"
#include "common/line_reader.h"
#include "common/testing/case_name.h"
#include "common/testing/child_process.h"
#include "common/testing/temp_tree.h"

namespace {

using rp::testing::TempTree;

// Given to alarm in the child, in seconds. The count starts anew for each run, so a case with
// eight runs gets this long for each of them.
constexpr unsigned kHangSeconds = 300;  // a run that takes longer hangs

const std::string kSeparator(60, '/');
// Held in UTF-8 like the expected texts below, so a list has to go through DecodeCp932 before it
// is compared with this.
const std::string kFooter =
    "★☆★☆★☆★☆★☆★☆★☆★☆★☆★☆★☆\r\n"
    "このリストはPelorinによって作成されました\r\n"
    "★☆★☆★☆★☆★☆★☆★☆★☆★☆★☆★☆\r\n";

rp::testing::ChildOutcome RunList(const std::string& program) {
  // A pending alarm survives exec, so the limit set before execl still holds for the program that
  // replaces this child.
  return rp::testing::RunInChild([&] {
    ::alarm(kHangSeconds);  // the default action ends the run: a hang shows as SIGALRM
    ::execl(PELORIN_CLI_PATH, "pelorin-cli", "list", "--settings", program.c_str(), static_cast<char*>(nullptr));
    // Reached when execl fails. The test accepts exit codes 0 and 1, so a program that could not
    // be started shows as a failure and not as a refused folder.
    return 5;
  });
}

// The blocks of a list read back: every line ends in CR LF, every block is a
// header, as many entry lines as its folder line counts, an empty line; the
// footer closes the list. Returns "" or what is wrong.
std::string ListProblem(const std::string& list) {
  // The size test comes first because the subtraction after it would wrap round on a list shorter
  // than the footer. A list of the footer alone passes: it has no blocks.
  if (list.size() < kFooter.size() || list.compare(list.size() - kFooter.size(), kFooter.size(), kFooter) != 0)
    return "no footer at the end";
  const std::string_view body(list.data(), list.size() - kFooter.size());
  if (!body.empty() && body.substr(body.size() - 2) != "\r\n") return "last block does not end in CR LF";
  std::vector<std::string> lines;
  for (size_t at = 0; at < body.size();) {
    const size_t end = body.find("\r\n", at);
    if (end == std::string_view::npos) return "a line without CR LF";
    lines.emplace_back(body.substr(at, end - at));
    // The search above takes CR and LF as a pair. A CR or LF standing alone, say from a file name
    // written unchanged, would stay inside the line and is caught here.
    if (lines.back().find_first_of("\r\n") != std::string::npos) return "a break inside line " + lines.back();
    at = end + 2;
  }
  // i stands on the first line of a block at each turn. A block of 2 folders and 4 files moves it
  // by 3 header lines, 6 entries and 1 empty line, so by 10.
  for (size_t i = 0; i < lines.size();) {
    if (i + 2 >= lines.size() || lines[i] != kSeparator || lines[i + 2] != kSeparator)
      return "no folder header at line " + std::to_string(i + 1);
    const std::string& folder = lines[i + 1];
    // Searched from the end, as the folder's own name comes earlier on the line and may hold the
    // same text.
    const size_t folders_at = folder.rfind("　フォルダ数：");
    const size_t files_at = folder.rfind("　ファイル数:");
    if (folders_at == std::string::npos || files_at == std::string::npos || files_at < folders_at)
      return "no counts on folder line " + folder;
    // stoul stops at the first character that is no digit, so the folder count ends by itself
    // where the file label begins.
    const size_t count = std::stoul(folder.substr(folders_at + std::string("　フォルダ数：").size())) +
                         std::stoul(folder.substr(files_at + std::string("　ファイル数:").size()));
    i += 3;
    for (size_t n = 0; n < count; ++n, ++i) {
      if (i >= lines.size() || lines[i].empty() || lines[i][0] != ':' || lines[i].find("*  ") == std::string::npos)
        return "entry line " + std::to_string(n + 1) + " of " + folder + " missing or broken";
    }
    // This also catches a block with more entries than its header counts: the surplus entry stands
    // where the empty line is due.
    if (i >= lines.size() || !lines[i].empty()) return "no empty line after the entries of " + folder;
    ++i;
  }
  return {};
}

// One tree and what the run over it must give. The cases fill the members by position, so a new
// member belongs at the end with a default; one put in the middle shifts the values after it.
struct HostileCase {
  const char* what;
  std::function<void(TempTree&)> make;  // fills the target folder "data"
  bool archive_counts = false;
  std::vector<std::string> in_list;  // texts the list must hold (UTF-8); run must succeed
  // With meanwhile set, a path here allows a failure but does not demand one, since the outcome
  // depends on timing.
  std::string failing_path = {};        // relative path the failure must name; "" when it must succeed
  bool needs_permissions = false;       // meaningless where permissions do not bind (root)
  // Has to return soon after stop turns true: the test joins this thread before it clears the tree
  // away.
  std::function<void(TempTree&, const std::atomic<bool>& stop)> meanwhile = {};  // runs beside the list runs
  bool dates = false;          // the list shows dates
  bool memory_backed = false;  // made where the file system keeps 64-bit times (tmpfs), where there is one
};

// A chain of `levels` folders below `relative`, each holding a file and an
// empty sibling folder, made relative to open folders: its paths outgrow PATH_MAX.
void DeepChain(TempTree& t, const std::string& relative, int levels) {
  int fd = ::open(t.Folder(relative).c_str(), O_RDONLY | O_DIRECTORY);
  // One folder stays open from turn to turn, the one being filled, so the depth is not bound by
  // the limit on open descriptors. A failed open leaves fd at -1 and ends the chain early.
  for (int i = 0; i < levels && fd >= 0; ++i) {
    ::mkdirat(fd, "d", 0755);
    ::mkdirat(fd, "sibling", 0755);
    // Three bytes a level make the size the 2,000-level case expects: 6000 bytes / 1024 = 5.86KB.
    // The file count there is 1, as the line counts the files directly in the folder.
    const int file = ::openat(fd, "f.txt", O_WRONLY | O_CREAT, 0644);
    if (file >= 0) {
      ::write(file, "abc", 3);
      ::close(file);
    }
    const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
  }
  if (fd >= 0) ::close(fd);
}

// Growing a file by truncate writes no data, so terabytes take next to no disk space. The ASSERT
// leaves this helper alone, not the test; the test body looks for the failure once make has
// returned.
void Sparse(TempTree& t, const std::string& relative, off_t size) {
  const std::string path = t.File(relative);
  ASSERT_EQ(::truncate(path.c_str(), size), 0) << path;
}

void Socket(TempTree& t, const std::string& relative) {
  const std::string path = t.Path(relative);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The strict comparison keeps one byte of the zeroed sun_path free as the terminator. A long
  // temporary folder path therefore fails the case here instead of binding a cut-off name.
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  path.copy(addr.sun_path, path.size());
  // bind creates the entry in the file system, and it stays there after the descriptor is closed.
  // That is why the path comes from Path: bind refuses a name that exists.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << path;
  ::close(fd);
}

// Called while the tests are registered. It touches no disk; each make function runs later, on the
// tree of its own test.
std::vector<HostileCase> Cases() {
  constexpr off_t kTerabyte = off_t{1} << 40;
  return {
      {"symbolic link loops",
       [](TempTree& t) {
         t.File("data/a.txt", "12345");
         // Seen through this link, data holds 5 files: a.txt with 5 bytes, here itself with 1, and
         // self, ping and pong with 4 each. With the 7 bytes of sub that makes the 25 expected.
         t.Symlink("data/here", ".");
         // Counted as a file whose size is the length of its target text, 5 bytes; with the 2 of
         // b.txt, sub comes to 7.
         t.Symlink("data/sub/up", "../..");
         t.File("data/sub/b.txt", "xy");
         t.Symlink("data/self", "self");
         t.Symlink("data/ping", "pong");
         t.Symlink("data/pong", "ping");
       },
       false,
       // "here" leads back to data itself, whose links are not followed again;
       // the looping links are files of their own size.
       {"data　フォルダ数：2　ファイル数:4\r\n", ": フォルダ    5file      25Byte  *  here\r\n",
        ": フォルダ    2file       7Byte  *  sub\r\n", ":       4Byte  *  ping\r\n", ":       4Byte  *  pong\r\n",
        ":       4Byte  *  self\r\n"}},
      {"a folder 2,000 levels deep with siblings",
       [](TempTree& t) { DeepChain(t, "data/deep", 2000); },
       false,
       {": フォルダ    1file      5.86KB  *  deep\r\n"}},
      {"200,000 files",
       [](TempTree& t) {
         const int fd = ::open(t.Folder("data").c_str(), O_RDONLY | O_DIRECTORY);
         for (int i = 0; i < 200000; ++i) {
           const std::string name = "file" + std::to_string(i) + ".txt";
           ::close(::openat(fd, name.c_str(), O_WRONLY | O_CREAT, 0644));
         }
         ::close(fd);
       },
       false,
       {"data　フォルダ数：0　ファイル数:200000", "*  file199999.txt"}},
      {"names of 255 bytes",
       [](TempTree& t) {
         t.File("data/" + std::string(255, 'n'), "1");
         // 251 letters and the 4 of the extension reach 255 bytes again. The content is 9 bytes
         // long and no archive, hence the question mark after ZIP in the expected line.
         t.File("data/" + std::string(251, 'f') + ".zip", "not a zip");
         std::string japanese;
         while (japanese.size() + 3 <= 255) japanese += "日";
         // The character takes 3 bytes in UTF-8, so 85 of them fill 255 exactly. Folder and file
         // name together make a path of over 510 bytes below data.
         t.File("data/" + std::string(255, 's') + "/" + japanese, "22");
       },
       true,
       {":                     1Byte  *  " + std::string(255, 'n') + "\r\n",
        ": ZIP      ZIP?       9Byte  *  " + std::string(251, 'f') + ".zip\r\n",
        ": フォルダ    1file       2Byte  *  " + std::string(255, 's') + "\r\n"}},
      {"every byte from 0x01 to 0xFF in names",
       [](TempTree& t) {
         for (int b = 1; b <= 0xFF; ++b) {
           // The slash separates path parts and cannot be in a name. That leaves 254 files here,
           // and the one below with all those bytes in its name brings the count to 255.
           if (b == '/') continue;
           t.File("data/n" + std::string(1, static_cast<char>(b)) + ".txt", "x");
         }
         std::string all;
         for (int b = 1; b <= 0xFF; ++b)
           if (b != '/') all.push_back(static_cast<char>(b));
         t.File("data/" + all.substr(0, 254), "yz");
       },
       false,
       {"ファイル数:255", "*  n?.txt", "*  n*.txt", "*  n,.txt"}},
      {"invalid UTF-8 in names",
       [](TempTree& t) {
         for (const char* name : {"\xff\xfe.txt", "a\xc3\x28.txt", "\xc0\xaf", "\xed\xa0\x80z", "\xf4\x90\x80\x80",
                                  "\xe6\x97"})
           t.File(std::string("data/") + name, "x");
         // The literal is split because a hex escape takes in every hex digit that follows:
         // unsplit, the f of folder would become part of the last escape.
         t.File("data/\x80\x81" "folder/inner\xfe.txt", "abcd");
       },
       false,
       {"data　フォルダ数：1　ファイル数:6", "4Byte  *  ??folder"}},
      {"folders that vanish and are renamed while walked",
       [](TempTree& t) {
         for (int i = 0; i < 40; ++i)
           for (int j = 0; j < 20; ++j) t.File("data/s" + std::to_string(i) + "/d" + std::to_string(j) + "/f.txt", "x");
       },
       false,
       {},
       "data",
       false,
       [](TempTree& t, const std::atomic<bool>& stop) {
         // Each turn takes the next of the 40 folders and one of its 20 subfolders: n = 47 works
         // on s7 and d7. The renamed folder is put back at once, so a walk may meet it under
         // either name or not at all.
         for (int n = 0; !stop; ++n) {
           const std::string a = t.Path("data/s" + std::to_string(n % 40));
           const std::string b = a + "-renamed";
           ::rename(a.c_str(), b.c_str());
           ::rename(b.c_str(), a.c_str());
           const std::string gone = a + "/d" + std::to_string(n % 20);
           // Removes the subfolder with its file; the mkdir after it brings back an empty one, so
           // the files dwindle as the runs go on.
           std::system(("rm -rf '" + gone + "'").c_str());
           ::mkdir(gone.c_str(), 0755);
         }
       }},
      {"an unreadable file with an archive extension",
       [](TempTree& t) {
         t.File("data/secret.zip", "PK");
         // The size comes from the file's metadata, which needs no read permission on the file
         // itself. So the run succeeds and shows 2 bytes, without an archive count.
         t.Chmod("data/secret.zip", 0);
       },
       true,
       {"ZIP      ZIP?       2Byte  *  secret.zip"},
       "",
       true},
      {"an unreadable subfolder",
       [](TempTree& t) {
         t.File("data/locked/a.txt", "x");
         // Locked after it is filled, since nothing could be created in it with mode 0.
         t.Chmod("data/locked", 0);
       },
       false,
       {},
       "data/locked",
       true},
      {"an unreadable folder deeper down",
       [](TempTree& t) {
         t.File("data/sub/locked/a.txt", "x");
         t.Chmod("data/sub/locked", 0);
       },
       false,
       {},
       "data/sub/locked",
       true},
      {"a target folder that cannot be read",
       [](TempTree& t) {
         t.File("data/a.txt", "x");
         // The program and out folders lie beside data, not in it, so the settings can still be
         // written and the run gets as far as reading its target.
         t.Chmod("data", 0);
       },
       false,
       {},
       "data",
       true},
      {"FIFOs, sockets and devices with archive extensions",
       [](TempTree& t) {
         // Opening a FIFO for reading blocks until a writer comes, and none does here. A run that
         // tried would end by the alarm.
         t.Fifo("data/pipe.zip");
         t.Fifo("data/sub/pipe.lzh");
         Socket(t, "data/sock.rar");
         // Reading this device or urandom meets no end of file, so a reader looking for the end of
         // an archive would not stop.
         t.Symlink("data/zero.lzh", "/dev/zero");
         t.Symlink("data/null.zip", "/dev/null");
         t.Symlink("data/random.rar", "/dev/urandom");
       },
       true,
       // None of them is opened: not accepted as archives, and nothing hangs.
       {": ZIP      ZIP?       0Byte  *  pipe.zip\r\n", ": RAR      RAR?       0Byte  *  sock.rar\r\n",
        ": LZH      LZH?       0Byte  *  zero.lzh\r\n", ": ZIP      ZIP?       0Byte  *  null.zip\r\n",
        ": RAR      RAR?       0Byte  *  random.rar\r\n", ": フォルダ    1file       0Byte  *  sub\r\n"}},
      {"sparse files of several terabytes",
       [](TempTree& t) {
         Sparse(t, "data/disk.zip", 4 * kTerabyte);
         Sparse(t, "data/disk.lzh", 3 * kTerabyte);
         // The odd 12345 bytes are too few to show in two decimals of a GB: the line still reads
         // 2048.00GB.
         Sparse(t, "data/disk.rar", 2 * kTerabyte + 12345);
         Sparse(t, "data/images/a.img", 5 * kTerabyte);
         Sparse(t, "data/images/b.img", 5 * kTerabyte);
       },
       true,
       {"4096.00GB  *  disk.zip", "3072.00GB  *  disk.lzh", "2048.00GB  *  disk.rar", "2file  10240.00GB  *  images"}},
      {"files dated billions of years ahead and before",
       [](TempTree& t) {
         t.File("data/future.txt", "1");
         // localtime can give this date because tm_year counts from 1900 and still fits an int;
         // the sum with 1900 does not, and the list must show 2147483647.
         t.SetTime("data/future.txt", 67768036125617304LL);  // a year just short of what int holds, plus 1900
         t.File("data/beyond.txt", "2");
         t.SetTime("data/beyond.txt", 1LL << 62);  // past any year localtime gives
         t.File("data/past.txt", "3");
         t.SetTime("data/past.txt", -(1LL << 40));
         t.File("data/sub/old.txt", "4");
         // Set after old.txt is made, because creating a file in a folder renews the folder's own
         // time.
         t.SetTime("data/sub", 67768036125617304LL);
       },
       false,
       // A year int cannot hold shows as the last one it can (not wrapped round).
       {"1Byte  2147483647/", "*  future.txt\r\n", "*  beyond.txt\r\n", "*  past.txt\r\n", "*  sub\r\n"},
       "",
       false,
       {},
       true,
       true},
      {"sparse files whose total passes what 64 bits hold",
       [](TempTree& t) {
         for (const char* name : {"data/sub/a.img", "data/sub/b.img", "data/sub/c.img"}) {
           const std::string path = t.File(name);
           // Three times 2^62 is more than a signed 64-bit number holds. Kept at 2^63 - 1, the
           // total shows as 2^33 GB, the 8589934592.00 expected below. The skip leaves this
           // function alone, so the test body asks for it again.
           if (::truncate(path.c_str(), off_t{1} << 62) != 0) GTEST_SKIP() << "no file of 4 EiB here: " << path;
         }
       },
       false,
       // The total stays at the most 64 bits hold instead of wrapping round.
       {": フォルダ    3file8589934592.00GB  *  sub\r\n"},
       "",
       false,
       {},
       false,
       true},
      {"hard links",
       [](TempTree& t) {
         t.File("data/a.txt", "hello");
         ASSERT_EQ(::link(t.Path("data/a.txt").c_str(), t.Path("data/b.txt").c_str()), 0);
         // Both names are counted in full: 2 x 1000 bytes / 1024 = 1.95KB.
         t.File("data/sub/x.bin", std::string(1000, 'x'));
         ASSERT_EQ(::link(t.Path("data/sub/x.bin").c_str(), t.Path("data/sub/y.bin").c_str()), 0);
       },
       false,
       // Each name of a file counts, as each is listed.
       {":       5Byte  *  a.txt\r\n", ":       5Byte  *  b.txt\r\n", ": フォルダ    2file      1.95KB  *  sub\r\n"}},
  };
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// HostileCase. Without it a failure would print the bytes of the struct.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.what; }

class HostileTreeTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileTreeTest, EndsInAWholeListOrAFailureNamingThePath) {
  const HostileCase& c = GetParam();
  if (c.needs_permissions && ::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  const char* tmpdir = std::getenv("TMPDIR");
  // Copied because the text getenv points to may change with the setenv below.
  const std::string saved = tmpdir ? tmpdir : "";
  if (c.memory_backed && ::access("/dev/shm", W_OK | X_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
  TempTree t;
  // The variable is put back as soon as the tree exists, unset if it was unset, so that the runs
  // below inherit the user's own setting.
  if (tmpdir) ::setenv("TMPDIR", saved.c_str(), 1); else ::unsetenv("TMPDIR");
  c.make(t);
  // An ASSERT or a skip inside make returns from that function alone. Without these two checks the
  // test would go on with a half-made tree.
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  if (::testing::Test::IsSkipped()) return;
  const std::string ini = t.Path("program/MyData.ini");
  // The path is encoded in code page 932, one folder to a line ended by CR LF.
  t.File("program/Folders.txt", rp::EncodeCp932(t.Path("data") + "\r\n"));
  const std::pair<const char*, std::string> keys[] = {
      {"syutusaki", t.Folder("out") + "/"}, {"filena", "list.txt"}, {"keishiki", "True"},
      {"kakutyo", "1"},                     {"UnCheck", c.archive_counts ? "1" : "0"},
      {"hiduke", c.dates ? "1" : "0"},
  };
  for (const auto& [key, value] : keys) ASSERT_EQ(rp::WriteIniString("TestSection", key, value, ini), "1");

  std::atomic<bool> stop{false};
  std::thread beside;
  if (c.meanwhile) beside = std::thread([&] { c.meanwhile(t, stop); });
  // A race may not show in a single run, so trees that change meanwhile are walked 8 times.
  const int runs = c.meanwhile ? 8 : 1;
  int written = 0;
  for (int run = 0; run < runs; ++run) {
    const rp::testing::ChildOutcome r = RunList(t.Path("program"));
    ASSERT_EQ(r.signal, 0) << c.what << (r.signal == SIGALRM ? ": hangs" : ": killed by a signal") << "\n" << r.output;
    ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 1) << c.what << "\n" << r.output;
    // A failed run leaves the output folder as it was. If run 1 fails the folder is empty; if run
    // 2 succeeds it holds 1 name; if run 3 fails the list of run 2 is still the 1 name. A leftover
    // temporary file would make it 2.
    EXPECT_EQ(t.Names("out").size(), static_cast<size_t>(r.exit_code == 0 || written > 0)) << c.what;
    if (r.exit_code == 0) {
      ++written;
      const std::string list = rp::DecodeCp932(t.Read("out/list.txt"));
      EXPECT_EQ(ListProblem(list), "") << c.what;
      for (const std::string& text : c.in_list)
        EXPECT_NE(list.find(text), std::string::npos) << c.what << ": " << text << "\n" << list.substr(0, 4000);
      EXPECT_TRUE(c.failing_path.empty() || c.meanwhile) << c.what << ": the run should have failed";
    } else {
      EXPECT_FALSE(c.failing_path.empty()) << c.what << "\n" << r.output;
      // A search for part of the text, so a failure naming something below the path passes too.
      // The vanishing-folders case relies on this: it gives data and the failure may name a
      // subfolder.
      EXPECT_NE(r.output.find(t.Path(c.failing_path)), std::string::npos) << c.what << "\n" << r.output;
    }
  }
  // Set before the join, as the thread beside loops until it sees this.
  stop = true;
  if (beside.joinable()) beside.join();
  // Deep trees outgrow the paths the tree's own clean-up can remove.
  std::system(("chmod -R u+rwx '" + t.root() + "' 2>/dev/null; rm -rf '" + t.Path("data") + "'").c_str());
}

INSTANTIATE_TEST_SUITE_P(Trees, HostileTreeTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                           // The descriptions hold spaces and commas, which GoogleTest does not
                           // accept in test names.
                           return rp::testing::CaseName(info.param.what);
                         });

}  // namespace
