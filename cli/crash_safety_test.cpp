// A writer killed at any moment leaves each of its files whole, old or new,
// and no temporary file piles up beside it: the list, a settings key,
// Folders.txt, the comparison output and the extraction output, each written
// in a loop by a child process that is killed with SIGKILL 200 times. A kill
// in the moment between linking the new file in and renaming it over the
// target can leave that file; the next write of the target removes it.
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/cp932.h"
#include "common/ini_file.h"
#include "common/testing/temp_tree.h"
#include "ostrum/engine/keyword_extraction.h"
#include "pelmak/engine/folder_registry.h"
#include "pelmak/engine/list_run.h"
#include "vardix/engine/compare_run.h"

namespace {

using rp::testing::TempTree;

constexpr int kKills = 200;

std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(dir))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    ::closedir(dir);
  }
  return names;
}

void SleepFor(std::chrono::nanoseconds d) {
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(d.count() / 1000000000);
  ts.tv_nsec = static_cast<long>(d.count() % 1000000000);
  while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) != 0) {
  }
}

// One kind of file: `write(n)` writes the n-th version, which is one of two
// contents by the parity of n; `files` (relative to the tree) must each be
// whole after every kill, and `watched` folders hold nothing new.
struct Kind {
  const char* what;
  std::vector<std::string> files;
  std::vector<std::string> watched;
  std::function<bool(int n)> write;
};

struct Outcome {
  int kills = 0;            // children that died of SIGKILL in the middle of a run
  int late_kills = 0;       // of those, killed in the last fifth of a run
  int broken = 0;           // files found neither old nor new
  int caught_linking = 0;   // kills that left the linked file beside the target
  int left_behind = 0;      // stray entries still there after the next write
  std::string first_problem;
};

class CrashSafetyTest : public ::testing::Test {
 protected:
  // Memory-backed where there is such a folder: a kill loses nothing the
  // page cache holds, so the disk's flushes would only make the test slow.
  static void SetUpTestSuite() {
    if (::access("/dev/shm", W_OK | X_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
  }

  Outcome KillRepeatedly(const Kind& kind) {
    Outcome out;
    // The two whole contents of every file, and a run's duration.
    std::vector<std::set<std::string>> whole(kind.files.size());
    std::vector<double> seconds;
    for (int n = 0; n < 6; ++n) {
      const auto start = std::chrono::steady_clock::now();
      EXPECT_TRUE(kind.write(n)) << kind.what;
      seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      for (size_t f = 0; f < kind.files.size(); ++f) whole[f].insert(t.Read(kind.files[f]));
    }
    std::sort(seconds.begin(), seconds.end());
    const auto run = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds[3]));
    // What the watched folders hold after whole runs is all they may hold.
    std::set<std::string> expected;
    for (const std::string& folder : kind.watched)
      for (const std::string& name : Entries(t.Path(folder))) expected.insert(folder + "/" + name);

    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    SCOPED_TRACE(std::string(kind.what) + ", seed " + std::to_string(seed));
    for (int k = 0; k < kKills; ++k) {
      int ready[2];
      if (::pipe(ready) != 0) {
        ADD_FAILURE() << "pipe";
        return out;
      }
      const pid_t child = ::fork();
      if (child == 0) {
        ::close(ready[0]);
        for (int n = k;; ++n) {
          // One byte as each run starts, so the kill can be placed within a run.
          if (::write(ready[1], "r", 1) != 1 || !kind.write(n)) ::_exit(3);
        }
      }
      ::close(ready[1]);
      // Half the kills fall anywhere in a run, half in its last fifth, where the
      // file is written; the first few runs of the child are skipped at random.
      const bool late = k % 2 == 1;
      std::uniform_real_distribution<double> at(late ? 0.8 : 0.0, 1.0);
      const int skip = static_cast<int>(random() % 2);
      char byte;
      for (int r = 0; r <= skip; ++r)
        if (::read(ready[0], &byte, 1) != 1) break;
      SleepFor(std::chrono::duration_cast<std::chrono::nanoseconds>(run * at(random)));
      ::kill(child, SIGKILL);
      int status = 0;
      ::waitpid(child, &status, 0);
      ::close(ready[0]);
      if (!WIFSIGNALED(status)) {
        ADD_FAILURE() << kind.what << ": the writer stopped by itself, status " << status;
        return out;
      }
      ++out.kills;
      out.late_kills += late;

      for (size_t f = 0; f < kind.files.size(); ++f) {
        if (whole[f].count(t.Read(kind.files[f]))) continue;
        ++out.broken;
        if (out.first_problem.empty())
          out.first_problem = kind.files[f] + " neither old nor new after kill " + std::to_string(k);
      }
      out.caught_linking += Strays(kind, expected).size();
      if (!kind.write(k)) ADD_FAILURE() << kind.what << ": the write after kill " << k << " failed";
      for (const std::string& stray : Strays(kind, expected)) {
        ++out.left_behind;
        if (out.first_problem.empty()) out.first_problem = stray + " left behind";
        ::unlink(t.Path(stray).c_str());
      }
    }
    std::printf("%s: %d kills (%d in the last fifth of a run of %.1f ms), %d broken, %d caught linking, "
                "%d left behind\n",
                kind.what, out.kills, out.late_kills, seconds[3] * 1000, out.broken, out.caught_linking,
                out.left_behind);
    return out;
  }

