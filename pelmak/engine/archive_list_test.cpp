// Archive entry counts through the whole list creation run, from real folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <future>

#include "common/cp932.h"
#include "common/testing/temp_tree.h"
#include "pelmak/engine/list_layout.h"
#include "pelmak/engine/list_run.h"
#include "pelmak/engine/testing/archive_fixtures.h"

namespace pelmak {
namespace {

using testing::FixtureEntry;

const char* const kSeparator = "////////////////////////////////////////////////////////////\r\n";
const char* const kFooter =
    "★☆★☆★☆★☆★☆★☆★☆★☆★☆★☆★☆\r\n"
    "このリストはPelorinによって作成されました\r\n"
    "★☆★☆★☆★☆★☆★☆★☆★☆★☆★☆★☆\r\n";

// The archive `make` writes, its last entry's data grown so that the whole file is exactly `size` bytes.
std::string OfSize(size_t size, std::vector<FixtureEntry> entries,
                   const std::function<std::string(const std::vector<FixtureEntry>&)>& make) {
  std::string bytes = make(entries);
  // Longer data can also lengthen the archive's own size fields, so the difference is measured
  // again after each build, for four rounds at most.
  for (int round = 0; round < 4 && bytes.size() != size; ++round) {
    // This also shrinks the data when the archive came out too long: 10 bytes of data, 100 wanted
    // and 104 made leave 6. The overshoot must not exceed the data, or the unsigned result wraps
    // to a huge size.
    entries.back().data.resize(entries.back().data.size() + size - bytes.size(), 'd');
    bytes = make(entries);
  }
  EXPECT_EQ(bytes.size(), size);
  return bytes;
}

// These four share one signature, so that a test can pass any of them to OfSize or keep them in a
// table.
std::string Lzh(const std::vector<FixtureEntry>& e) { return testing::LzhArchive(e, 2); }
std::string Zip(const std::vector<FixtureEntry>& e) { return testing::ZipArchive(e); }
std::string Rar4(const std::vector<FixtureEntry>& e) { return testing::Rar4Archive(e); }
std::string Rar5(const std::vector<FixtureEntry>& e) { return testing::Rar5Archive(e); }

// Local time as the list shows it is UTC here.
long long Utc(int year, int month, int day, int hour, int minute, int second) {
  // tm counts years from 1900 and months from 0, so July 2008 is stored as 108 and 6.
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return static_cast<long long>(timegm(&t));
}

// Each test puts files in the tree, sets input and compares the text that Run returns. Input is
// kept between runs, so a test that runs several times changes only what differs.
class ArchiveList : public ::testing::Test {
 protected:
  void SetUp() override {
    // The time zone belongs to the whole process and stays set after the test; tzset makes the C
    // library take it up.
    setenv("TZ", "UTC", 1);
    tzset();
    // Run cuts output_folder off the front of the result's path, so the output folder needs its
    // closing slash to leave a bare file name.
    input.program_folder = tree.Folder("program") + "/";
    input.output_folder = tree.Folder("out") + "/";
    input.output_file_name = "list.txt";
    // Archive counts are on by default here; CountsOffAsksNothing turns them off.
    input.check5 = true;
  }
  void Form(bool csv) {
    input.form = csv ? OutputForm::Csv : OutputForm::Txt;
  }
  // Runs on a thread of its own, so that a run that blocks fails instead of hanging.
  std::string Run(unsigned threads = 0) {
    auto run = std::async(std::launch::async, [this, threads] {
      RunControl control;
      control.threads = threads;
      return RunListCreation(input, control);
    });
    if (run.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "the run blocked";
      // A future from std::async waits for its thread when destroyed, so returning from here would
      // hang after all. quick_exit ends the process without running destructors.
      std::quick_exit(1);
    }
    // get also rethrows an exception that the run threw on its thread.
    RunResult r = run.get();
    EXPECT_EQ(r.status, RunStatus::Succeeded) << r.failure.description;
    return rp::DecodeCp932(tree.Read("out/" + r.output_path.substr(input.output_folder.size())));
  }

