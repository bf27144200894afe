// Hostile list and settings files through every engine that reads one: the
// comparison (as either list), the extraction, the settings reader and
// writer, the list run's external text and its folder registry. Each ends in
// the right output or a failure that names the file, never in a crash, a
// hang or memory without bound: each case runs in a child process under an
// address-space limit and an alarm.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "common/cp932.h"
#include "common/ini_file.h"
#include "common/line_reader.h"
#include "common/testing/case_name.h"
#include "common/testing/child_process.h"
#include "common/testing/temp_tree.h"
#include "ostrum/engine/keyword_extraction.h"
#include "pelmak/engine/folder_registry.h"
#include "pelmak/engine/list_run.h"
#include "vardix/engine/compare_run.h"

namespace {

using rp::testing::TempTree;

// When the alarm runs out, SIGALRM ends the child, and the parent reports that case as a hang.
constexpr unsigned kHangSeconds = 300;
// 4 GiB leaves room for several copies of a 100 MiB line but not for the 100 GiB sparse file,
// which has to fail with ENOMEM.
constexpr rlim_t kAddressSpace = rlim_t{4} << 30;  // far above what any case needs when read as designed

const std::string kSeparator(60, '/');
std::string Cp(std::string_view utf8) { return rp::EncodeCp932(utf8); }

// A plain list of three entries, the other side of each comparison.
std::string PlainList() {
  // The literal is split after \x81 because a following b would be read as another hex digit. In
  // code page 932 the byte 81 opens a two-byte character, so it takes the b as its second half.
  return kSeparator + "\r\n" + Cp("写真　フォルダ数：0　ファイル数:3") + "\r\n" + kSeparator + "\r\n" +
         ":     512Byte  *  big.txt\r\n:     512Byte  *  a\x81" "b.txt\r\n:     512Byte  *  " + Cp("日本") +
         ".jpg\r\n\r\n";
}

// One file and what its readers must make of it. With `error` at 0 every reader has to succeed;
// otherwise each has to fail with Description(), and `ini_value` stays empty because the settings
// reader then finds no value.
struct HostileInput {
  const char* what;
  std::function<std::string(TempTree&)> make;  // returns the file's path
  int error = 0;              // the failure every reader reports, 0 when each must read it
  std::string ini_value = {};  // what `filena` reads as, for settings files that hold it
  const char* description = nullptr;  // of the failure, when it is not strerror(error)
  bool utf8 = false;                  // UTF-8 text, which a list holds in code page 932

