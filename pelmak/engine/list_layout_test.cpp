/*
 * Lays out lists from hand-built FolderRecords and compares the writer's output with texts spelled
 * out in full, column by column. Most tests go through Layout(), which turns the code page 932
 * result into UTF-8; tests that care about exact bytes call LayoutList, AppendFolderBlock or
 * AppendListFooter directly. The ListWriter tests at the end send a very large folder through a
 * sink, with and without a WorkPool, and take LayoutList's single text as the reference for
 * content and order.
 */
#include "pelmak/engine/list_layout.h"

#include <gtest/gtest.h>

#include "common/cp932.h"
#include "pelmak/engine/work_pool.h"

namespace pelmak {
namespace {

// The list as UTF-8, to compare with readable expectations.
std::string Layout(const LayoutOptions& o, const std::vector<FolderRecord>& folders, bool has_before = false,
                   std::string_view before = {}, std::string_view behind = {}) {
  // The texts before and behind go in as raw bytes and are decoded with the rest, so a caller with
  // non-ASCII text has to pass code page 932, not UTF-8.
  return rp::DecodeCp932(LayoutList(o, folders, has_before, before, behind));
}

const char* const kFooter =
    "★☆★☆★☆★☆★☆★☆★☆★☆★☆★☆★☆\r\n"
    "このリストはPelorinによって作成されました\r\n"
    "★☆★☆★☆★☆★☆★☆★☆★☆★☆★☆★☆\r\n";

FolderRecord WorkedExample(std::string display_name) {
  FolderRecord r;
  r.display_name = std::move(display_name);
  r.subfolders.push_back({"docs", 3, 12939264, {2008, 7, 21, 9, 5, 30}});
  // Kind Zip with counted false is an archive whose members have no count; with archive_counts on
  // it shows as "ZIP?", while the counted photo.lzh shows "12file".
  r.files.push_back({"broken.zip", 700, {2008, 7, 2, 8, 15, 0}, {ArchiveKind::Zip, false, 0}});
  r.files.push_back({"memo.txt", 1536, {2008, 7, 20, 18, 30, 0}, {}});
  r.files.push_back({"photo.lzh", 2500000, {2008, 7, 19, 7, 0, 0}, {ArchiveKind::Lzh, true, 12}});
  r.files.push_back({"readme", 512, {2008, 7, 1, 12, 0, 0}, {}});
  return r;
}

TEST(ListLayout, WorkedExampleTxtFolderName) {
  LayoutOptions o;
  o.csv = false;
  o.show_extension = true;
  EXPECT_EQ(Layout(o, {WorkedExample("data")}),
            std::string("////////////////////////////////////////////////////////////\r\n"
                        "data　フォルダ数：1　ファイル数:4\r\n"
                        "////////////////////////////////////////////////////////////\r\n"
                        ": フォルダ    3file     12.34MB  *  docs\r\n"
                        ":     700Byte  *  broken.zip\r\n"
                        ":      1.50KB  *  memo.txt\r\n"
                        ":      2.38MB  *  photo.lzh\r\n"
                        ":     512Byte  *  readme\r\n"
                        "\r\n") +
                kFooter);
}

// show_extension stays at its default here, so broken.zip is listed as "broken". Dates fill 19
// columns: "2008/07/20 18:30:00" fits exactly, and "2008/07/21 9:05:30" gets one blank behind it
// because the hour has no leading zero.
TEST(ListLayout, WorkedExampleCsvPathDatesArchives) {
  LayoutOptions o;
  o.csv = true;
  o.show_date = true;
  o.archive_counts = true;
  EXPECT_EQ(Layout(o, {WorkedExample("C:\\data")}),
            std::string("////////////////////////////////////////////////////////////\r\n"
                        "C:\\data　フォルダ数：1　ファイル数:4\r\n"
                        "////////////////////////////////////////////////////////////\r\n"
                        ":, フォルダ,    3file,     12.34MB,  2008/07/21 9:05:30 ,*  ,docs,\r\n"
                        ":, ZIP ,     ZIP?,     700Byte,  2008/07/02 8:15:00 ,*  ,broken,\r\n"
                        ":, ,             ,      1.50KB,  2008/07/20 18:30:00,*  ,memo,\r\n"
                        ":, LZH ,   12file,      2.38MB,  2008/07/19 7:00:00 ,*  ,photo,\r\n"
                        ":, ,             ,     512Byte,  2008/07/01 12:00:00,*  ,readme,\r\n"
                        "\r\n") +
                kFooter);
}

TEST(ListLayout, FixedTextsAreCodePage932) {
  // The fixed parts are kept as bytes; they must be what the codec makes of them.
  std::string out;
  AppendListFooter(out);
  // Encoded bytes are compared, not decoded text: code page 932 has characters with more than one
  // byte form, so different bytes could decode to the same string.
  EXPECT_EQ(out, rp::EncodeCp932(kFooter));
  LayoutOptions o;
  o.csv = false;
  FolderRecord r;
  r.display_name = "x";
  r.subfolders.push_back({"s", 0, 0, {}});
  out.clear();
  AppendFolderBlock(out, o, r);
  EXPECT_EQ(out, rp::EncodeCp932("////////////////////////////////////////////////////////////\r\n"
                                 "x　フォルダ数：1　ファイル数:0\r\n"
                                 "////////////////////////////////////////////////////////////\r\n"
                                 ": フォルダ    0file       0Byte  *  s\r\n\r\n"));
}

// The unit is chosen from the byte count before rounding. 1048575 is still below 1 MB, so it shows
// as 1024.00KB, and 1535 / 1024 = 1.499 rounds up to 1.50KB. GB is the largest unit, so
// 5000000000000 becomes 4656.61GB.
TEST(ListLayout, SizeTable) {
  const struct {
    int64_t bytes;
    const char* field;
  } cases[] = {
      {0, "       0Byte"},        {1023, "    1023Byte"},     {1024, "      1.00KB"},
      {1535, "      1.50KB"},     {1536, "      1.50KB"},     {10239, "     10.00KB"},
      {1048575, "   1024.00KB"},  {1048576, "      1.00MB"},  {1073741824, "      1.00GB"},
      {1610612736, "      1.50GB"}, {12939264, "     12.34MB"}, {5000000000000LL, "   4656.61GB"},
  };
  LayoutOptions o;
  o.csv = false;
  o.show_extension = true;
  for (const auto& c : cases) {
    FolderRecord r;
    r.files.push_back({"f", c.bytes, {}, {}});
    std::string out;
    AppendFolderBlock(out, o, r);
    // With the colon in front and the marker behind, the whole field is pinned: one blank too many
    // or too few makes the search fail.
    const std::string line = std::string(":") + c.field + "  *  f\r\n";
    EXPECT_NE(out.find(line), std::string::npos) << c.bytes;
    // Guards the table itself, whose expected fields must all be 12 columns wide.
    EXPECT_EQ(std::string(c.field).size(), 12u);
  }
  EXPECT_EQ(SizeText(1536), "1.50KB");
  EXPECT_EQ(SizeText(1023), "1023Byte");
}

// The count is padded to five columns, so six digits use up the padding and stand directly after
// the kind word. The reader copes, because its Skip() accepts zero separators there.
TEST(ListLayout, CountFieldGrowsPastFiveDigits) {
  LayoutOptions o;
  o.csv = false;
  FolderRecord r;
  r.subfolders.push_back({"big", 123456, 0, {}});
  std::string out;
  AppendFolderBlock(out, o, r);
  EXPECT_NE(rp::DecodeCp932(out).find(": フォルダ123456file       0Byte  *  big\r\n"), std::string::npos);
}

// The cut is at the last dot, unless that dot is the first character: "a.b.c" gives "a.b" and
// ".a.b" gives ".a", but ".profile" stays whole. A trailing dot goes too.
TEST(ListLayout, NameCuts) {
  const std::pair<const char*, const char*> cases[] = {
      {"memo.txt", "memo"}, {"a.b.c", "a.b"},   {"abc.", "abc"},         {".profile", ".profile"},
      {"README", "README"}, {".htaccess", ".htaccess"}, {"report.final.txt", "report.final"}, {".a.b", ".a"},
  };
  for (const auto& [name, cut] : cases) EXPECT_EQ(CutExtension(name), cut) << name;
}

// Only exactly 0:00:00 drops the time; one second later it is shown as 0:00:01.
TEST(ListLayout, DatesAtMidnightAndPadding) {
  EXPECT_EQ(DateTimeText({2008, 7, 21, 0, 0, 0}), "2008/07/21");
  EXPECT_EQ(DateTimeText({2008, 7, 21, 9, 5, 30}), "2008/07/21 9:05:30");
  EXPECT_EQ(DateTimeText({2008, 12, 1, 0, 0, 1}), "2008/12/01 0:00:01");
  LayoutOptions o;
  o.csv = true;
  o.show_date = true;
  o.show_extension = true;
  FolderRecord r;
  r.files.push_back({"a.txt", 1, {2008, 7, 21, 0, 0, 0}, {}});
  // A midnight date is ten characters and gets nine blanks, so the next column stays in place.
  EXPECT_NE(Layout(o, {r}).find(":,       1Byte,  2008/07/21         ,*  ,a.txt,\r\n"), std::string::npos);
}

// Commas in a name are neither quoted nor escaped. The reader can still recover the name, since it
// takes everything between the comma after the marker and the line's last comma.
TEST(ListLayout, CsvWithoutDates) {
  LayoutOptions o;
  o.csv = true;
  o.show_extension = true;
  FolderRecord r;
  r.files.push_back({"a,b*c:d.txt", 2048, {}, {}});
  EXPECT_NE(Layout(o, {r}).find(":,      2.00KB,  *  ,a,b*c:d.txt,\r\n"), std::string::npos);
}

// The archive fields take 14 columns in front of the 12-column size. For c.txt they are blank,
// which leaves 14 + 6 = 20 blanks before "10Byte"; the reader tells blank fields from absent ones
// by a lead of at least 14 separators.
TEST(ListLayout, ArchiveFieldsInTxtKeepTheSizeColumn) {
  LayoutOptions o;
  o.csv = false;
  o.archive_counts = true;
  o.show_extension = true;
  FolderRecord r;
  r.files.push_back({"a.rar", 10, {}, {ArchiveKind::Rar, true, 7}});
  r.files.push_back({"b.rar", 10, {}, {ArchiveKind::Rar, false, 0}});
  r.files.push_back({"c.txt", 10, {}, {}});
  const std::string list = Layout(o, {r});
  EXPECT_NE(list.find(": RAR     7file      10Byte  *  a.rar\r\n"), std::string::npos);
  EXPECT_NE(list.find(": RAR      RAR?      10Byte  *  b.rar\r\n"), std::string::npos);
  EXPECT_NE(list.find(":" + std::string(20, ' ') + "10Byte  *  c.txt\r\n"), std::string::npos);
}

TEST(ListLayout, ControlCharactersInNamesBecomeQuestionMarks) {
  LayoutOptions o;
  o.csv = false;
  o.show_extension = true;
  FolderRecord r;
  r.display_name = "x\ry";
  // Each control byte becomes its own "?", so \x7f\t gives two. A CR LF left in a name would end
  // the entry line early for the reader.
  r.files.push_back({"a\rb\nc\x7f\td.txt", 1, {}, {}});
  r.files.push_back({"日本語.txt", 1, {}, {}});
  const std::string list = Layout(o, {r});
  EXPECT_NE(list.find("x?y　フォルダ数：0　ファイル数:2\r\n"), std::string::npos);
  EXPECT_NE(list.find("*  a?b?c??d.txt\r\n"), std::string::npos);
  EXPECT_NE(list.find("*  日本語.txt\r\n"), std::string::npos);
}

TEST(ListLayout, EmptyFolderAndNoFolders) {
  LayoutOptions o;
  FolderRecord r;
  r.display_name = "empty";
  EXPECT_EQ(Layout(o, {r}), std::string("////////////////////////////////////////////////////////////\r\n"
                                        "empty　フォルダ数：0　ファイル数:0\r\n"
                                        "////////////////////////////////////////////////////////////\r\n"
                                        "\r\n") +
                                kFooter);
  // With no folders, the footer alone is the whole list.
  EXPECT_EQ(Layout(o, {}), kFooter);
}

TEST(ListLayout, TextsBeforeAndBehind) {
  LayoutOptions o;
  FolderRecord r;
  r.display_name = "d";
  const std::string block = "////////////////////////////////////////////////////////////\r\n"
                            "d　フォルダ数：0　ファイル数:0\r\n"
                            "////////////////////////////////////////////////////////////\r\n\r\n";
  // With a final line break an empty line follows; without one the CR LF ends it.
  EXPECT_EQ(Layout(o, {r}, true, "head\r\n"), "head\r\n\r\n" + block + kFooter);
  EXPECT_EQ(Layout(o, {r}, true, "head"), "head\r\n" + block + kFooter);
  // The flag decides, not the text: an empty text before still adds its CR LF.
  EXPECT_EQ(Layout(o, {r}, true, ""), "\r\n" + block + kFooter);
  // Text behind shares its last line with the first star line.
  EXPECT_EQ(Layout(o, {r}, false, {}, "tail"), block + "tail" + kFooter);
  // External texts are copied as their own bytes, even undecodable ones.
  const std::string raw = LayoutList(o, {}, true, "\x82\xA0\xFF", {});
  // Three raw bytes plus the added CR LF make five. Layout() is not used because decoding would
  // change the undecodable byte.
  EXPECT_EQ(raw.substr(0, 5), "\x82\xA0\xFF\r\n");
}

// A folder big enough for the pool to format it in pieces.
FolderRecord BigFolder() {
  FolderRecord r;
  r.display_name = "big";
  // The names are static and cleared on each call, so anything still referring to strings of an
  // earlier call is left dangling. They are all in place before the first record is built, as
  // growing the vector moves them.
  static std::vector<std::string> names;
  names.clear();
  // Mixes one-byte and two-byte names, with and without extension: 0 gives "写真0", 1 gives
  // "f1.zip".
  for (int i = 0; i < 50000; ++i) names.push_back((i % 5 ? "f" : "写真") + std::to_string(i) + (i % 3 ? ".zip" : ""));
  for (int i = 0; i < 3000; ++i)
    r.subfolders.push_back({names[static_cast<size_t>(i)], i, int64_t{i} << 20, {2008, 7, 1, i % 24, 0, 0}});
  // Multiples of 3 are no archives; the other even numbers are counted and the other odd ones are
  // not, so 3002 shows "3002file" and 3001 shows "ZIP?".
  for (size_t i = 3000; i < names.size(); ++i)
    r.files.push_back({names[i], static_cast<int64_t>(i) * 1000, {2010, 1, 2, 3, 4, static_cast<int>(i % 60)},
                       {i % 3 ? ArchiveKind::Zip : ArchiveKind::None, i % 2 == 0, static_cast<int64_t>(i)}});
  return r;
}

// The pieces the pool formats, handed over in order, make the bytes one
// thread makes; the sink gets them in pieces, not as one text.
TEST(ListWriter, PoolFormatsTheSameBytesInPiecesInOrder) {
  const FolderRecord big = BigFolder();
  FolderRecord small;
  small.display_name = "small";
  small.files.push_back({"a.txt", 1, {}, {}});
  LayoutOptions o;
  o.csv = false;
  o.show_date = true;
  o.archive_counts = true;
  const std::string serial = LayoutList(o, {small, big, small}, true, "before", "behind");
  for (unsigned threads : {2u, 7u}) {
    WorkPool pool(threads);
    std::string out;
    size_t calls = 0;
    ListWriter writer(
        o,
        [&](std::string_view bytes) {
          // The counter and the text are changed without a lock, so the sink needs its pieces one
          // at a time.
          ++calls;
          out.append(bytes);
          // A default Failure tests as false and means success.
          return rp::Failure{};
        },
        &pool);
    EXPECT_FALSE(writer.TextBefore("before"));
    for (const FolderRecord* f : std::vector<const FolderRecord*>{&small, &big, &small})
      EXPECT_FALSE(writer.FolderBlock(*f));
    EXPECT_FALSE(writer.End("behind"));
    EXPECT_EQ(out, serial) << threads;
    // At least five pieces must arrive; one text, or a few large buffers, would fail here.
    EXPECT_GT(calls, 4u);
  }
}

// A sink that fails stops the writer: nothing more reaches it, and every
// later call returns that first failure.
TEST(ListWriter, TheSinksFirstFailureEndsTheWriting) {
  const FolderRecord big = BigFolder();
  // The failing call is the first or the third, so the failure comes at once or after two accepted
  // pieces.
  for (size_t fail_at : {1u, 3u}) {
    for (unsigned threads : {0u, 4u}) {
      // For 0 threads the pool is built but not handed over; the writer gets a null pool and must
      // behave the same.
      WorkPool pool(threads == 0 ? 1 : threads);
      size_t calls = 0;
      ListWriter writer(
          LayoutOptions{},
          [&](std::string_view) {
            ++calls;
            if (calls < fail_at) return rp::Failure{};
            return rp::Failure{rp::FailureKind::Other, "No space left on device", "/out/list.csv"};
          },
          threads == 0 ? nullptr : &pool);
      // The result is dropped on purpose: End must still report the failure.
      writer.FolderBlock(big);
      const rp::Failure f = writer.End("");
      EXPECT_EQ(f.kind, rp::FailureKind::Other) << fail_at << " " << threads;
      EXPECT_EQ(f.description, "No space left on device");
      // For fail_at 3 this also needs the big folder and the end to reach the sink in at least
      // three pieces, even without a pool.
      EXPECT_EQ(calls, fail_at);
      EXPECT_EQ(writer.FolderBlock(big).path, "/out/list.csv");
      EXPECT_EQ(calls, fail_at);
    }
  }
}

}  // namespace
}  // namespace pelmak