  rp::testing::TempTree tree;
  RunInput input;
};

// Covers dates, sizes, counts and a rejected archive in one CSV list. Sizes are divided by 1024
// steps and shown to two places: 12939264 bytes are 12.34MB, 2500000 are 2.38MB and 1536 are
// 1.50KB, while 700 stay in bytes.
TEST_F(ArchiveList, WorkedExampleWithArchiveCounts) {
  for (const char* name : {"data/docs/1.jpg", "data/docs/2.jpg", "data/docs/3.jpg"})
    tree.File(name, std::string(4313088, 'j'));  // 12939264 bytes in all
  // A ZIP cut off before its central directory: the reader rejects it.
  tree.File("data/broken.zip", testing::ZipArchive({{"a.txt", false, std::string(2000, 'a')}}).substr(0, 700));
  tree.File("data/memo.txt", std::string(1536, 'm'));
  std::vector<FixtureEntry> photos;
  // Twelve entries of 200000 bytes make 2400000, which leaves OfSize up to 100000 bytes for
  // headers and for growing the last entry.
  for (int i = 1; i <= 12; ++i)
    photos.push_back({"IMG_" + std::to_string(1000 + i) + ".JPG", false, std::string(200000, 'p')});
  tree.File("data/photo.lzh", OfSize(2500000, photos, Lzh));
  tree.File("data/readme", std::string(512, 'r'));
  // The times are set after all the files are written, because creating a file in a folder changes
  // that folder's modification time.
  tree.SetTime("data/docs", Utc(2008, 7, 21, 9, 5, 30));
  tree.SetTime("data/broken.zip", Utc(2008, 7, 2, 8, 15, 0));
  tree.SetTime("data/memo.txt", Utc(2008, 7, 20, 18, 30, 0));
  tree.SetTime("data/photo.lzh", Utc(2008, 7, 19, 7, 0, 0));
  tree.SetTime("data/readme", Utc(2008, 7, 1, 12, 0, 0));
  // A folder's date is its birth time where the file system keeps one, which
  // no test can set; the example's own date stands where it keeps none.
  std::string docs_date = "2008/07/21 9:05:30 ";
  struct statx sx;
  // The call can succeed without supplying a birth time, so the mask is tested too, and a time of
  // zero counts as none.
  if (::statx(AT_FDCWD, tree.Path("data/docs").c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) &&
      sx.stx_btime.tv_sec != 0) {
    const time_t born = static_cast<time_t>(sx.stx_btime.tv_sec);
    std::tm t{};
    gmtime_r(&born, &t);
    docs_date = DateTimeText({t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec});
    // The date column is 19 wide, as in "2008/07/20 18:30:00"; an hour of one digit gives 18
    // characters and needs one space.
    docs_date.resize(19, ' ');
  }

  input.target_folders = {tree.Path("data")};
  Form(true);
  // With Path the heading shows the folder's full path; the tests that leave naming alone expect
  // just its name.
  input.naming = FolderNaming::Path;
  input.check1 = true;   // dates
  input.check2 = false;  // no extensions
  EXPECT_EQ(Run(), kSeparator + tree.Path("data") + "　フォルダ数：1　ファイル数:4\r\n" + kSeparator +
                       ":, フォルダ,    3file,     12.34MB,  " + docs_date +
                       ",*  ,docs,\r\n"
                       ":, ZIP ,     ZIP?,     700Byte,  2008/07/02 8:15:00 ,*  ,broken,\r\n"
                       ":, ,             ,      1.50KB,  2008/07/20 18:30:00,*  ,memo,\r\n"
                       ":, LZH ,   12file,      2.38MB,  2008/07/19 7:00:00 ,*  ,photo,\r\n"
                       ":, ,             ,     512Byte,  2008/07/01 12:00:00,*  ,readme,\r\n"
                       "\r\n" +
                       kFooter);
}

TEST_F(ArchiveList, EachKindByItsExtensionInTxtAndCsvWithAndWithoutExtensions) {
  tree.File("f/a.LZH", OfSize(2048, {{"docs", true, ""}, {"docs/a.txt", false, "a"}, {"b.txt", false, "b"}}, Lzh));
  tree.File("f/b.Zip",
            OfSize(3072, {{"x", true, ""}, {"x/y", true, ""}, {"x/y/1.txt", false, "1"}, {"2.txt", false, "2"}}, Zip));
  tree.File("f/c.rAr", OfSize(1000, {{"one.txt", false, "1"}, {"two.txt", false, "2"}}, Rar4));
  // The last extension is .bak, so the kind stays blank, even in the list without extensions,
  // where the name shown is "d.zip".
  tree.File("f/d.zip.bak", testing::ZipArchive({{"kept.txt", false, "k"}}).substr(0, 100));
  tree.File("f/e.txt", "hello");
  input.target_folders = {tree.Path("f")};
  const std::string header = std::string(kSeparator) + "f　フォルダ数：0　ファイル数:5\r\n" + kSeparator;
  const struct {
    bool csv, extensions;
    std::string list;
  } cases[] = {
      {false, true,
       header +
           ": LZH     3file      2.00KB  *  a.LZH\r\n"
           ": ZIP     4file      3.00KB  *  b.Zip\r\n"
           ": RAR     2file    1000Byte  *  c.rAr\r\n"
           ":              "
           "     100Byte  *  d.zip.bak\r\n"
           ":              "
           "       5Byte  *  e.txt\r\n"
           "\r\n" +
           kFooter},
      // The kind comes from the name as listed, extension shown or not.
      {false, false,
       header +
           ": LZH     3file      2.00KB  *  a\r\n"
           ": ZIP     4file      3.00KB  *  b\r\n"
           ": RAR     2file    1000Byte  *  c\r\n"
           ":              "
           "     100Byte  *  d.zip\r\n"
           ":              "
           "       5Byte  *  e\r\n"
           "\r\n" +
           kFooter},
      {true, true,
       header +
           ":, LZH ,    3file,      2.00KB,  *  ,a.LZH,\r\n"
           ":, ZIP ,    4file,      3.00KB,  *  ,b.Zip,\r\n"
           ":, RAR ,    2file,    1000Byte,  *  ,c.rAr,\r\n"
           ":, ,             ,     100Byte,  *  ,d.zip.bak,\r\n"
           ":, ,             ,       5Byte,  *  ,e.txt,\r\n"
           "\r\n" +
           kFooter},
  };
  // The same tree is listed each time; only the form and the extension setting change.
  for (const auto& c : cases) {
    Form(c.csv);
    input.check2 = c.extensions;
    EXPECT_EQ(Run(), c.list) << (c.csv ? "CSV" : "TXT") << (c.extensions ? " with" : " without") << " extensions";
  }
}

// An empty ZIP is a valid archive and shows 0file, unlike the plain text named .lzh, which shows
// LZH?. The count 123456 fills the column's whole width, right up to the kind.
TEST_F(ArchiveList, NoArchivesFifosAndSixDigitCounts) {
  tree.File("g/empty.zip", testing::ZipArchive({}));
  tree.File("g/many.rar", OfSize(8388608, testing::NumberedEntries(123456), Rar5));
  tree.File("g/x.lzh", "no archive at all");
  // A FIFO without a writer blocks a plain open for reading, so a run that opened it that way
  // would meet the time limit in Run.
  tree.Fifo("g/x.zip");
  input.target_folders = {tree.Path("g")};
  Form(false);
  input.check2 = true;
  EXPECT_EQ(Run(), std::string(kSeparator) + "g　フォルダ数：0　ファイル数:4\r\n" + kSeparator +
                       ": ZIP     0file      22Byte  *  empty.zip\r\n"
                       ": RAR 123456file      8.00MB  *  many.rar\r\n"
                       ": LZH      LZH?      17Byte  *  x.lzh\r\n"
                       ": ZIP      ZIP?       0Byte  *  x.zip\r\n"
                       "\r\n" +
                       kFooter);
}

// Archives are counted while the folder is still being read and classified,
// many tasks at once: every line still holds its own archive's count, and
// one worker writes the same list as many.
TEST_F(ArchiveList, AFolderOfManyArchivesCountsEachOnAnyNumberOfWorkers) {
  constexpr int kFiles = 1500;
  // Counts run from 1 to 7, with 3000 more at 0, 500 and 1000: for 500 it is 1 + 3 + 3000 = 3004.
  // A few archives thus take much longer than their neighbours.
  auto entries = [](int i) { return 1 + i % 7 + (i % 500 == 0 ? 3000 : 0); };
  // The number follows a single letter, so the check below can read it back from the listed name.
  auto name = [](char letter, int i) {
    char n[16];
    std::snprintf(n, sizeof n, "%c%04d.zip", letter, i);
    return std::string(n);
  };
  for (int i = 0; i < kFiles; ++i) {
    const std::vector<FixtureEntry> e = testing::NumberedEntries(entries(i));
    const std::string zip = "m/" + name('a', i);
    switch (i % 5) {
      case 0: tree.File(zip, Zip(e)); break;
      case 1: tree.File(zip.substr(0, zip.size() - 4) + ".lzh", Lzh(e)); break;
      // Both RAR formats occur: 2 is even and gives RAR 4, 7 is odd and gives RAR 5.
      case 2: tree.File(zip.substr(0, zip.size() - 4) + ".rar", i % 2 ? Rar5(e) : Rar4(e)); break;
      case 3: tree.File(zip, Zip(e).substr(0, 40)); break;  // cut short
      default:
        // A link to an archive beside it, or to nothing.
        tree.Symlink(zip, name('t', i));
        // Numbers ending in 4 get a target of two entries, those ending in 9 a link to nothing.
        // The target lies in the same folder and so has a line of its own.
        if (i % 10 == 4) tree.File("m/" + name('t', i), Zip(testing::NumberedEntries(2)));
    }
  }
  input.target_folders = {tree.Path("m")};
  Form(false);
  input.check2 = true;
  const std::string list = Run();
  EXPECT_EQ(Run(1), list);
  size_t lines = 0;
  // Entry lines are the ones that begin with ": ", so the heading and the footer are passed over.
  // Adding 2 skips the line break before the entry.
  for (size_t at = list.find("\r\n: "); at != std::string::npos; at = list.find("\r\n: ", at + 1)) {
    const std::string line = list.substr(at + 2, list.find("\r\n", at + 2) - at - 2);
    // The name follows the last pair of spaces, which works because none of these names contains a
    // space.
    const std::string file = line.substr(line.rfind("  ") + 2);
    const int i = std::atoi(file.c_str() + 1);
    std::string want;
    // A link whose target exists shows the target's two entries, the same as the target's own
    // line.
    if (file[0] == 't' || (i % 5 == 4 && i % 10 == 4)) {
      want = "ZIP     2file";
    } else if (i % 5 == 3 || i % 5 == 4) {
      // Of the links, only those to nothing reach this branch; they show the same mark as the
      // archives cut short.
      want = "ZIP      ZIP?";
    } else {
      char field[32];
      std::snprintf(field, sizeof field, "%s %5dfile", i % 5 == 0 ? "ZIP" : i % 5 == 1 ? "LZH" : "RAR", entries(i));
      want = field;
    }
    EXPECT_EQ(line.substr(2, want.size()), want) << line;
    ++lines;
  }
  // Every tenth number adds a link target to the 1500 names, which makes 1650 lines; a lost or
  // doubled line would show here.
  EXPECT_EQ(lines, static_cast<size_t>(kFiles + kFiles / 10));
}

// The archives are shared by the whole folder's tasks, the largest first, and
// a task steps aside while a range waits to be classified: a few archives
// among thousands of other files, some ranges with none, one much bigger than
// the rest, each still counted on any number of workers.
TEST_F(ArchiveList, AFewArchivesAmongManyFilesAreEachCountedOnAnyNumberOfWorkers) {
  constexpr int kPlain = 3000;
  // The counts range from 1 to 4000 over all four makers, so the work per archive is very uneven.
  const struct {
    const char* name;
    int entries;
    std::string (*make)(const std::vector<FixtureEntry>&);
  } kArchives[] = {
      {"big.lzh", 4000, Lzh}, {"big.zip", 2500, Zip}, {"mid.rar", 600, Rar5}, {"s1.zip", 1, Zip},
      {"s2.lzh", 3, Lzh},     {"s3.rar", 2, Rar4},    {"s4.zip", 9, Zip},      {"s5.rar", 5, Rar5},
  };
  for (int i = 0; i < kPlain; ++i) tree.File("f/p" + std::to_string(i) + ".txt", "x");
  for (const auto& a : kArchives) tree.File(std::string("f/") + a.name, a.make(testing::NumberedEntries(a.entries)));
  // The first 100 bytes of a ZIP of 50 entries stop far short of its end record, so it must show
  // ZIP? and not a partial count.
  tree.File("f/cut.zip", Zip(testing::NumberedEntries(50)).substr(0, 100));
  input.target_folders = {tree.Path("f")};
  Form(false);
  input.check2 = true;
  const std::string list = Run();
  for (const auto& a : kArchives) {
    std::string kind = std::string(a.name).substr(std::string(a.name).size() - 3);
    for (char& c : kind) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    char field[64];
    std::snprintf(field, sizeof field, ": %s %5dfile", kind.c_str(), a.entries);
    const std::string want = field;
    // The marker before the name and the line break after it make this match the whole name, not
    // part of another.
    const size_t at = list.find(std::string("  *  ") + a.name + "\r\n");
    // The test must stop here when the name is missing: rfind from npos would find the list's last
    // line break, and the wrong text would be compared.
    ASSERT_NE(at, std::string::npos) << a.name;
    const size_t line = list.rfind("\r\n", at) + 2;
    EXPECT_EQ(list.substr(line, want.size()), want) << a.name;
  }
  EXPECT_NE(list.find(": ZIP      ZIP?     100Byte  *  cut.zip\r\n"), std::string::npos);
  // The first list has been checked against the table, so comparing the others with it is enough
  // to check every count again.
  for (const unsigned workers : {1u, 2u, 3u, 16u}) EXPECT_EQ(Run(workers), list) << workers << " workers";
}

// With counts off, both the kind and the count columns disappear, and the archive and the FIFO are
// listed like other files.
TEST_F(ArchiveList, CountsOffAsksNothing) {
  tree.File("h/a.lzh", OfSize(100, {{"a.txt", false, "a"}}, Lzh));
  tree.Fifo("h/x.zip");
  input.target_folders = {tree.Path("h")};
  input.check5 = false;
  Form(false);
  input.check2 = true;
  EXPECT_EQ(Run(), std::string(kSeparator) + "h　フォルダ数：0　ファイル数:2\r\n" + kSeparator +
                       ":     100Byte  *  a.lzh\r\n"
                       ":       0Byte  *  x.zip\r\n"
                       "\r\n" +
                       kFooter);
}

}  // namespace
}  // namespace pelmak
