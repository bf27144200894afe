/*
 * Runs comparisons on list files written to a temporary tree and compares the bytes of the output,
 * the result's fields and the warning with what they should be. Small helpers build the lists and
 * the expected output, so a case states its entry lines and which of them are kept. The hand-made
 * cases cover selection by name, encodings, the stored file name, failures, cancelling and
 * progress. After them, random lists go both through the engine and through a slow, literal
 * version of the same rules, and the two outputs must agree; that part also calls SelectLines
 * directly, to vary how the work is cut up.
 */
#include "vardix/engine/compare_run.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "common/cp932.h"
#include "common/ini_file.h"
#include "common/list_tool_settings.h"
#include "common/testing/temp_tree.h"
#include "vardix/engine/list_selection.h"

namespace vardix {
namespace {

using rp::testing::TempTree;
using Lines = std::vector<std::string>;

// Literals here are UTF-8, while the lists are in code page 932 unless a case says otherwise.
std::string Cp(std::string_view utf8) { return rp::EncodeCp932(utf8); }

// Every line gets its CR LF, so {""} is a file of two bytes and {} an empty one. The difference
// matters: an empty name is found in the first and not in the second.
std::string ListFile(const Lines& lines) {
  std::string out;
  for (const std::string& l : lines) out += Cp(l) + "\r\n";
  return out;
}

// The name starts two characters after the "*", so exactly two spaces must stand there. With
// ".txt" as the name, the cut takes the whole of it as the extension and leaves an empty name.
std::string Entry(std::string_view name) { return ":     512Byte  *  " + std::string(name); }

std::string Utf8ListFile(const Lines& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// The output as its table lays it out, from the kept lines' bytes; its own
// texts in code page 932, or in UTF-8 after `utf8_mark`.
std::string Expected(Mode mode, const std::vector<std::string>& kept_bytes, bool utf8 = false,
                     const std::string& utf8_mark = "") {
  // The kept lines do not pass through here: they must arrive already in the encoding of the first
  // list.
  auto text = [&](std::string_view s) { return utf8 ? std::string(s) : Cp(s); };
  std::string out = utf8_mark + std::string(40, '/') + "\r\n";
  out += text(mode == Mode::BothLists ? "テキスト1,2両方にあるファイル名を抽出" : "テキスト1にのみあるファイル");
  out += "\r\n" + std::string(40, '/') + "\r\n\r\n";
  for (const std::string& k : kept_bytes) out += k + "\r\n";
  out += "\r\n\r\n" + text("★☆★☆★☆★☆★☆★☆★☆★☆★☆★☆") + "\r\n" + text("このリストはVardixによって作成されました") +
         "\r\n" + text("★☆★☆★☆★☆★☆★☆★☆★☆★☆★☆") + "\r\n";
  return out;
}

// Turns kept lines into the bytes Expected wants when the first list is in code page 932.
Lines Encoded(const Lines& utf8) {
  Lines out;
  for (const std::string& l : utf8) out.push_back(Cp(l));
  return out;
}

class CompareRunTest : public ::testing::Test {
 protected:
  // The file names are the same for each call, so Output() shows the latest run and has to be read
  // before the next one. The settings file stays empty, so nothing is stored.
  CompareResult Run(const std::string& first, const std::string& second, Mode mode) {
    CompareInput in;
    in.first_list = t.File("list1.txt", first);
    in.second_list = t.File("list2.txt", second);
    // The run joins folder and file name with nothing between, hence the "/".
    in.output_folder = t.Path("out") + "/";
    in.output_file_name = "kavlolist.txt";
    in.mode = mode;
    t.Folder("out");
    return CompareLists(in);
  }
  std::string Output() const { return t.Read("out/kavlolist.txt"); }

  TempTree t;
};

// Four of these lines start with ":" and have a "*", the folder line among them, so four are
// entries. The rules, the heading and the blank line at the end can never be kept, but their text
// can still be searched when this is the second list.
const Lines kFolderA = {std::string(60, '/'), "A　フォルダ数：1　ファイル数:3", std::string(60, '/'),
                        ": フォルダ    3file     12.34MB  *  docs", Entry("readme.txt"), Entry("写真.jpg"),
                        Entry("photo.jpeg"), ""};

// Lines are UTF-8 without breaks; the test encodes them just before each run.
struct SelectCase {
  const char* what;
  Lines first;
  Lines second;
  Lines both;  // kept by the both-lists run; the first-list-only run keeps the other entry lines
};

TEST_F(CompareRunTest, SelectsByNameFound) {
  // A footer as it stands at the end of a list: its lines do not start with ":", so they add
  // nothing to the kept lines.
  const Lines footer = {"★☆★☆★☆★☆★☆★☆★☆★☆★☆★☆★☆", "このリストはPelorinによって作成されました",
                        "★☆★☆★☆★☆★☆★☆★☆★☆★☆★☆★☆"};
  Lines identical = kFolderA;
  identical.insert(identical.end(), footer.begin(), footer.end());
  // A name is looked for as plain text anywhere in the second list. "readme.txt" is cut to
  // "readme", which also occurs in "readme2.txt" and "readme.doc", and "data" is found in a
  // heading. "photo.jpeg" keeps its extension, as the fourth character from its end is "j" and not
  // a dot, so "photo.jpg" does not match it. In a CSV line the name comes out as ",readme.txt,":
  // the commas belong to it, and a TXT line has none.
  const SelectCase cases[] = {
      {"identical lists",
       identical,
       identical,
       {": フォルダ    3file     12.34MB  *  docs", Entry("readme.txt"), Entry("写真.jpg"), Entry("photo.jpeg")}},
      {"readme.doc", {Entry("readme.txt")}, {Entry("readme.doc")}, {Entry("readme.txt")}},
      {"readme.txt", {Entry("readme.txt")}, {Entry("readme.txt")}, {Entry("readme.txt")}},
      {"readme2.txt", {Entry("readme.txt")}, {Entry("readme2.txt")}, {Entry("readme.txt")}},
      {"found in a heading", {Entry("data.txt")}, {"data　フォルダ数：0　ファイル数:0"}, {Entry("data.txt")}},
      {"letter case", {Entry("Readme.txt")}, {Entry("readme.txt")}, {}},
      {"four-letter extension kept", {Entry("photo.jpeg")}, {Entry("photo.jpg")}, {}},
      {"Japanese name", {Entry("写真.jpg"), Entry("真写.jpg")}, {Entry("写真2.png")}, {Entry("写真.jpg")}},
      {"CSV against TXT", {":,     512Byte,  *  ,readme.txt,"}, {Entry("readme.txt")}, {}},
      {"CSV against CSV",
       {":,     512Byte,  *  ,readme.txt,"},
       {":,      1.00KB,  *  ,readme.txt,"},
       {":,     512Byte,  *  ,readme.txt,"}},
      {"duplicates kept",
       {Entry("a.txt"), Entry("b.txt"), Entry("a.txt")},
       {Entry("a.txt")},
       {Entry("a.txt"), Entry("a.txt")}},
      {"a line without a marker", {":  no marker here", Entry("a.txt")}, {"no marker here a"}, {Entry("a.txt")}},
      {"one empty line found by an empty name", {Entry(".txt"), Entry("a.txt")}, {""}, {Entry(".txt")}},
  };
  for (const SelectCase& c : cases) {
    SCOPED_TRACE(c.what);
    Lines entries;
    // What counts as an entry here: a ":" at the start and a "*" somewhere. The one line without a
    // "*" is named outright, as neither mode may write it.
    for (const std::string& l : c.first)
      if (!l.empty() && l[0] == ':' && l != ":  no marker here") entries.push_back(l);
    Lines only;
    // Whatever the both-lists run drops, the other mode must keep. Comparing by text is enough
    // even for repeated lines, since equal lines have equal names and share one outcome.
    for (const std::string& l : entries) {
      bool kept = false;
      for (const std::string& b : c.both) kept = kept || b == l;
      if (!kept) only.push_back(l);
    }
    ASSERT_TRUE(Run(ListFile(c.first), ListFile(c.second), Mode::BothLists).ok());
    EXPECT_EQ(Output(), Expected(Mode::BothLists, Encoded(c.both)));
    ASSERT_TRUE(Run(ListFile(c.first), ListFile(c.second), Mode::FirstListOnly).ok());
    EXPECT_EQ(Output(), Expected(Mode::FirstListOnly, Encoded(only)));
  }
}

// Lists converted to UTF-8 (iconv, a byte order mark from a Windows editor)
// are read as UTF-8, either of them; the output is in the first list's encoding.
TEST_F(CompareRunTest, ListsInUtf8AreReadAsUtf8) {
  // The UTF-8 byte order mark. When the first list has one, the output must start with it too.
  const std::string bom = "\xEF\xBB\xBF";
  Lines second = kFolderA;
  second[4] = Entry("資料.doc");  // readme is not in the second list
  // The expected bytes follow the first list alone: code page 932 in the first case although the
  // second list is UTF-8, UTF-8 without a mark in the second case, and UTF-8 behind a mark in the
  // third.
  struct Utf8Case {
    const char* what;
    std::string first, second;
    std::string both, only;  // the outputs
  } const cases[] = {
      {"second list in UTF-8", ListFile(kFolderA), Utf8ListFile(second),
       Expected(Mode::BothLists,
                Encoded({": フォルダ    3file     12.34MB  *  docs", Entry("写真.jpg"), Entry("photo.jpeg")})),
       Expected(Mode::FirstListOnly, Encoded({Entry("readme.txt")}))},
      {"first list in UTF-8", Utf8ListFile(kFolderA), ListFile(second),
       Expected(Mode::BothLists, {": フォルダ    3file     12.34MB  *  docs", Entry("写真.jpg"), Entry("photo.jpeg")},
                true),
       Expected(Mode::FirstListOnly, {Entry("readme.txt")}, true)},
      {"both with byte order marks", bom + Utf8ListFile({Entry("写真.jpg"), Entry("日報.txt"), "資料"}),
       bom + Utf8ListFile({Entry("写真.png")}), Expected(Mode::BothLists, {Entry("写真.jpg")}, true, bom),
       Expected(Mode::FirstListOnly, {Entry("日報.txt")}, true, bom)},
  };
  for (const Utf8Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Run(c.first, c.second, Mode::BothLists).ok());
    EXPECT_EQ(Output(), c.both);
    ASSERT_TRUE(Run(c.first, c.second, Mode::FirstListOnly).ok());
    EXPECT_EQ(Output(), c.only);
  }
}

// The empty name cut from ".txt" is found in any text but an empty one. Here it goes to the
// first-list-only output, while a second list of one blank line would put it in the other.
TEST_F(CompareRunTest, EmptySecondListFindsNothing) {
  const std::string first = ListFile({Entry("a.txt"), Entry(".txt")});
  ASSERT_TRUE(Run(first, "", Mode::BothLists).ok());
  EXPECT_EQ(Output(), Expected(Mode::BothLists, {}));
  ASSERT_TRUE(Run(first, "", Mode::FirstListOnly).ok());
  EXPECT_EQ(Output(), Expected(Mode::FirstListOnly, Encoded({Entry("a.txt"), Entry(".txt")})));
}

TEST_F(CompareRunTest, WritesLinesWithTheirOwnBytes) {
  // An undecodable byte and a lone LF stay as they were in the first list.
  const std::string odd = ":     512Byte  *  \x80x\ny.txt";
  // A lone LF does not end a line, so the name is "\x80x\ny" with the LF inside it. The second
  // list is that name alone, without a line break.
  ASSERT_TRUE(Run(odd + "\r\n", "\x80x\ny", Mode::BothLists).ok());
  EXPECT_EQ(Output(), Expected(Mode::BothLists, {odd}));
}

// MyData2.ini edited on Linux or by another program: the name read at start
// and saved again by the run keeps its bytes.
TEST_F(CompareRunTest, TheOutputFileNameReadAndSavedAgainKeepsItsBytes) {
  // The third name has a NUL inside, so its 12 bytes are counted out; without the length the
  // string would end at "list".
  const std::string names[] = {"リスト.txt", "x\x81 \xff.txt", std::string("list\0old.txt", 12)};
  for (const std::string& name : names) {
    const std::string file = "[TestSection]\r\nfilena=" + name + "\r\n";
    CompareInput in;
    in.first_list = t.File("1.txt", ListFile({Entry("a.txt")}));
    in.second_list = t.File("2.txt", "");
    in.output_folder = t.root() + "/";
    in.settings_file = t.File("MyData2.ini", file);
    // The name goes through the same reading as at start, so the check covers the round trip:
    // bytes lost in reading would show in the file once the run has saved them.
    in.output_file_name = rp::ReadListToolSettings(in.settings_file, in.output_folder).output_file_name;
    const CompareResult r = CompareLists(in);
    EXPECT_TRUE(r.ok()) << r.warning;
    EXPECT_TRUE(r.unsaved_keys.empty());
    // The whole file is compared, so the section line and the line breaks must survive the save as
    // well.
    EXPECT_EQ(t.Read("MyData2.ini"), file) << name;
  }
}

TEST_F(CompareRunTest, StoresTheOutputFileNameOnlyWhenGivenASettingsFile) {
  CompareInput in;
  in.first_list = t.File("1.txt", ListFile({Entry("a.txt")}));
  in.second_list = t.File("2.txt", "");
  in.output_folder = t.root() + "/";
  in.output_file_name = "名前.txt";
  // Only a path: the file is not there yet, and the run has to create it.
  in.settings_file = t.Path("MyData2.ini");
  CompareResult r = CompareLists(in);
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(r.unsaved_keys.empty());
  EXPECT_EQ(rp::ReadIniString("TestSection", "filena", in.settings_file), "名前.txt");

  // A folder cannot be written as a settings file, so the save fails. The run still goes on to its
  // output and is ok; the key is merely reported as unsaved.
  in.settings_file = t.Folder("folder.ini");
  r = CompareLists(in);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.unsaved_keys, std::vector<std::string>{"filena"});

