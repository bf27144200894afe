/*
 * Builds small sets of records in memory, runs them through the HTML writer and checks the page it
 * produces. Some tests look at the page as text, for escaping and for the content policy. Others
 * pull single columns out of the JSON data block and compare them with hand-worked digits, which
 * pins down both the order of the entries and the number encoding. AppendVarint is also tested
 * alone, because the numeric columns can be read only with its digit rule in mind.
 */
#include "catalog/export_html.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace catalog {
namespace {

// Any failure from Add or Finish fails the test here, so callers can go straight to the text.
// BeginVolume is not called: the volumes come from the records themselves.
std::string Page(const std::vector<ExportRecord>& records, const std::string& title = "t") {
  std::string out;
  auto writer = MakeExportWriter({ExportFormat::Html, false, title}, [&](std::string_view bytes) {
    out += bytes;
    return rp::Failure{};
  });
  for (const ExportRecord& r : records) EXPECT_FALSE(writer->Add(r));
  EXPECT_FALSE(writer->Finish());
  return out;
}

// A column of the data block: its base64 digits hold no quote.
std::string Field(const std::string& page, const std::string& name) {
  // The key includes the opening quote of the value, so this finds string columns but not arrays
  // such as volumes. A missing column gives "(none)", which an empty column cannot be mistaken
  // for.
  const std::string key = "\"" + name + "\":\"";
  const size_t at = page.find(key);
  if (at == std::string::npos) return "(none)";
  const size_t begin = at + key.size();
  return page.substr(begin, page.find('"', begin) - begin);
}

std::string DataBlock(const std::string& page) {
  const std::string open = "<script type=\"application/json\" id=\"data\">";
  const size_t begin = page.find(open) + open.size();
  return page.substr(begin, page.find("</script>", begin) - begin);
}

// The search resumes one character after each hit, so overlapping matches count too.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The record keeps a view of the name, so the text passed in must outlive the record's Add.
ExportRecord Entry(int64_t id, int64_t parent, std::string_view name, Kind kind = Kind::File) {
  ExportRecord r;
  r.volume = "v";
  r.id = id;
  r.parent = parent;
  r.name = name;
  r.kind = kind;
  return r;
}

TEST(ExportHtml, NamesThatLookLikeMarkupStayInsideTheDataBlock) {
  // HTML ends a script element at its end tag in any letter case and with space before the
  // bracket, and "<!--" changes how script text is parsed. Escaping just the lower-case tag would
  // therefore not be enough.
  const std::vector<std::string> names = {"</script><script>alert(1)</script>", "<img src=x onerror=alert(1)>",
                                          "<!--", "</SCRIPT >", "\u2028", "a\"b\\c"};
  std::vector<ExportRecord> records;
  for (size_t i = 0; i < names.size(); ++i) records.push_back(Entry(static_cast<int64_t>(i) + 1, 0, names[i]));
  records[0].volume = "</script>";
  // The size text reaches the page when the size is not exact, so it is one more place where
  // markup could get in.
  records[1].size_exact = false;
  records[1].size_text = "<b>";
  const std::string page = Page(records, "</title><script>alert(1)</script>");
  const std::string data = DataBlock(page);
  EXPECT_EQ(data.find('<'), std::string::npos);
  EXPECT_EQ(data.find('>'), std::string::npos);
  // The name must still be there in escaped form; dropping it would also satisfy the two checks
  // above.
  EXPECT_NE(data.find("\\u003c/script\\u003e\\u003cscript\\u003ealert(1)"), std::string::npos);
  // The data block's end tag and the script's: no third one.
  EXPECT_EQ(Count(page, "</script>"), 2u);
  EXPECT_NE(page.find("<title>&lt;/title&gt;&lt;script&gt;alert(1)&lt;/script&gt;</title>"), std::string::npos);
}

TEST(ExportHtml, PolicyAllowsOnlyThePagesOwnScriptAndStyle) {
  const std::string page = Page({Entry(1, 0, "a")});
  const size_t at = page.find("Content-Security-Policy");
  ASSERT_NE(at, std::string::npos);
  // A policy in a meta element governs only what follows it, so it has to stand before the style.
  EXPECT_LT(at, page.find("<style>"));
  const std::string policy = page.substr(at, page.find('>', at) - at);
  EXPECT_NE(policy.find("default-src 'none'; script-src 'sha256-"), std::string::npos) << policy;
  EXPECT_NE(policy.find("style-src 'sha256-"), std::string::npos) << policy;
  EXPECT_EQ(policy.find("unsafe"), std::string::npos) << policy;
  EXPECT_EQ(Count(page, "<script>"), 1u);
  // Each "http" in the page is the start of an "http-equiv", so the page holds no web address.
  EXPECT_EQ(Count(page, "http"), Count(page, "http-equiv"));
}

// Children come together, breadth first from the root, each in the order it
// was given; parents may come after their children.
TEST(ExportHtml, EntriesAreLaidOutBreadthFirst) {
  // The records go in with children before parents on purpose, and x.txt carries an inexact size
  // to exercise the size text column.
  ExportRecord member = Entry(4, 3, "m.txt", Kind::Member);
  member.size = 40;
  ExportRecord inner = Entry(2, 1, "x.txt");
  inner.size = 1536;
  inner.size_exact = false;
  inner.size_text = "1.50KB";
  inner.modified = ExportTime::Local(100);
  ExportRecord folder = Entry(1, 0, "a", Kind::Folder);
  folder.modified = ExportTime::Local(90);
  ExportRecord archive = Entry(3, 0, "b.zip");
  archive.archive_entries = 1;
  ExportRecord empty = Entry(6, 0, "e", Kind::Folder);
  // nodes holds child counts: 4 for the root (E), then 1, 1 and 0 for a, b.zip and e; c.txt has no
  // count. In flags, a is 1 + 8 + 32 = 41, digit p, and x.txt is 0 + 16 + 32 = 48, digit w.
  const std::string page = Page({member, inner, folder, archive, Entry(5, 0, "c.txt"), empty});
  // Root: a, b.zip, c.txt, e; then a: x.txt; b.zip: m.txt; e: nothing.
  EXPECT_EQ(Field(page, "nodes"), "EBBA");
  // Kinds folder 1, file 0, archive 3, member 2; size exact 8, text 16; date 32.
  EXPECT_EQ(Field(page, "flags"), "pLIJwK");
  // Names are joined without separators, so they can be split again only with nameLengths.
  EXPECT_EQ(Field(page, "names"), "ab.zipc.txtex.txtm.txt");
  EXPECT_EQ(Field(page, "nameLengths"), "BFFBFF");
  EXPECT_EQ(Field(page, "sizes"), "AAAAgwBoB");  // 0, 0, 0, 0, 1536, 40
  EXPECT_EQ(Field(page, "sizeTexts"), "1.50KB");
  // Each difference is doubled before encoding: 90 becomes 180 = 20 + 5 * 32, digits 0 and F, and
  // 10 becomes 20, digit U.
  EXPECT_EQ(Field(page, "times"), "0FU");  // 90, then +10
  EXPECT_EQ(Field(page, "archives"), "CAAA");  // b.zip, c.txt, x.txt, m.txt
}

TEST(ExportHtml, ARingOfParentsEndsAtTheRoot) {
  const std::string page = Page({Entry(1, 2, "a", Kind::Folder), Entry(2, 1, "b", Kind::Folder),
                                 Entry(3, 2, "c"), Entry(4, 4, "self"), Entry(5, 9, "orphan")});
  EXPECT_EQ(Field(page, "flags").size(), 5u);
  // The ring is broken where it is found to close, at b; self and orphan
  // stay at the root.
  EXPECT_EQ(Field(page, "names"), "bselforphanac");
  // The root holds three entries (D), b holds a and c (C), and a holds none (A), since its link to
  // b was the one cut.
  EXPECT_EQ(Field(page, "nodes"), "DCA");
}

TEST(ExportHtml, VolumesHaveTheirOwnIds) {
  ExportRecord other = Entry(1, 0, "w-root", Kind::Folder);
  other.volume = "w";
  ExportRecord other_child = Entry(2, 1, "w-child");
  other_child.volume = "w";
  const std::string page = Page({Entry(1, 0, "v-root", Kind::Folder), other, other_child, Entry(2, 1, "v-child")});
  EXPECT_NE(page.find("\"volumes\":[\"v\",\"w\"]"), std::string::npos);
  EXPECT_EQ(Field(page, "names"), "v-rootw-rootv-childw-child");
  // Both volumes use ids 1 and 2, yet each child lands under its own root folder. The counts are
  // one for each volume's root, then one for each folder.
  EXPECT_EQ(Field(page, "nodes"), "BBBB");
}

TEST(ExportHtml, AVolumeWithoutEntriesIsThereToo) {
  std::string page;
  auto writer = MakeExportWriter({ExportFormat::Html, false, ""}, [&](std::string_view bytes) {
    page += bytes;
    return rp::Failure{};
  });
  writer->BeginVolume("empty");
  writer->BeginVolume("v");
  EXPECT_FALSE(writer->Add(Entry(1, 0, "a")));
  EXPECT_FALSE(writer->Finish());
  EXPECT_NE(page.find("\"volumes\":[\"empty\",\"v\"]"), std::string::npos);
  // A is the zero children of the empty volume, B the single entry of v.
  EXPECT_EQ(Field(page, "nodes"), "AB");
}

TEST(ExportHtml, Numbers) {
  const struct {
    uint64_t value;
    // 31 is the largest value that fits one digit. 32 needs a zero group with the 32 mark (g),
    // then 1 (B). The 64-bit maximum gives twelve full groups, 60 bits, and a last group of 15
    // (P).
    const char* digits;
  } cases[] = {{0, "A"}, {31, "f"}, {32, "gB"}, {1536, "gwB"}, {UINT64_MAX, "////////////P"}};
  for (const auto& c : cases) {
    std::string out;
    AppendVarint(out, c.value);
    EXPECT_EQ(out, c.digits) << c.value;
  }
}

}  // namespace
}  // namespace catalog
