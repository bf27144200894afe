/*
 * Checks that reading a list gives back what was written into it. Lists come from LayoutList with
 * awkward records or from a real RunListCreation over a temporary tree; ReadBack collects the
 * reader's callbacks as decoded BackBlocks, Expected builds the same structure from the source
 * entries, and the two are compared with ==. Other tests convert a list to UTF-8 or damage it and
 * look at the fault text. Views in a ListedShape limit how long the list's bytes must live.
 */
#include "pelmak/engine/list_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "common/cp932.h"
#include "common/testing/temp_tree.h"
#include "pelmak/engine/folder_walk.h"
#include "pelmak/engine/list_run.h"
#include "pelmak/engine/testing/archive_fixtures.h"

namespace pelmak {
namespace {

// An entry as the reader gives it back, with the name decoded.
struct Back {
  bool subfolder;
  // An owned copy, because the reader's entry only views the list's bytes.
  std::string name;
  int64_t file_count;
  // Kept as text: the rounding in the list loses the exact byte count, so the text is all that can
  // be compared.
  std::string size_text;
  bool has_date;
  // Empty when has_date is false.
  std::string date;
  bool has_archive_field;
  ArchiveResult archive;
  bool operator==(const Back&) const = default;
};

// The header's counts are not kept, since the reader itself refuses a block whose entry lines do
// not match them.
struct BackBlock {
  std::string name;
  std::vector<Back> entries;
  bool operator==(const BackBlock&) const = default;
};

// gtest uses this to print blocks that differ. The quotes make blanks at either end of a name
// visible.
std::ostream& operator<<(std::ostream& os, const BackBlock& b) {
  os << "[" << b.name << "]";
  for (const Back& e : b.entries)
    os << "\n  " << e.subfolder << " '" << e.name << "' " << e.file_count << " " << e.size_text << " " << e.date
       << " " << e.has_archive_field << ":" << static_cast<int>(e.archive.kind) << "/" << e.archive.counted << "/"
       << e.archive.count;
  return os;
}

struct Read {
  std::string fault;
  // Its text_before and text_behind view the bytes given to ReadBack, or shape.cp932 for a UTF-8
  // list. A caller that looks at them must keep those bytes alive.
  ListedShape shape;
  std::vector<BackBlock> blocks;
};

Read ReadBack(std::string_view bytes) {
  Read r;
  ListVisitor v;
  v.block = [&](const ListedBlock& b) {
    r.blocks.push_back({rp::DecodeCp932(b.name), {}});
    // Returning false would stop the reading with the fault "stopped".
    return true;
  };
  v.entry = [&](const ListedEntry& e) {
    // back() is valid because the reader reports a block before any of its entries.
    r.blocks.back().entries.push_back({e.subfolder, rp::DecodeCp932(e.name), e.file_count, std::string(e.size_text),
                                       e.has_date, e.has_date ? DateTimeText(e.date) : "", e.has_archive_field,
                                       e.archive});
    return true;
  };
  // After a fault, blocks still holds whatever was visited before it, so callers check the fault
  // first.
  r.fault = ReadListFile(bytes, v, &r.shape);
  return r;
}

// What reading must give for a block the writer was handed: names as the code
// page carries them (control characters as "?"), extensions cut as listed.
BackBlock Expected(const LayoutOptions& o, std::string_view display_name, const FolderEntries& entries) {
  auto as_listed = [](std::string_view utf8) {
    std::string s(utf8);
    // Going byte by byte is fine in UTF-8, where the bytes of multi-byte characters are 0x80 or
    // higher and are never touched here.
    for (char& c : s)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    // The round trip gives characters that code page 932 lacks the same replacement they get in
    // the list.
    return rp::DecodeCp932(rp::EncodeCp932(s));
  };
  BackBlock b{as_listed(display_name), {}};
  // Subfolders come before files, as in the list; the reader refuses any other order.
  for (size_t i = 0; i < entries.SubfolderCount(); ++i) {
    const SubfolderEntry s = entries.Subfolder(i);
    b.entries.push_back({true, as_listed(s.name), s.file_count, SizeText(s.total_size), o.show_date,
                         o.show_date ? DateTimeText(s.created) : "", false, {}});
  }
  for (size_t i = 0; i < entries.FileCount(); ++i) {
    const FileEntry f = entries.File(i);
    // has_archive_field follows the option even for a plain file: its fields are blank but
    // present, and the reader detects them by their width.
    b.entries.push_back({false, as_listed(o.show_extension ? f.name : CutExtension(f.name)), 0, SizeText(f.size),
                         o.show_date, o.show_date ? DateTimeText(f.modified) : "", o.archive_counts,
                         o.archive_counts ? f.archive : ArchiveResult{}});
  }
  return b;
}

// One bit for each option, so 0 to 15 covers every combination: 5 = 1 + 4 is CSV with extensions
// and no dates.
LayoutOptions Form(int bits) {
  LayoutOptions o;
  o.csv = bits & 1;
  o.show_date = bits & 2;
  o.show_extension = bits & 4;
  o.archive_counts = bits & 8;
  return o;
}

std::string FormName(int bits) {
  const LayoutOptions o = Form(bits);
  return std::string(o.csv ? "csv" : "txt") + (o.show_date ? "+date" : "") + (o.show_extension ? "+ext" : "") +
         (o.archive_counts ? "+archive" : "");
}

// Records that stress the line structure: names that look like fields,
// markers, separators and counts; Japanese; undecodable bytes as the walk
// shows them; huge and zero figures; dates at midnight and at the edges.
std::vector<FolderRecord> OddRecords() {
  std::vector<FolderRecord> v(3);
  v[0].display_name = "/home/利用者/写真 2024, 夏";
  // One name equals the kind word of subfolder lines and another looks like a name marker with CSV
  // commas. The reader splits at the first marker on the line, so a later one stays part of the
  // name.
  v[0].subfolders = {{"フォルダ", 0, 0, {2024, 1, 1, 0, 0, 0}},
                     {" 3file", 123456, int64_t{5} << 40, {1999, 12, 31, 23, 59, 59}},
                     {"*  ,x,", 7, 1023, {2008, 7, 21, 9, 5, 30}},
                     {"ﾃｽﾄ\xEF\xBF\xBD名", 1, 1024, {2000, 2, 29, 12, 0, 0}}};
  // big.rar is the tightest line: 3 << 50 bytes is 3145728.00GB, which fills all 12 columns, so in
  // the TXT form it follows "1234567file" without a blank. 1073741823 is one byte short of 1 GB
  // and shows as 1024.00MB.
  v[0].files = {{"memo.txt", 1536, {2008, 7, 20, 18, 30, 0}, {}},
                {"photo.lzh", 2500000, {2008, 7, 19, 7, 0, 0}, {ArchiveKind::Lzh, true, 12}},
                {"broken.zip", 700, {2008, 7, 2, 8, 15, 0}, {ArchiveKind::Zip, false, 0}},
                {"big.rar", int64_t{3} << 50, {2038, 1, 19, 3, 14, 8}, {ArchiveKind::Rar, true, 1234567}},
                {"ZIP ", 0, {1970, 1, 1, 0, 0, 0}, {}},
                {"  lead and trail  ", 1, {2100, 12, 31, 1, 2, 3}, {}},
                {"tab\there\x01.csv", 42, {2010, 10, 10, 10, 10, 10}, {}},
                {"é¥〜−.dat", 1073741823, {2020, 5, 5, 5, 5, 5}, {}},
                {"////////////////////////////////////////////////////////////", 9, {2001, 1, 1, 1, 1, 1}, {}},
                {"x　フォルダ数：1　ファイル数:2", 3, {2002, 2, 2, 2, 2, 2}, {}},
                {".profile", 10, {2003, 3, 3, 3, 3, 3}, {}}};
  // The header line then holds the count labels twice. The reader searches for the folder label
  // from the right, so it takes the real counts, 0 and 0, and leaves the first pair in the name.
  v[1].display_name = "data　フォルダ数：1　ファイル数:2";
  v[2].display_name = "data/フォルダ数：/深い";  // a deeper block in name form
  // Counted with zero members shows "0file", which must not come back as the uncounted "ZIP?".
  v[2].files = {{"a.ZIP", 1, {2005, 5, 5, 0, 0, 0}, {ArchiveKind::Zip, true, 0}}};
  return v;
}

TEST(ListReader, EveryFormOfOddRecordsReadsBackWhatWasWritten) {
  const std::vector<FolderRecord> records = OddRecords();
  struct Texts {
    bool has_before;
    std::string before, behind;
  };
  // The second pair has a text before that is empty but present. The third ends in a separator
  // line, so two separators stand in a row; the reader finds no header after the first and tries
  // again one line later. Its text behind looks like a CSV entry but lies past the lines the
  // header counted. The fourth has a lone CR and a lone LF, which are no line breaks to the
  // reader.
  const std::vector<Texts> texts = {{false, "", ""},
                                    {true, "", ""},
                                    {true, "前書き\r\n////////////////////////////////////////////////////////////",
                                     "後書き\r\n:,not an entry\r\n"},
                                    {true, "lone\rcr\nlf", "no break at the end"}};
  for (int bits = 0; bits < 16; ++bits) {
    const LayoutOptions o = Form(bits);
    for (const Texts& t : texts) {
      SCOPED_TRACE(FormName(bits) + " before='" + t.before + "'");
      // Named rather than passed as a temporary, since r.shape views it in the checks below.
      const std::string bytes =
          LayoutList(o, records, t.has_before, rp::EncodeCp932(t.before), rp::EncodeCp932(t.behind));
      const Read r = ReadBack(bytes);
      ASSERT_EQ(r.fault, "");
      ASSERT_EQ(r.blocks.size(), records.size());
      for (size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(r.blocks[i], Expected(o, records[i].display_name, RecordEntries(records[i])));
      // The reader learns the form, dates and archive fields from entry lines alone, so these
      // three checks work only because the records contain entries, files among them.
      EXPECT_EQ(r.shape.csv, o.csv);
      EXPECT_EQ(r.shape.dates, o.show_date);
      EXPECT_EQ(r.shape.archive_counts, o.archive_counts);
      EXPECT_EQ(r.shape.has_text_before, t.has_before);
      EXPECT_EQ(rp::DecodeCp932(r.shape.text_before), t.before);
      EXPECT_EQ(rp::DecodeCp932(r.shape.text_behind), t.behind);
    }
  }
}

TEST(ListReader, AListConvertedToUtf8ReadsAsItsCodePage932Original) {
  const std::vector<FolderRecord> records = OddRecords();
  for (int bits = 0; bits < 16; ++bits) {
    const LayoutOptions o = Form(bits);
    const std::string cp932 =
        LayoutList(o, records, true, rp::EncodeCp932("前書き\r\n本文"), rp::EncodeCp932("後書き\r\n"));
    const Read original = ReadBack(cp932);
    ASSERT_EQ(original.fault, "");
    const std::string utf8 = rp::DecodeCp932(cp932);
    // Without any non-ASCII text both lists would be the same bytes and the test would show
    // nothing.
    ASSERT_NE(utf8, cp932);
    // Once as plain UTF-8 and once with the three-byte byte order mark in front.
    for (const std::string& bytes : {utf8, "\xEF\xBB\xBF" + utf8}) {
      SCOPED_TRACE(FormName(bits) + (bytes.size() > utf8.size() ? " with BOM" : ""));
      const Read r = ReadBack(bytes);
      ASSERT_EQ(r.fault, "");
      EXPECT_EQ(r.blocks, original.blocks);
      EXPECT_TRUE(r.shape.utf8);
      EXPECT_FALSE(original.shape.utf8);
      EXPECT_EQ(r.shape.csv, o.csv);
      EXPECT_EQ(r.shape.dates, o.show_date);
      EXPECT_EQ(r.shape.archive_counts, o.archive_counts);
      // These views point into r.shape.cp932, which r keeps alive, and not into the UTF-8 bytes.
      EXPECT_EQ(rp::DecodeCp932(r.shape.text_before), "前書き\r\n本文");
      EXPECT_EQ(rp::DecodeCp932(r.shape.text_behind), "後書き\r\n");
    }
  }
  // Cut short, the converted list is refused as the original is.
  const std::string utf8 = rp::DecodeCp932(LayoutList(Form(0), records, false, {}, {}));
  // Three bytes take the CR LF and the last byte of the final ☆, so the text also ends inside a
  // character.
  EXPECT_EQ(ReadBack(utf8.substr(0, utf8.size() - 3)).fault,
            "it does not end with the footer of a list made by Pelorin");
}

class ListReaderRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // Sets one zone for the whole process, so that file times turn into the same local dates on
    // every machine; tzset() makes the change take effect.
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    tree.File("t/写真/夏.jpg", "abc");
    tree.File("t/写真/深い/もっと/x", std::string(5000, 'x'));
    tree.File("t/ﾃｽﾄ,*  .txt", "1");
    // The name is not valid UTF-8, and the listing has to carry it all the same.
    tree.File("t/bad\xff\xfe name.bin", std::string(2048, 'b'));
    tree.File("t/arc.zip", testing::ZipArchive(testing::NumberedEntries(3)));
    tree.File("t/not.lzh", "not an archive");
    tree.Folder("t/空");
    // In Tokyo time this is 2008/01/11 6:20:00.
    tree.SetTime("t/ﾃｽﾄ,*  .txt", 1200000000);
    tree.File("u/only.txt", "");
  }
  rp::testing::TempTree tree;
};

TEST_F(ListReaderRun, TheListRunsOwnOutputReadsBackInAllSixteenFormsBothHeaderFormsAndEveryLevel) {
  const std::vector<std::string> targets = {tree.Path("t"), tree.Path("u")};
  // With every level, a block for each folder beneath as well, headed by its
  // path, or in name form by "t/写真/深い".
  const std::vector<std::string> every_level = {"t", "t/写真", "t/写真/深い", "t/写真/深い/もっと", "t/空", "u"};
  // Blocks are compared by position, so this order matters: a folder comes before those beneath
  // it, and the first target is finished before the second begins.
  for (int bits = 0; bits < 16; ++bits) {
    const LayoutOptions o = Form(bits);
    // Bit 0 chooses the path form for headers, bit 1 the depth, where 0 means every level and 1
    // the targets alone.
    for (int shape = 0; shape < 4; ++shape) {
      const bool path_form = shape & 1;
      const unsigned depth = shape & 2 ? 0 : 1;
      SCOPED_TRACE(FormName(bits) + (path_form ? " path form" : " name form") + " depth " + std::to_string(depth));
      RunInput in;
      in.target_folders = targets;
      // The output and program folders lie beside t and u, so writing there leaves the listed
      // trees as they are for the second walk below.
      in.output_folder = tree.Folder("out") + "/";
      in.output_file_name = "list.txt";
      in.program_folder = tree.Folder("prog") + "/";
      in.save_settings = false;
      in.form = o.csv ? OutputForm::Csv : OutputForm::Txt;
      in.naming = path_form ? FolderNaming::Path : FolderNaming::NameOnly;
      in.check1 = o.show_date;
      in.check2 = o.show_extension;
      in.check5 = o.archive_counts;
      in.depth = depth;
      const RunResult run = RunListCreation(in);
      ASSERT_EQ(run.status, RunStatus::Succeeded);
      // tree.Read wants a path relative to the root, hence the cut of the root and its slash. The
      // bytes are a temporary, so only the fault and the copied blocks may be used afterwards, not
      // the shape's texts.
      const Read r = ReadBack(tree.Read(run.output_path.substr(tree.root().size() + 1)));
      ASSERT_EQ(r.fault, "");
      const std::vector<std::string> folders = depth == 1 ? std::vector<std::string>{"t", "u"} : every_level;
      ASSERT_EQ(r.blocks.size(), folders.size());
      for (size_t i = 0; i < folders.size(); ++i) {
        WorkPool pool(2);
        WalkCounters counters;
        WalkOptions wo;
        // Dates and archive counts are collected for every form; Expected leaves out what the form
        // does not show.
        wo.dates = true;
        wo.archive_counts = true;
        FolderListing listing;
        ASSERT_FALSE(ListFolder(tree.Path(folders[i]), wo, pool, counters, listing));
        EXPECT_EQ(r.blocks[i], Expected(o, path_form ? tree.Path(folders[i]) : folders[i], listing));
      }
    }
  }
}

TEST(ListReader, RefusesWhatIsNotAWholeListWithTheReason) {
  LayoutOptions o;
  o.csv = false;
  FolderRecord r;
  r.display_name = "d";
  r.files = {{"a", 1, {}, {}}, {"b", 2, {}, {}}};
  const std::string good = LayoutList(o, {r}, false, {}, {});
  ASSERT_EQ(ReadBack(good).fault, "");
  std::string footer;
  AppendListFooter(footer);
  const std::string body = good.substr(0, good.size() - footer.size());
  // The start of the line for "b": from its size back to the line break before it, then past the
  // two bytes of CR LF.
  const size_t line_b = body.rfind("\r\n", body.find("2Byte")) + 2;
  // With b's line gone, the block's closing empty line is read as the second entry and fails for
  // want of a colon. The "fewer entry lines" fault appears only when no CR LF is left in the body,
  // as in the last case.
  const struct {
    const char* what;
    std::string bytes;
    const char* fault;
  } cases[] = {
      {"empty file", "", "it does not end with the footer of a list made by Pelorin"},
      {"other text", "hello\r\nworld\r\n", "it does not end with the footer of a list made by Pelorin"},
      {"cut short", good.substr(0, good.size() - 5), "it does not end with the footer of a list made by Pelorin"},
      {"extracted lines", rp::EncodeCp932(":     1Byte  *  a\r\n:     2Byte  *  b\r\n"),
       "it does not end with the footer of a list made by Pelorin"},
      {"an entry line missing", body.substr(0, line_b) + "\r\n" + footer,
       "an entry line does not begin with ':'"},
      {"a line broken", body.substr(0, body.find("  *  b")) + "\r\n\r\n" + footer,
       "an entry line has no name marker"},
      {"an entry cut away with its block's end", body.substr(0, line_b) + footer,
       "a folder block has fewer entry lines than its header says"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadBack(c.bytes).fault, c.fault);
  }
}

TEST(ListReader, SizeTexts) {
  // 2.38MB is 2.38 * 1048576 = 2495610.88, rounded to 2495611; the 2500000 bytes that would be
  // listed that way cannot be recovered. The fraction is scaled by its number of digits, so 1.5KB
  // equals 1.50KB.
  const struct {
    const char* text;
    bool ok;
    int64_t bytes;
  } cases[] = {{"700Byte", true, 700},     {"1.50KB", true, 1536},    {"2.38MB", true, 2495611},
               {"1.00GB", true, 1 << 30},  {"1.5KB", true, 1536},     {"KB", false, 0},
               {"1.50", false, 0},         {"12Bytes", false, 0},     {"1.50TB", false, 0}};
  for (const auto& c : cases) {
    int64_t b = -1;
    EXPECT_EQ(ParseSizeText(c.text, &b), c.ok) << c.text;
    // On a refusal the parser leaves its output untouched, so the table's 0 is only a filler
    // there.
    if (c.ok) {
      EXPECT_EQ(b, c.bytes) << c.text;
    }
  }
}

}  // namespace
}  // namespace pelmak