  in.settings_file.clear();
  in.output_file_name = "other.txt";
  EXPECT_TRUE(CompareLists(in).ok());
  EXPECT_TRUE(t.Exists("other.txt"));
  // The file from the first run is still in the tree, so its stored name is checked too: it must
  // not have become "other.txt".
  EXPECT_FALSE(t.Exists("MyData2.ini") && rp::ReadIniString("TestSection", "filena", t.Path("MyData2.ini")) ==
                                               "other.txt");
}

// The output name is kept apart from the folder because it is joined to it by the run, not by the
// test.
struct FailCase {
  const char* what;
  std::string first, second, folder, name;  // relative to the tree; "-" is the empty path
  rp::FailureKind kind;
};

TEST_F(CompareRunTest, EachFailureKindFromTheFileSystem) {
  // Root may open files whatever their mode bits say, so the locked and read-only cases could not
  // fail as expected.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not hold for root";
  t.File("l1.txt", ListFile({Entry("a.txt")}));
  t.File("l2.txt", ListFile({Entry("a.txt")}));
  t.File("locked.txt", "x");
  t.Chmod("locked.txt", 0);
  t.File("out/readonly.txt", "old");
  t.Chmod("out/readonly.txt", 0444);
  t.Folder("out/folder.txt");
  // A link to itself: opening it ends in a system error that is neither "missing" nor "no access",
  // which gives the one case of kind Other.
  t.Symlink("loop.txt", "loop.txt");
  using K = rp::FailureKind;
  // Each case has one thing wrong with it, so the kind found can come from nothing else.
  const FailCase cases[] = {
      {"first list missing", "none.txt", "l2.txt", "out/", "r.txt", K::FileNotFound},
      {"second list missing", "l1.txt", "none.txt", "out/", "r.txt", K::FileNotFound},
      {"first list's folder missing", "gone/l1.txt", "l2.txt", "out/", "r.txt", K::PathNotFound},
      {"no first list chosen", "-", "l2.txt", "out/", "r.txt", K::AccessError},
      {"no second list chosen", "l1.txt", "-", "out/", "r.txt", K::AccessError},
      {"a folder as list", "out", "l2.txt", "out/", "r.txt", K::AccessError},
      {"unreadable list", "locked.txt", "l2.txt", "out/", "r.txt", K::AccessError},
      {"output folder missing", "l1.txt", "l2.txt", "gone/", "r.txt", K::PathNotFound},
      {"empty output file name", "l1.txt", "l2.txt", "out/", "", K::PathNotFound},
      {"read-only output", "l1.txt", "l2.txt", "out/", "readonly.txt", K::AccessError},
      {"output names a folder", "l1.txt", "l2.txt", "out/", "folder.txt", K::AccessError},
      {"link loop", "loop.txt", "l2.txt", "out/", "r.txt", K::Other},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.what);
    // "-" has to become an empty string and not a path in the tree, as t.Path would name something
    // inside the root.
    auto path = [&](const std::string& rel) { return rel == "-" ? std::string() : t.Path(rel); };
    const CompareResult r = CompareLists({path(c.first), path(c.second), path(c.folder), c.name, Mode::BothLists, ""});
    EXPECT_EQ(r.failure.kind, c.kind);
    EXPECT_FALSE(r.failure.description.empty());
    EXPECT_FALSE(r.cancelled());
    // A line number is set only for a line that cannot be cut; a file that fails has none.
    EXPECT_EQ(r.line_number, 0u);
    // Kind Other is the one that shows the system's text and the path. The rest share one fixed
    // sentence, so their path does not appear in the warning.
    if (c.kind == K::Other) {
      EXPECT_EQ(r.warning, r.failure.description + "\n" + t.Path(c.first));
    } else {
      EXPECT_EQ(r.warning, "テキストが指定されていません");
    }
    // Holds for the cases that fail at the output as well: no half-made file may stay behind.
    EXPECT_FALSE(t.Exists("out/r.txt"));
  }
  // Replacing a file by renaming needs write access to its folder and not to the file, so the old
  // content is checked, not just the failure.
  EXPECT_EQ(t.Read("out/readonly.txt"), "old");
}

