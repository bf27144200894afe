/*
 * Runs the extraction on lists written to a temporary folder and checks the output file byte for
 * byte, along with the run's status, failure kind and warning. Block and Join put together lists
 * of folder blocks, and Text or Utf8 turns them into bytes of code page 932 or UTF-8. Expected
 * outputs mostly pick lines out of the same blocks by index. Later tests cover failures, a run
 * after a failed one, cancelling and progress.
 */
#include "ostrum/engine/keyword_extraction.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <string>
#include <vector>

#include "common/cp932.h"
#include "common/testing/temp_tree.h"

namespace ostrum {
namespace {

using rp::testing::TempTree;
using Lines = std::vector<std::string>;

// A separator is a line of exactly 60 slashes; the cases below show that 59, 61 or a trailing
// space make it an ordinary line, which is searched for the keyword.
const std::string kSep(60, '/');

std::string Text(const Lines& lines) {
  std::string out;
  for (const std::string& l : lines) out += rp::EncodeCp932(l) + "\r\n";
  return out;
}

std::string Utf8(const Lines& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// Entries start at index 3, after separator, folder line and separator, so a[1] is the folder line
// and a[3] the first entry. The empty string at the end is the blank line that closes a block.
Lines Block(const std::string& folder, const Lines& entries) {
  Lines out = {kSep, folder + "　フォルダ数：0　ファイル数:" + std::to_string(entries.size()), kSep};
  out.insert(out.end(), entries.begin(), entries.end());
  out.push_back("");
  return out;
}

Lines Join(std::initializer_list<Lines> parts) {
  Lines out;
  for (const Lines& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// No separator stands before these lines, so the extraction takes them as further lines of the
// last folder block.
const Lines kFooter = {"★☆★☆★☆★☆★☆★☆★☆★☆★☆★☆★☆", "このリストはPelorinによって作成されました", "★☆★☆★☆★☆★☆★☆★☆★☆★☆★☆★☆"};

// `list` and `output` are raw bytes rather than lines, which lets a case hold lone line breaks and
// stray bytes.
struct ExtractCase {
  const char* what;
  std::string list;  // bytes
  std::string keyword;
  std::string output;  // bytes
};

// In the first case "jpg" is in A's photo.jpg and in both entries of C. The output is A's three
// header lines and a[3], an empty line, then C's header with its two entries; B has no match, so
// its header is left out too. One more CR LF ends the file, and it is written even when nothing
// matched.
TEST(ExtractKeywordLines, WritesMatchesUnderTheirHeaders) {
  const Lines a = Block("A", {":     1.00KB  *  photo.jpg", ":     1.00KB  *  notes.txt"});
  const Lines b = Block("B", {":     1.00KB  *  readme.txt"});
  const Lines c = {kSep, "C　フォルダ数：0　ファイル数:2", kSep, ":     1.00KB  *  a.jpg", ":     1.00KB  *  b.jpg"};
  const std::string sep59(59, '/'), sep61(61, '/'), sep60sp = kSep + " ";
  const ExtractCase cases[] = {
      {"the worked example", Text(Join({a, b, c})), "jpg",
       Text({kSep, a[1], kSep, a[3], "", kSep, c[1], kSep, c[3], c[4]}) + "\r\n"},
      {"keyword in a header line only", Text(Join({a, b})), "B　", "\r\n"},
      {"keyword in a separator only", Text(Join({a, b})), "//", "\r\n"},
      {"keyword in the footer only: under the last header", Text(Join({a, b, kFooter})), "Pelorin",
       Text({kSep, b[1], kSep, kFooter[1]}) + "\r\n"},
      {"footer after a matched block: no header again", Text(Join({b, kFooter})), "readme",
       Text({kSep, b[1], kSep, b[3]}) + "\r\n"},
      {"separators of 59, 61 and 60 and a space are tested", Text({sep59, "x", sep61, sep60sp, ":  *  y"}), "/",
       Text({sep59, sep61, sep60sp}) + "\r\n"},
      {"a separator inside a header is a header line", Text({kSep, kSep, "folder", ":  *  x.jpg", kSep}), "jpg",
       Text({kSep, kSep, "folder", ":  *  x.jpg"}) + "\r\n"},
      {"no match at all", Text(Join({a, b, kFooter})), "zzz", "\r\n"},
      {"an empty list", "", "jpg", "\r\n"},
      {"no separator lines", Text({"x.jpg", "y.txt", "z.jpg"}), "jpg", Text({"x.jpg", "z.jpg"}) + "\r\n"},
      {"two matches in one block, two blocks", Text(Join({a, b, Block("D", {"note"})})), "note",
       Text({kSep, a[1], kSep, a[4], "", kSep, "D　フォルダ数：0　ファイル数:1", kSep, "note"}) + "\r\n"},
      {"case differs", Text(a), "JPG", "\r\n"},
      {"full-width differs from half-width", Text(a), "ｊｐｇ", "\r\n"},
      {"hiragana differs from katakana", Text({"ふぁいる", "ファイル"}), "ファ", Text({"ファイル"}) + "\r\n"},
      {"empty keyword: every line but empty ones", Text({"x", "", "y"}), "", Text({"x", "y"}) + "\r\n"},
      {"never the second byte of a character", Text({"ソ", "a\\b"}), "\\", Text({"a\\b"}) + "\r\n"},
      {"spaces of the keyword kept", Text({"a b", "ab"}), " b", Text({"a b"}) + "\r\n"},
      {"lone LF and lone CR", "x\ny\rjpg z\r\n", "x\ny", "x\ny\r\n\r\n"},
      {"own bytes of a line", "\x80 jpg\x81", "jpg", "\x80 jpg\x81\r\n\r\n"},
      {"a wave dash typed in its JIS form", "\x81\x60\r\n", "〜", "\x81\x60\r\n\r\n"},
      {"a dash typed in its JIS form", "\x81\x5C\r\n", "—", "\x81\x5C\r\n\r\n"},
      // A list converted to UTF-8 is read as UTF-8, and its lines stay so.
      {"a list through iconv", Utf8(Join({a, b, Block("写真", {":  *  日本.jpg"})})), "日本",
       Utf8({kSep, "写真　フォルダ数：0　ファイル数:1", kSep, ":  *  日本.jpg"}) + "\r\n"},
      {"UTF-8 with a byte order mark", "\xEF\xBB\xBF" + Utf8(Join({c})), "a.jpg",
       "\xEF\xBB\xBF" + Utf8({kSep, c[1], kSep, c[3]}) + "\r\n"},
      {"UTF-8 with a byte order mark, nothing found", "\xEF\xBB\xBF" + Utf8(c), "zzz", "\xEF\xBB\xBF\r\n"},
      {"a UTF-8 keyword in its JIS form is looked for as typed", Utf8({"〜", "～"}), "〜", Utf8({"〜"}) + "\r\n"},
  };
  // The cases share one tree, so each run writes over the out.txt of the one before, and leftovers
  // of a longer output would fail the comparison.
  TempTree t;
  for (const ExtractCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string source = t.File("list.txt", c.list);
    const ExtractResult r = ExtractKeywordLines(source, c.keyword, t.Path("out.txt"));
    ASSERT_TRUE(r.ok()) << r.warning;
    EXPECT_TRUE(r.warning.empty());
    EXPECT_EQ(t.Read("out.txt"), c.output);
  }
}

// Lines longer than what is read or decoded at a time, breaks on the edges of
// the reads and a keyword across the edge of a decoding window, in both encodings.
TEST(ExtractKeywordLines, LongLinesAndTheEdgesOfEachRead) {
  constexpr size_t kMB = size_t{1} << 20;
  for (const bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8 ? "UTF-8" : "code page 932");
    // The list holds the word in its own encoding, four bytes in code page 932 and six in UTF-8,
    // while the calls below pass it as UTF-8 both times.
    const std::string keyword = utf8 ? "写真" : rp::EncodeCp932("写真");
    // The keyword's first byte last in the first window; a CR LF across the first read's edge.
    std::string first(kMB - 1, 'x');
    first += keyword;
    // The line grows to 4,194,303 bytes: 1,048,575 of x, the keyword, then y to the end. A match
    // has to bring the whole line along, not only the part around the keyword.
    first.resize(4 * kMB - 1, 'y');
    const std::string lone_cr_line = std::string(4 * kMB - 1, 'z') + keyword;  // ends in a lone CR on a read's edge
    const std::string huge(9 * kMB, 'h');  // longer than any read
    const std::string tail = keyword + ".jpg";
    // As in a real list, a folder line: short UTF-8 Japanese can pass for code page 932 too.
    const std::string folder =
        kSep + "\r\n" + (utf8 ? "写真　フォルダ数：0　ファイル数:1" : rp::EncodeCp932("写真")) + "\r\n" + kSep + "\r\n";
    const std::string list = folder + first + "\r\n" + huge + "\r\n" + lone_cr_line + "\r" + tail + "\r\n";
    TempTree t;
    const std::string source = t.File("list.txt", list);
    ASSERT_TRUE(ExtractKeywordLines(source, "写真", t.Path("out.txt")).ok());
    const std::string out = t.Read("out.txt");
    // The 8 bytes are four CR LF pairs: one after each of the three matched lines, the lone CR's
    // line included, and one that ends the file. The huge line has no match and adds nothing.
    EXPECT_EQ(out.size(), folder.size() + first.size() + lone_cr_line.size() + tail.size() + 8);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print strings of several megabytes on a
    // failure.
    EXPECT_TRUE(out == folder + first + "\r\n" + lone_cr_line + "\r\n" + tail + "\r\n\r\n");
    // Only the huge line holds an h, so this keyword picks out the one line the first run left
    // behind.
    ASSERT_TRUE(ExtractKeywordLines(source, "h", t.Path("h.txt")).ok());
    EXPECT_TRUE(t.Read("h.txt") == folder + huge + "\r\n\r\n");
  }
}

// The source has to be read to its end before the output replaces it. The result is 9 bytes
// against 14 in the source, so remains of the old text would show up at the end.
TEST(ExtractKeywordLines, MayReplaceItsOwnSource) {
  TempTree t;
  const std::string source = t.File("list.txt", Text({"a.jpg", "b.txt"}));
  ASSERT_TRUE(ExtractKeywordLines(source, "jpg", source).ok());
  EXPECT_EQ(t.Read("list.txt"), Text({"a.jpg"}) + "\r\n");
}

struct FailCase {
  const char* what;
  std::string source, output;  // relative to the tree; "-" is the empty path
  rp::FailureKind kind;
  const char* warning;  // nullptr: the description and the path
};

// The warning follows the failure kind, not the file concerned: a source whose folder is missing
// gets the text about the output name, and a read-only output the text about the source list. In
// the two Other cases it is the description and the path.
TEST(ExtractKeywordLines, EachFailureKindFromTheFileSystem) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not hold for root";
  TempTree t;
  t.File("list.txt", Text({"a.jpg"}));
  t.File("locked.txt", "x");
  t.Chmod("locked.txt", 0);
  t.File("out/readonly.txt", "old");
  t.Chmod("out/readonly.txt", 0444);
  t.File("out/old.txt", "old");
  t.Folder("out/folder");
  t.Symlink("loop.txt", "loop.txt");
  using K = rp::FailureKind;
  const FailCase cases[] = {
      {"missing source", "none.txt", "out/old.txt", K::FileNotFound, "テキストが指定されていません"},
      {"source's folder missing", "gone/list.txt", "out/old.txt", K::PathNotFound,
       "出力ファイル名が指定されていません"},
      {"no source chosen", "-", "out/old.txt", K::AccessError, "抽出元LISTが指定されていません"},
      {"a folder as source", "out", "out/old.txt", K::AccessError, "抽出元LISTが指定されていません"},
      {"unreadable source", "locked.txt", "out/old.txt", K::AccessError, "抽出元LISTが指定されていません"},
      {"source link loop", "loop.txt", "out/old.txt", K::Other, nullptr},
      {"empty output file name", "list.txt", "out/", K::PathNotFound, "出力ファイル名が指定されていません"},
      {"output folder missing", "list.txt", "gone/x.txt", K::PathNotFound, "出力ファイル名が指定されていません"},
      {"read-only output", "list.txt", "out/readonly.txt", K::AccessError, "抽出元LISTが指定されていません"},
      {"output names a folder", "list.txt", "out/folder", K::AccessError, "抽出元LISTが指定されていません"},
      {"output link loop", "list.txt", "loop.txt", K::Other, nullptr},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto path = [&](const std::string& rel) { return rel == "-" ? std::string() : t.Path(rel); };
    const ExtractResult r = ExtractKeywordLines(path(c.source), "jpg", path(c.output));
    EXPECT_EQ(r.failure.kind, c.kind);
    EXPECT_FALSE(r.failure.description.empty());
    if (c.warning) {
      EXPECT_EQ(r.warning, c.warning);
    } else {
      EXPECT_EQ(r.warning, r.failure.description + "\n" + r.failure.path);
    }
  }
  // old.txt was the output of each case with a bad source, so its old text shows that the output
  // is not touched when the source cannot be read.
  EXPECT_EQ(t.Read("out/old.txt"), "old");
  EXPECT_EQ(t.Read("out/readonly.txt"), "old");
}

// The first run fails on the missing output folder with both blocks matching its keyword. The
// second must not carry over any of those lines or headers.
TEST(ExtractKeywordLines, AFailedRunLeavesNothingForTheNext) {
  TempTree t;
  const std::string source = t.File("list.txt", Text(Join({Block("A", {"a.jpg"}), Block("B", {"b.jpg"})})));
  ASSERT_EQ(ExtractKeywordLines(source, "jpg", t.Path("gone/out.txt")).failure.kind, rp::FailureKind::PathNotFound);
  ASSERT_TRUE(ExtractKeywordLines(source, "b.jpg", t.Path("out.txt")).ok());
  // The empty string that ends Block gives the same CR LF that closes an extraction, so none is
  // added here.
  EXPECT_EQ(t.Read("out.txt"), Text(Join({Block("B", {"b.jpg"})})));
}

// The flag is set before the call, so the run has to look at it before it creates the output. A
// cancel is a status of its own and leaves the failure empty.
TEST(ExtractKeywordLines, ACancelledRunWritesNothing) {
  TempTree t;
  std::atomic<bool> cancel{true};
  rp::RunControl control;
  control.cancel = &cancel;
  const ExtractResult r = ExtractKeywordLines(t.File("list.txt", "a\r\n"), "a", t.Path("out.txt"), control);
  EXPECT_TRUE(r.cancelled());
  EXPECT_FALSE(r.failure);
  EXPECT_FALSE(t.Exists("out.txt"));
}

// A source bigger than one read step: the read itself reports and stops at a
// cancel, long before the search would.
TEST(ExtractKeywordLines, ProgressRisesFromTheReadOnAndACancelWhileReadingWritesNothing) {
  TempTree t;
  std::string big;
  while (big.size() < rp::kReadStepSize * 2) big += ": 1Byte  *  photo.jpg\r\n";
  const std::string source = t.File("list.txt", big);
  std::vector<uint64_t> seen;
  rp::RunControl control;
  control.progress = [&](const rp::RunProgress& p) {
    EXPECT_EQ(p.total, 1000u);
    seen.push_back(p.done);
  };
  ASSERT_TRUE(ExtractKeywordLines(source, "photo", t.Path("out.txt"), control).ok());
  ASSERT_GE(seen.size(), 3u);
  EXPECT_LT(seen.front(), 500u);  // the first report comes while reading
  // Equal neighbours pass this check: progress may repeat a value but must not fall back.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_LE(seen.back(), 1000u);

  std::atomic<bool> cancel{false};
  std::vector<uint64_t> before_cancel;
  control.cancel = &cancel;
  // The callback raises the flag on its first report. Just one report may arrive, so the run must
  // look at the flag before it would send the next.
  control.progress = [&](const rp::RunProgress& p) {
    before_cancel.push_back(p.done);
    cancel = true;
  };
  const ExtractResult r = ExtractKeywordLines(source, "photo", t.Path("cancelled.txt"), control);
  EXPECT_TRUE(r.cancelled());
  EXPECT_EQ(before_cancel.size(), 1u);
  EXPECT_FALSE(t.Exists("cancelled.txt"));
}

}  // namespace
}  // namespace ostrum
