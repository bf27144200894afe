/*
 * Exports one fixed set of awkward records as CSV and as JSON Lines and compares the whole output,
 * byte for byte. The time zone is set for the export so that instants have a known local reading.
 * Further tests cover the contract the writers share, that the first sink failure is final, for
 * all three formats, and the parsing of format names.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>
#include <vector>

#include "catalog/export_writer.h"

namespace catalog {
namespace {

// The records hold views, and they can be returned from here because those views point at string
// literals. The four cover a quoted volume name, a name with quotes and a newline, an entry from a
// list file, and a name that could not be decoded.
std::vector<ExportRecord> Sample() {
  std::vector<ExportRecord> records(4);
  ExportRecord& folder = records[0];
  folder.volume = "Backup, 2024";
  folder.path = "/写真";
  folder.name = "写真";
  folder.kind = Kind::Folder;
  // As an instant this is 05:07:09 UTC, written as 14:07:09+09:00 in Tokyo. The third record gives
  // the same count as a local reading, which must come out as 05:07:09 with no offset.
  folder.modified = ExportTime::Instant(1709615229);
  folder.id = 1;
  ExportRecord& file = records[1];
  file.volume = "Backup, 2024";
  file.path = "/写真/say \"hi\",\nbye.zip";
  file.name = "say \"hi\",\nbye.zip";
  file.size = 123456789012;
  file.modified = ExportTime::Instant(1709615229);
  file.created = ExportTime::Instant(1000000000);
  file.archive_entries = 12;
  file.id = 2;
  file.parent = 1;
  ExportRecord& listed = records[2];
  listed.volume = "list.txt";
  listed.path = "/C:\\Users/ﾃｽﾄ";
  listed.name = "ﾃｽﾄ";
  listed.size = 1536;
  listed.size_exact = false;
  listed.size_text = "1.50KB";
  listed.modified = ExportTime::Local(1709615229);
  ExportRecord& odd = records[3];
  odd.volume = "disk";
  odd.path = "/bad\xef\xbf\xbd";
  odd.name = "bad\xef\xbf\xbd";
  odd.name_bytes = "bad\xff";
  odd.kind = Kind::Member;
  return records;
}

// tzset makes the C library take up the new TZ. The zone is set before the writer exists and
// changed to UTC only after Finish, so all dates are converted under Tokyo time.
std::string Export(ExportFormat format, bool bom = false) {
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  std::string out;
  auto writer = MakeExportWriter({format, bom, ""}, [&](std::string_view bytes) {
    out += bytes;
    return rp::Failure{};
  });
  for (const ExportRecord& r : Sample()) EXPECT_FALSE(writer->Add(r));
  EXPECT_FALSE(writer->Finish());
  setenv("TZ", "UTC", 1);
  tzset();
  return out;
}

// The newline inside the name stays a plain one within quotes, while rows end in a carriage return
// and newline. Backslashes need no quoting, so the list path stands bare. There is no column for
// the name's own bytes or for the size text.
TEST(ExportLines, Csv) {
  EXPECT_EQ(Export(ExportFormat::Csv),
            "volume,path,name,kind,size,size_exact,modified,created,archive_entries\r\n"
            "\"Backup, 2024\",/写真,写真,folder,0,true,2024-03-05T14:07:09+09:00,,\r\n"
            "\"Backup, 2024\",\"/写真/say \"\"hi\"\",\nbye.zip\",\"say \"\"hi\"\",\nbye.zip\",file,123456789012,true,"
            "2024-03-05T14:07:09+09:00,2001-09-09T10:46:40+09:00,12\r\n"
            "list.txt,/C:\\Users/ﾃｽﾄ,ﾃｽﾄ,file,1536,false,2024-03-05T05:07:09,,\r\n"
            "disk,/bad\xef\xbf\xbd,bad\xef\xbf\xbd,member,0,true,,,\r\n");
}

TEST(ExportLines, CsvWithByteOrderMark) {
  const std::string out = Export(ExportFormat::Csv, true);
  // Three bytes of mark and the eight of "volume,p" make eleven. The rest must equal the export
  // without the mark.
  EXPECT_EQ(out.substr(0, 11), "\xEF\xBB\xBFvolume,p");
  EXPECT_EQ(out.substr(3), Export(ExportFormat::Csv));
}

// Absent dates and counts are null here, where CSV leaves the field empty. Text outside ASCII goes
// out unescaped; quotes, backslashes and newlines are escaped.
TEST(ExportLines, JsonLines) {
  EXPECT_EQ(
      Export(ExportFormat::JsonLines),
      "{\"volume\":\"Backup, 2024\",\"path\":\"/写真\",\"name\":\"写真\",\"kind\":\"folder\",\"size\":0,"
      "\"size_exact\":true,\"modified\":\"2024-03-05T14:07:09+09:00\",\"created\":null,\"archive_entries\":null}\n"
      "{\"volume\":\"Backup, 2024\",\"path\":\"/写真/say \\\"hi\\\",\\nbye.zip\",\"name\":\"say "
      "\\\"hi\\\",\\nbye.zip\","
      "\"kind\":\"file\",\"size\":123456789012,\"size_exact\":true,\"modified\":\"2024-03-05T14:07:09+09:00\","
      "\"created\":\"2001-09-09T10:46:40+09:00\",\"archive_entries\":12}\n"
      "{\"volume\":\"list.txt\",\"path\":\"/C:\\\\Users/ﾃｽﾄ\",\"name\":\"ﾃｽﾄ\",\"kind\":\"file\",\"size\":1536,"
      "\"size_exact\":false,\"size_text\":\"1.50KB\",\"modified\":\"2024-03-05T05:07:09\",\"created\":null,\"archive_"
      "entries\":null}\n"
      "{\"volume\":\"disk\",\"path\":\"/bad\xef\xbf\xbd\",\"name\":\"bad\xef\xbf\xbd\",\"name_bytes\":\"626164ff\","
      "\"kind\":\"member\",\"size\":0,\"size_exact\":true,\"modified\":null,\"created\":null,"
      "\"archive_entries\":null}\n");
}

// A sink that fails (a full disk) stops the writer: the failure comes back
// from that call on, and nothing more is handed to the sink.
TEST(ExportLines, FailingSinkStopsTheWriter) {
  for (ExportFormat format : {ExportFormat::Csv, ExportFormat::JsonLines, ExportFormat::Html}) {
    int calls = 0;
    auto writer = MakeExportWriter({format, false, ""}, [&](std::string_view) {
      ++calls;
      return rp::Failure{rp::FailureKind::Other, "No space left on device", "out"};
    });
    const std::string name(300, 'x');
    ExportRecord r;
    r.volume = "v";
    r.name = name;
    rp::Failure failure;
    // A CSV row is 320 bytes here, so the 1 MiB buffer fills near row 3277 and the failure comes
    // back from an Add. The limit of 10000 leaves ample room for that.
    for (int i = 0; i < 10000 && !failure; ++i) failure = writer->Add(r);
    // A writer may hold its output back until the end, so the failure may first show here.
    if (!failure) failure = writer->Finish();
    EXPECT_EQ(failure.description, "No space left on device");
    // Both calls come after the failure and must report it again. The count below shows that
    // neither reached the sink.
    EXPECT_EQ(writer->Finish().description, "No space left on device");
    EXPECT_EQ(writer->Add(r).kind, rp::FailureKind::Other);
    EXPECT_EQ(calls, 1);
  }
}

TEST(ExportLines, Formats) {
  const struct {
    const char* text;
    bool known;
    ExportFormat format;
  } cases[] = {{"csv", true, ExportFormat::Csv},
               {"jsonl", true, ExportFormat::JsonLines},
               {"html", true, ExportFormat::Html},
               {"json", false, ExportFormat::Csv},
               {"CSV", false, ExportFormat::Csv}};
  for (const auto& c : cases) {
    // Unknown texts must return false and leave this starting value in place.
    ExportFormat format = ExportFormat::Csv;
    EXPECT_EQ(ParseExportFormat(c.text, format), c.known) << c.text;
    EXPECT_EQ(format, c.format) << c.text;
  }
}

}  // namespace
}  // namespace catalog