TEST_F(CompareRunTest, ALineThatCannotBeCutFailsWithItsNumber) {
  const CompareResult r = Run(ListFile({"heading", Entry("a.txt"), ":     512Byte  *a"}), "", Mode::FirstListOnly);
  EXPECT_EQ(r.failure.kind, rp::FailureKind::Other);
  EXPECT_EQ(r.line_number, 3u);
  EXPECT_EQ(r.failure.description, std::strerror(EINVAL));
  EXPECT_EQ(r.warning, r.failure.description + "\n" + t.Path("list1.txt") + "\n3行目");
  EXPECT_FALSE(t.Exists("out/kavlolist.txt"));
}

TEST_F(CompareRunTest, AFailedRunLeavesNothingForTheNext) {
  // ":*x" stops this run after an entry that would have been kept. The next run uses the same
  // output name, so anything left over from this one would show in its output.
  ASSERT_EQ(Run(ListFile({Entry("a.txt"), ":*x"}), ListFile({Entry("a.txt")}), Mode::BothLists).failure.kind,
            rp::FailureKind::Other);
  ASSERT_TRUE(Run(ListFile({Entry("a.txt"), Entry("b.txt")}), ListFile({Entry("b.txt")}), Mode::BothLists).ok());
  EXPECT_EQ(Output(), Expected(Mode::BothLists, Encoded({Entry("b.txt")})));
}