  // The cases that are not regular files carry EACCES but need their own wording, which strerror
  // would not give.
  std::string Description() const { return description ? description : std::strerror(error); }
};

// The tail "*  big.txt" with CR LF is 12 bytes long, so cutting 12 from the filler gives a file of
// exactly 100 MiB in a single line. With ':' as its first byte, that line is an entry named
// big.txt.
std::string Big(TempTree& t, char first) {
  std::string line(100 << 20, 'x');
  line[0] = first;
  return t.File("hostile", line.substr(0, line.size() - 12) + "*  big.txt\r\n");
}

// The files themselves are made later, when a test calls `make` with its own tree; only the
// expected values are built here. A case that is to be read must put its file at "hostile", since
// the checks read it back under that name.
std::vector<HostileInput> Inputs() {
  return {
      {"0 bytes", [](TempTree& t) { return t.File("hostile", ""); }},
      {"one line of 100 MB", [](TempTree& t) { return Big(t, ':'); }},
      {"one settings line of 100 MB",
       [](TempTree& t) { return t.File("hostile", "[TestSection]\r\nfilena=" + std::string(100 << 20, 'v') + "\r\n"); },
       0, std::string(100 << 20, 'v')},
      {"undecodable bytes",
       [](TempTree& t) {
         // "lead\x81" puts a lead byte right before CR LF, where a reader that pairs bytes blindly
         // would swallow the CR and miss the end of the line. `filena` stands under no section
         // here, so the settings reader must not find it.
         return t.File("hostile",
                       kSeparator + "\r\n\x80\xA0\xFD\xFE\xFF\r\n" + kSeparator +
                           "\r\n:  *  \x80x\xFF.txt\r\n:  *  lead\x81\r\n:  *  \x81\r\nfilena=\x85\x40\xFF\r\n");
       }},
      {"NUL bytes",
       [](TempTree& t) {
         // The size is given because a string built from the bare pointer would end at the first
         // NUL; the 1 taken off is the terminator. The value is expected to end at its NUL, so
         // abc\0def reads as abc.
         static const char kBytes[] = ":  *  a\0b.txt\r\n[TestSection]\r\nfilena=abc\0def\r\n\0\0\0\r\n";
         return t.File("hostile", std::string(kBytes, sizeof kBytes - 1));
       },
       0, "abc"},
      {"lone CR and LF",
       [](TempTree& t) {
         // The section header follows a lone CR and the key a lone LF, so `filena` is found only
         // if the settings reader ends lines at both.
         return t.File("hostile", ":  *  a\rb.txt\n:  *  big.txt\r[TestSection]\nfilena=lf\r\rkey=1\n\n");
       },
       0, "lf"},
      {"UTF-8 where code page 932 is expected",
       [](TempTree& t) {
         // Without a byte order mark the settings reader takes these bytes as code page 932, so
         // the expected value is the garbled decoding of 日本. The last field tells CheckListRun
         // that external text is converted instead.
         return t.File("hostile", kSeparator + "\r\n写真　フォルダ数：0　ファイル数:1\r\n" + kSeparator +
                                      "\r\n:     512Byte  *  日本.jpg\r\n[TestSection]\r\nfilena=日本\r\n");
       },
       0, rp::DecodeCp932("日本"), nullptr, true},
      {"duplicate sections and keys",
       [](TempTree& t) {
         // The first key of the first section wins over a repeat in the same section and over one
         // in a repeated section.
         return t.File("hostile",
                       "[TestSection]\r\nfilena=first\r\nFILENA=second\r\n[testsection]\r\nfilena=third\r\n");
       },
       0, "first"},
      {"a key without \"=\"",
       [](TempTree& t) { return t.File("hostile", "[TestSection]\r\nfilena\r\nfilena = x \r\n"); }, 0, "x"},
      {"a value of 1 MB",
       [](TempTree& t) { return t.File("hostile", "[TestSection]\r\nfilena=" + std::string(1 << 20, 'v') + "\r\n"); },
       0, std::string(1 << 20, 'v')},
      {"a folder", [](TempTree& t) { return t.Folder("hostile"); }, EISDIR},
      {"a FIFO", [](TempTree& t) { return t.Fifo("hostile"); }, EACCES, {}, rp::kNotARegularFile},
      {"/dev/zero", [](TempTree&) { return std::string("/dev/zero"); }, EACCES, {}, rp::kNotARegularFile},
      {"a link to /dev/zero",
       [](TempTree& t) { return t.Symlink("hostile", "/dev/zero"); },
       EACCES,
       {},
       rp::kNotARegularFile},
      {"a sparse file of 100 GB",
       [](TempTree& t) {
         // Growing the file by truncate stores no data, so 100 GiB cost hardly any disk. Where the
         // file system refuses that size, the empty path makes the test stop at its first
         // assertion.
         const std::string path = t.File("hostile");
         if (::truncate(path.c_str(), off_t{100} << 30) != 0) return std::string();
         return path;
       },
       ENOMEM},
  };
}

// Collects what does not hold, in the child; the parent shows it.
struct Problems {
  std::string text;
  // Does not stop the caller, so one run can show several problems; code that depends on a
  // condition has to test it again itself.
  void Check(bool ok, const std::string& what) {
    if (!ok) text += what + "\n";
  }
};

// The views point into `data`, so the caller must keep that string alive and unchanged while it
// uses them.
std::vector<std::string_view> Lines(std::string_view data) {
  std::vector<std::string_view> out;
  rp::LineReader lines(data);
  while (lines.Next()) out.push_back(lines.Bytes());
  return out;
}

// Lines of the folder registry, which a lone LF ends too (files written by hand).
size_t RegistryLineCount(std::string_view data) {
  size_t count = 0;
  for (std::string_view line : Lines(data)) count += 1 + std::count(line.begin(), line.end(), '\n');
  // A closing lone LF ends the last line and starts no new one. For "a\nb\n", a single line to
  // LineReader, the loop counts 1 + 2 = 3, and this brings it to 2. A closing CR LF was already
  // taken off by the reader.
  if (!data.empty() && data.back() == '\n' && (data.size() < 2 || data[data.size() - 2] != '\r')) --count;
  return count;
}

// The failure a reader gives for the hostile file, when one is due.
void CheckFailure(Problems& p, const char* role, const HostileInput& in, const std::string& path,
                  const rp::RunResult& r, const std::string& access_warning) {
  p.Check(!r.ok(), std::string(role) + ": the run succeeded");
  p.Check(r.failure.path == path, std::string(role) + ": failure names " + r.failure.path);
  p.Check(r.failure.description == in.Description(), std::string(role) + ": " + r.failure.description);
  // An access error may have a warning of the engine's own, passed in by the caller; with an empty
  // one, or for other kinds of failure, the warning is the description, a line feed and the path.
  const std::string warning = r.failure.kind == rp::FailureKind::AccessError && !access_warning.empty()
                                  ? access_warning
                                  : in.Description() + "\n" + path;
  // Only the start is compared, so the engine may add text after it.
  p.Check(r.warning.rfind(warning, 0) == 0, std::string(role) + ": warning " + r.warning);
}

// Both comparison runs together keep every named entry line of the first
// list once, in its order, with its own bytes.
void CheckComparison(Problems& p, const char* role, TempTree& t, const std::string& first,
                     const std::string& second, const HostileInput& in, const std::string& hostile) {
  // The views in `kept` point into `outputs`, so both strings live outside the loop and the first
  // output must survive the second run.
  std::vector<std::string_view> kept[2];
  std::string outputs[2];
  for (int mode = 0; mode < 2; ++mode) {
    vardix::CompareInput c;
    c.first_list = first;
    c.second_list = second;
    c.output_folder = t.Folder("out") + "/";
    c.output_file_name = "kavlolist.txt";
    c.mode = mode == 0 ? vardix::Mode::BothLists : vardix::Mode::FirstListOnly;
    const vardix::CompareResult r = vardix::CompareLists(c);
    if (in.error != 0) {
      // One mode is enough for a failure. `hostile` is passed besides the two lists because it may
      // be either of them.
      CheckFailure(p, role, in, hostile, r, "テキストが指定されていません");
      return;
    }
    p.Check(r.ok(), std::string(role) + ": " + r.warning);
    outputs[mode] = t.Read("out/kavlolist.txt");
    for (std::string_view line : Lines(outputs[mode]))
      if (!line.empty() && line[0] == ':') kept[mode].push_back(line);
  }
  // Read takes a path relative to the tree, so the root and its slash are cut off. /dev/zero lies
  // outside the tree but never gets here, as its failure returned above.
  const std::string source = t.Read(first.substr(t.root().size() + 1));
  size_t both = 0, only = 0;
  // Walks the source once with a position in each output: an entry has to be the next unused line
  // of one of them. With entries A, B, C, where A and C are kept by one run and B by the other,
  // the positions end at 2 and 1. A lost, altered or reordered line finds no match.
  for (std::string_view line : Lines(source)) {
    if (line.empty() || line[0] != ':') continue;
    if (both < kept[0].size() && kept[0][both] == line) {
      ++both;
    } else if (only < kept[1].size() && kept[1][only] == line) {
      ++only;
    } else {
      // Cut to 80 bytes, as an entry line may be 100 MiB long.
      p.Check(false, std::string(role) + ": entry line kept by neither run: " + std::string(line.substr(0, 80)));
    }
  }
  // Anything left over in an output was never matched, so it does not come from the first list or
  // came out of order.
  p.Check(both == kept[0].size() && only == kept[1].size(),
          std::string(role) + ": a kept line is not the first list's");
}

void CheckExtraction(Problems& p, TempTree& t, const HostileInput& in, const std::string& hostile) {
  const std::string output = t.Folder("out") + "/extract.txt";
  const ostrum::ExtractResult r = ostrum::ExtractKeywordLines(hostile, "big", output);
  if (in.error != 0) {
    CheckFailure(p, "extraction source", in, hostile, r, "抽出元LISTが指定されていません");
    return;
  }
  p.Check(r.ok(), "extraction: " + r.warning);
  const std::string out = t.Read("out/extract.txt");
  const std::string source = t.Read("hostile");
  const std::vector<std::string_view> from = Lines(source);
  // `at` only moves forward, so the output's lines, headers included, must appear in the source in
  // the same order and each source line serves once. Empty lines are left out of this match.
  size_t at = 0;
  bool found_big = false;
  for (std::string_view line : Lines(out)) {
    if (line.empty()) continue;
    while (at < from.size() && from[at] != line) ++at;
    p.Check(at < from.size(), "extraction: a line that is not the source's");
    found_big |= line.find("big") != std::string_view::npos;
    ++at;
  }
  p.Check(out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0, "extraction: output does not end in CR LF");
  // Every source line holding the keyword outside a header is written.
  p.Check(found_big == (source.find("big") != std::string::npos), "extraction: the keyword's line is missing");
}

void CheckSettings(Problems& p, TempTree& t, const HostileInput& in, const std::string& hostile) {
  // Read only when the file can be read: a FIFO or a link to /dev/zero would keep this call from
  // coming back.
  const std::string before = in.error == 0 ? t.Read("hostile") : "";
  p.Check(rp::ReadIniString("TestSection", "filena", hostile) == in.ini_value, "settings: filena reads otherwise");
  const std::string written = rp::WriteIniString("TestSection", "syutusaki", "/out/", hostile);
  if (in.error != 0) {
    p.Check(written == "0", "settings: a file that cannot be read was written");
    // The sparse file is a regular file that merely does not fit in memory, so a refused write
    // must leave it in place.
    p.Check(in.error != ENOMEM || ::access(hostile.c_str(), F_OK) == 0, "settings: the unreadable file is gone");
    return;
  }
  p.Check(written == "1", "settings: the key was not written");
  p.Check(rp::ReadIniString("TestSection", "syutusaki", hostile) == "/out/", "settings: the key does not read back");
  // Read again after the write, since adding one key must not change what another one reads as.
  p.Check(rp::ReadIniString("TestSection", "filena", hostile) == in.ini_value, "settings: another key changed");
  const std::string after = t.Read("hostile");
  // The other lines stay byte for byte: the file only grew by the new key.
  p.Check(after.size() > before.size() && after.find("syutusaki=/out/") != std::string::npos,
          "settings: the file lost bytes");
}

// Uses the hostile file first as the text put before a list, then as a folder registry. The list
// is asked for as list.txt but looked for as list.csv.
void CheckListRun(Problems& p, TempTree& t, const HostileInput& in, const std::string& hostile) {
  t.File("data/a.txt", "x");
  pelmak::RunInput run;
  run.target_folders = {t.Path("data")};
  run.output_folder = t.Folder("out") + "/";
  run.output_file_name = "list.txt";
  run.text_before_path = hostile;
  run.check3 = true;
  run.program_folder = t.Folder("program") + "/";
  const rp::RunResult r = pelmak::RunListCreation(run);
  if (in.error != 0) {
    CheckFailure(p, "external text", in, hostile, r, "");
    // The external text has to be read before any output is put in place, so a failure leaves no
    // list behind.
    p.Check(!t.Exists("out/list.csv"), "external text: a list was written");
  } else {
    p.Check(r.ok(), "external text: " + r.warning);
    const std::string list = t.Read("out/list.csv");
    // Text in UTF-8 arrives in the list as code page 932, and other bytes are copied as they
    // stand. The file is read anew here because CheckSettings has added a key to it.
    const std::string text = in.utf8 ? rp::EncodeCp932(t.Read("hostile")) : t.Read("hostile");
    p.Check(list.compare(0, text.size() + 2, text + "\r\n") == 0, "external text: not copied as it should be");
  }

  // The same file as the folder registry: its lines are folders, or it fails.
  std::vector<std::string> folders;
  const rp::Failure f = pelmak::ReadFolderRegistryFile(hostile, folders);
  if (in.error != 0) {
    p.Check(f.path == hostile && f.description == in.Description(), "registry: " + f.description);
  } else {
    p.Check(!f, "registry: " + f.description);
    p.Check(folders.size() == RegistryLineCount(t.Read("hostile")), "registry: not one folder per line");
  }
}

// GoogleTest finds this by argument lookup, so it must stay in the namespace of HostileInput;
// without it a failure would print the raw bytes of the struct.
void PrintTo(const HostileInput& in, std::ostream* os) { *os << in.what; }

class HostileInputTest : public ::testing::TestWithParam<HostileInput> {};

// The file is made in the parent, free of the limits, and all the checks run in one child. Exit
// code 0 means no problem, 1 that problems were printed, and 3 that the memory limit could not be
// set.
TEST_P(HostileInputTest, EveryReaderEndsInItsOutputOrAFailureNamingTheFile) {
  const HostileInput& in = GetParam();
  TempTree t;
  const std::string hostile = in.make(t);
  ASSERT_FALSE(hostile.empty()) << in.what;
  const std::string plain = t.File("plain.txt", PlainList());
  const rp::testing::ChildOutcome r = rp::testing::RunInChild([&] {
    ::alarm(kHangSeconds);
    // Where address-space limits cannot be used, the case still runs, guarded by the alarm alone.
    if (!rp::testing::AddressSpaceLimitsUnusable() && !rp::testing::LimitResource(RLIMIT_AS, kAddressSpace)) return 3;
    Problems p;
    CheckComparison(p, "first list", t, hostile, plain, in, hostile);
    CheckComparison(p, "second list", t, plain, hostile, in, hostile);
    CheckExtraction(p, t, in, hostile);
    // Comes after the comparison and the extraction because it writes to the hostile file; those
    // two must see it as it was made.
    CheckSettings(p, t, in, hostile);
    CheckListRun(p, t, in, hostile);
    // Failures recorded by GoogleTest in a child would not reach the parent, so the text goes
    // through the child's output instead.
    std::fputs(p.text.c_str(), stdout);
    return p.text.empty() ? 0 : 1;
  });
  EXPECT_EQ(r.signal, 0) << in.what << (r.signal == SIGALRM ? ": hangs" : ": ended by a signal") << "\n" << r.output;
  EXPECT_EQ(r.exit_code, 0) << in.what << "\n" << r.output;
}

INSTANTIATE_TEST_SUITE_P(Files, HostileInputTest, ::testing::ValuesIn(Inputs()),
                         [](const ::testing::TestParamInfo<HostileInput>& info) {
                           // Test names may hold only letters, digits and underscores, so texts
                           // such as "/dev/zero" cannot be used directly.
                           return rp::testing::CaseName(info.param.what);
                         });

}  // namespace