  // Entries of the watched folders that whole runs do not leave there.
  std::vector<std::string> Strays(const Kind& kind, const std::set<std::string>& expected) {
    std::vector<std::string> strays;
    for (const std::string& folder : kind.watched)
      for (const std::string& name : Entries(t.Path(folder)))
        if (!expected.count(folder + "/" + name)) strays.push_back(folder + "/" + name);
    return strays;
  }

  void Expect(const Kind& kind) {
    const Outcome o = KillRepeatedly(kind);
    EXPECT_EQ(o.kills, kKills) << kind.what;
    EXPECT_EQ(o.broken, 0) << o.first_problem;
    EXPECT_EQ(o.left_behind, 0) << o.first_problem;
  }

  // A list of `count` entry lines in code page 932 under one folder header.
  std::string ListText(int count, const char* prefix) {
    std::string text = std::string(60, '/') + "\r\n" + rp::EncodeCp932("写真　フォルダ数：0　ファイル数:") +
                       std::to_string(count) + "\r\n" + std::string(60, '/') + "\r\n";
    for (int i = 0; i < count; ++i) text += ":     512Byte  *  " + std::string(prefix) + std::to_string(i) + ".jpg\r\n";
    return text + "\r\n";
  }

  TempTree t;
};

TEST_F(CrashSafetyTest, ListFileAndItsSettings) {
  for (int i = 0; i < 800; ++i) t.File("data/photo" + std::to_string(i) + ".jpg", std::string(i % 7, 'x'));
  t.Folder("out");
  t.Folder("program");
  pelmak::RunInput in;
  in.target_folders = {t.Path("data")};
  in.output_folder = t.Path("out") + "/";
  in.output_file_name = "list.txt";
  in.form = pelmak::OutputForm::Txt;
  in.program_folder = t.Path("program") + "/";
  pelmak::RunControl control;
  control.threads = 2;
  Expect({"list file", {"out/list.txt", "program/MyData.ini"}, {"out", "program"}, [&](int n) {
            pelmak::RunInput run = in;
            run.check2 = n % 2 == 1;  // with extensions: another size
            return pelmak::RunListCreation(run, control).ok();
          }});
}

TEST_F(CrashSafetyTest, SettingsKey) {
  std::string ini = "[TestSection]\r\n";
  for (int i = 0; i < 200; ++i) ini += "key" + std::to_string(i) + "=" + std::string(40, 'v') + "\r\n";
  t.File("program/MyData.ini", ini);
  const std::string path = t.Path("program/MyData.ini");
  const std::string values[2] = {"/home/user/out/", "/home/user/" + std::string(3000, 'a') + "/"};
  Expect({"settings key", {"program/MyData.ini"}, {"program"},
          [&](int n) { return rp::WriteIniString("TestSection", "syutusaki", values[n % 2], path) == "1"; }});
}

TEST_F(CrashSafetyTest, FolderRegistry) {
  std::vector<std::string> folders[2];
  for (int i = 0; i < 2000; ++i) folders[0].push_back("/srv/nas/共有/backup" + std::to_string(i));
  folders[1] = folders[0];
  folders[1].push_back("/media/usb/写真");
  t.Folder("program");
  const std::string path = pelmak::FolderRegistryPath(t.Path("program") + "/");
  Expect({"Folders.txt", {"program/Folders.txt"}, {"program"},
          [&](int n) { return !pelmak::WriteFolderRegistryFile(path, folders[n % 2]); }});
}

TEST_F(CrashSafetyTest, ComparisonOutput) {
  vardix::CompareInput in;
  in.first_list = t.File("lists/list1.txt", ListText(3000, "a"));
  in.second_list = t.File("lists/list2.txt", ListText(1500, "a") + ListText(1500, "b"));
  in.output_folder = t.Folder("out") + "/";
  in.output_file_name = "kavlolist.txt";
  Expect({"comparison output", {"out/kavlolist.txt"}, {"out", "lists"}, [&](int n) {
            vardix::CompareInput run = in;
            run.mode = n % 2 ? vardix::Mode::FirstListOnly : vardix::Mode::BothLists;
            return vardix::CompareLists(run).ok();
          }});
}

TEST_F(CrashSafetyTest, ExtractionOutput) {
  const std::string source = t.File("lists/list.txt", ListText(4000, "a"));
  const std::string output = t.Folder("out") + "/extract.txt";
  const std::string keywords[2] = {"a1", "a2"};
  Expect({"extraction output", {"out/extract.txt"}, {"out", "lists"},
          [&](int n) { return ostrum::ExtractKeywordLines(source, keywords[n % 2], output).ok(); }});
}

}  // namespace