TEST_F(CompareRunTest, ACancelledRunWritesNothing) {
  // Set before the run starts, so the run stops at its check after reading the lists, before any
  // line is selected.
  std::atomic<bool> cancel{true};
  rp::RunControl control;
  control.cancel = &cancel;
  CompareInput in{t.File("1.txt", ListFile({Entry("a.txt")})), t.File("2.txt", ""), t.root() + "/", "o.txt",
                  Mode::BothLists, ""};
  const CompareResult r = CompareLists(in, control);
  EXPECT_TRUE(r.cancelled());
  // Cancelling is not a failure: the status alone tells of it, and there is no warning to show.
  EXPECT_FALSE(r.failure);
  EXPECT_TRUE(r.warning.empty());
  EXPECT_FALSE(t.Exists("o.txt"));
}

TEST_F(CompareRunTest, ProgressRisesAndACancelMidwayWritesNothing) {
  Lines many;
  // Enough lines for the run to report progress on its way; the second half of the test needs at
  // least one report to cancel from.
  for (int i = 0; i < 20000; ++i) many.push_back(Entry(std::to_string(i) + "f.txt"));
  std::vector<uint64_t> seen;
  rp::RunControl control;
  // Reports come on the calling thread, so the vector needs no lock.
  control.progress = [&](const rp::RunProgress& p) {
    EXPECT_EQ(p.total, 1000u);
    seen.push_back(p.done);
  };
  CompareInput in{t.File("1.txt", ListFile(many)), t.File("2.txt", ListFile(many)), t.root() + "/", "o.txt",
                  Mode::BothLists, ""};
  ASSERT_TRUE(CompareLists(in, control).ok());
  ASSERT_FALSE(seen.empty());
  // Equal neighbours pass: the value may repeat but must not fall.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_LE(seen.back(), 1000u);

  std::atomic<bool> cancel{false};
  control.cancel = &cancel;
  // The first report sets the flag, so the cancel arrives with the selection already under way,
  // unlike in the test before.
  control.progress = [&](const rp::RunProgress&) { cancel = true; };
  in.output_file_name = "cancelled.txt";
  const CompareResult r = CompareLists(in, control);
  EXPECT_TRUE(r.cancelled());
  EXPECT_FALSE(t.Exists("cancelled.txt"));
}

// ---- Differential test: whole runs against the definition, spelled out naively.

std::u32string Chars(std::string_view utf8) {
  std::u32string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    // The lead byte tells the length. The mask then keeps its payload bits, and each following
    // byte adds six: for E5 86 99 the length is 3, the mask 0x0F, and the result 0x5199. The input
    // must be well-formed UTF-8, as the following bytes are read without a check against the end.
    const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? b : b & (0xFF >> (len + 1));
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    out.push_back(cp);
    i += static_cast<size_t>(len);
  }
  return out;
}

// Split at CR LF or lone CR; the last line may lack its break.
std::vector<std::string> RawLines(const std::string& data) {
  std::vector<std::string> out;
  std::string cur;
  for (size_t i = 0; i < data.size(); ++i) {
    // CR is what ends a line, and an LF right after it goes with it; an LF elsewhere is part of
    // the line. "a\r\r\nb" gives "a", an empty line and "b".
    if (data[i] == '\r') {
      out.push_back(cur);
      cur.clear();
      if (i + 1 < data.size() && data[i + 1] == '\n') ++i;
    } else {
      cur += data[i];
    }
  }
  // Data that ends in a break has no further line after it, so an empty remainder is not counted.
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// The output, or (with `bad_line`) the number of the first line whose cut would
// need a negative length, where the run stops.
std::string NaiveOutput(Mode mode, const std::string& first, const std::string& second, size_t* bad_line = nullptr) {
  std::u32string text;
  // Every line of the second list gets CR LF here, whichever break it had, and so does a last line
  // without one. An empty list stays an empty text, on which the rule for empty names depends.
  for (const std::string& l : RawLines(second)) text += Chars(rp::DecodeCp932(l)) + U"\r\n";
  std::vector<std::string> kept;
  size_t number = 0;
  for (const std::string& raw : RawLines(first)) {
    // Counted before any line is passed over, so that the number is the line's place in the file.
    ++number;
    const std::u32string l = Chars(rp::DecodeCp932(raw));
    if (l.empty() || l[0] != U':') continue;
    const long n = static_cast<long>(l.size());
    long m;
    // m is the place of the "*" counted from 1, or 0 for a line that ends in "*"; the name then
    // has n - m - 2 characters. For Entry("a.txt"), n is 23 and m is 16, which leaves the 5
    // characters of "a.txt", and "a" without the extension.
    if (l.back() == U'*') {
      m = 0;
    } else {
      const size_t star = l.find(U'*');
      if (star == std::u32string::npos) continue;
      m = static_cast<long>(star) + 1;
    }
    const bool cut_extension = n >= 4 && l[static_cast<size_t>(n - 4)] == U'.';
    // With an extension to cut, its four characters must lie inside the name, otherwise the length
    // falls below zero. ":*x" has n = 3 and m = 2, so the length is -1.
    if (n - m - 2 < (cut_extension ? 4 : 0)) {
      if (bad_line) *bad_line = number;
      return {};
    }
    std::u32string name = l.substr(static_cast<size_t>(n - (n - m - 2)));
    if (cut_extension) name = name.substr(0, name.size() - 4);
    // find() reports an empty name as found even in an empty text, so that case is decided apart.
    const bool found = name.empty() ? !text.empty() : text.find(name) != std::u32string::npos;
    // The line is kept with its own bytes, not decoded and encoded again, so undecodable bytes can
    // be compared too.
    if (found == (mode == Mode::BothLists)) kept.push_back(raw);
  }
  return Expected(mode, kept);
}

// Random lists of code page 932 lines made of the stems and extensions given:
// rules, folder lines, TXT and CSV entry lines, empty lines, lone CR breaks,
// a last line without a break; with `uncuttable`, also lines ending in "*"
// and lines too short for their cut.
class RandomLists {
 public:
  // Kinds 8 and 9 of Line() come up only when ten kinds are allowed. The seed is fixed, so the
  // round number in a failure message is enough to find its lists again.
  RandomLists(Lines stems, Lines exts, unsigned seed, bool uncuttable)
      : stems_(std::move(stems)), exts_(std::move(exts)), rng_(seed), kinds_(uncuttable ? 10 : 8) {}

  std::string List(size_t max_lines) {
    std::string out;
    for (size_t n = rng_() % (max_lines + 1); n > 0; --n) out += Line() + (rng_() % 5 == 0 ? "\r" : "\r\n");
    // About every third list ends in an entry without a line break.
    if (rng_() % 3 == 0) out += Entry(Name());
    return out;
  }
  // These draw from the same generator as the lists, so an added or moved call changes every list
  // after it.
  bool OneIn(unsigned n) { return rng_() % n == 0; }
  unsigned Below(unsigned n) { return static_cast<unsigned>(rng_() % n); }

 private:
  std::string Name() { return stems_[rng_() % stems_.size()] + exts_[rng_() % exts_.size()]; }
  std::string Line() {
    switch (rng_() % kinds_) {
      case 0:
        return std::string(60, '/');
      case 1:
        return stems_[rng_() % stems_.size()] + Cp("　フォルダ数：1　ファイル数:2");
      case 2:
        return ":,     512Byte,  *  ," + Name() + ",";
      case 3:
        return "";
      case 8:
        return ":" + stems_[rng_() % stems_.size()] + "*";  // the name is the line but two characters
      // After a stem without a "*", ".txt" leaves 2 characters where the extension alone needs 4,
      // so the line cannot be cut. ".jpeg" has no dot at the fourth place from the end and gives
      // "peg". An empty extension makes it a line that ends in "*".
      case 9:
        return ":" + stems_[rng_() % stems_.size()] + "*" + exts_[rng_() % exts_.size()];  // too short to cut
      default:
        return Entry(Name());
    }
  }

  Lines stems_, exts_;
  std::mt19937 rng_;
  unsigned kinds_;
};

TEST_F(CompareRunTest, AgreesWithTheNaiveDefinition) {
  // Names nest in one another, repeat, are empty, hold a lone LF; the lists
  // mix TXT and CSV lines, headings and footers, lone CR breaks and a last
  // line without a break; some second lists are empty.
  RandomLists lists(Encoded({"写真", "写真2", "真", "IMG_0001", "IMG_00", "img", "資料_最終", "資料", "a\nb", "a",
                             "ファイル", "ル", "", "readme", "re", "報告書", "告", "x.y"}),
                    Encoded({".txt", ".jpg", ".jpeg", "", ".doc", ".ドキュ"}), 4242, false);
  for (int round = 0; round < 200; ++round) {
    const std::string first = lists.List(30);
    // Empty second lists are forced now and then, as a random length would seldom give one.
    const std::string second = lists.OneIn(6) ? std::string() : lists.List(12);
    for (Mode mode : {Mode::BothLists, Mode::FirstListOnly}) {
      ASSERT_TRUE(Run(first, second, mode).ok()) << "round " << round;
      // NaiveOutput gets no place for a bad line here; that works because these lists are made
      // without uncuttable lines.
      ASSERT_EQ(Output(), NaiveOutput(mode, first, second)) << "round " << round;
    }
  }
}

// The same on both lists cut into pieces of a few bytes, read by several
// threads: names at the edges of pieces, lines that repeat a name many times,
// lines whose ends agree while their names differ, bytes that do not decode.
TEST(SelectLines, AgreesWithTheNaiveDefinitionInPieces) {
  RandomLists lists({Cp("写真"), Cp("写真2"), "IMG_0001", "IMG_00", "img", "a\nb", "a", "", Cp("資料_最終"), "readme",
                     "re", "x.y", "\x80", "\x81", "\x82\xA0*"},
                    {".txt", ".jpg", ".jpeg", "", ".doc", Cp(".ドキュ"), "\x81.txt"}, 932, true);
  int compared = 0;
  for (int round = 0; round < 400; ++round) {
    const std::string first = lists.List(40);
    const std::string second_list = lists.OneIn(8) ? std::string() : lists.List(40);
    // The first three numbers are at least 1, while the last may be 0. Values in braces are
    // evaluated from left to right, so the draws keep their order.
    const Pieces pieces{1 + lists.Below(4), 1 + lists.Below(64), 1 + lists.Below(64), lists.Below(8)};
    for (Mode mode : {Mode::BothLists, Mode::FirstListOnly}) {
      // SelectLines gets a fresh copy for each mode; the naive version reads the untouched list.
      std::string second = second_list;
      std::string output;
      const Selection got = SelectLines(
          mode, first, second, {},
          [&](std::string_view bytes) {
            // The output may come in several calls, so it is gathered; an empty Failure tells
            // SelectLines to go on.
            output.append(bytes);
            return rp::Failure{};
          },
          pieces);
      ASSERT_FALSE(got.cancelled);
      size_t bad_line = 0;
      const std::string expected = NaiveOutput(mode, first, second_list, &bad_line);
      // Compared in every round: 0 on both sides means that neither found a line it could not cut.
      ASSERT_EQ(got.bad_line, bad_line) << "round " << round;
      if (bad_line == 0) {
        ASSERT_EQ(output, expected) << "round " << round;
        ++compared;
      }
    }
  }
  // Rounds that stop at a bad line compare no output. This makes sure that enough of the up to 800
  // runs got as far as the comparison.
  EXPECT_GT(compared, 200);
}

}  // namespace
}  // namespace vardix
