/*
 * Runs whole exports from their sources, list files and catalogues, through real writers into
 * memory. One test sends the same list directly and by way of a catalogue and expects identical
 * rows. Others scan files on disk with undecodable names, cancel an export part way, and make the
 * sink fail. A fixed zone with a nonzero offset makes a mix-up of instants and local readings
 * visible in the text.
 */
#include "catalog/export_source.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <string>

#include "catalog/catalog.h"
#include "catalog/testing/catalog_fixture.h"
#include "catalog/volume_tree.h"
#include "common/testing/temp_tree.h"
#include "pelmak/engine/list_layout.h"

namespace catalog {
namespace {

class ExportSource : public ::testing::Test {
 protected:
  // Each test runs under Tokyo time, nine hours from UTC; with UTC itself an offset that was left
  // out or applied twice would not show.
  void SetUp() override { Zone("Asia/Tokyo"); }
  void TearDown() override { Zone("UTC"); }
  static void Zone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }
  rp::testing::TempTree t;
};

// The sink holds this object's address, so a Collected must stay where it was built. The text is
// declared before the writer and so outlives it.
struct Collected {
  std::string text;
  std::unique_ptr<ExportWriter> writer;
  explicit Collected(ExportFormat format) {
    writer = MakeExportWriter({format, false, "t"}, [this](std::string_view bytes) {
      text += bytes;
      return rp::Failure{};
    });
  }
};

// Writes a list of two folder blocks. The second block's name is the first's plus the subfolder,
// which is what places its file inside that folder.
std::string AList(rp::testing::TempTree& t) {
  pelmak::LayoutOptions o;
  o.csv = false;
  o.show_date = true;
  o.show_extension = true;
  o.archive_counts = true;
  std::vector<pelmak::FolderRecord> blocks(2);
  blocks[0].display_name = "C:\\データ";
  blocks[0].subfolders = {{"写真", 1, 2048, {2020, 1, 2, 3, 4, 5}}};
  blocks[0].files = {{"a,b.zip", 1536, {2021, 6, 7, 8, 9, 10}, {pelmak::ArchiveKind::Zip, true, 12}}};
  blocks[1].display_name = "C:\\データ\\写真";
  blocks[1].files = {{"夏.jpg", 2048, {2019, 8, 1, 12, 0, 0}, {}}};
  return t.File("windows.txt", pelmak::LayoutList(o, blocks, false, "", ""));
}

// The list's dates are the local readings of a machine whose zone nobody
// knows: they go out as those readings, with no offset, from the list itself
// and from a catalogue it was imported into (which holds them as instants of
// this machine's zone).
TEST_F(ExportSource, ListsAndTheirImportedVolumesGiveTheSameRows) {
  // A folder's contents come right after it, before its next sibling. The volume name is the file
  // name without its extension. The sizes are marked inexact because they were read from the
  // list's text, and the folder's date appears as created, not modified.
  const std::string expected =
      "volume,path,name,kind,size,size_exact,modified,created,archive_entries\r\n"
      "windows,/写真,写真,folder,2048,false,,2020-01-02T03:04:05,\r\n"
      "windows,/写真/夏.jpg,夏.jpg,file,2048,false,2019-08-01T12:00:00,,\r\n"
      "windows,\"/a,b.zip\",\"a,b.zip\",file,1536,false,2021-06-07T08:09:10,,12\r\n";
  const ImportResult lists = ImportLists({AList(t)});
  ASSERT_EQ(lists.failure, "");
  Collected direct(ExportFormat::Csv);
  ASSERT_TRUE(ExportLists(lists, *direct.writer));
  EXPECT_EQ(direct.text, expected);

  const std::string path = t.Path("cat.sqlite");
  {
    // The inner scope destroys the volume writer and the catalogue before the reader opens the
    // same file.
    Catalog c(path, true);
    VolumeWriter w(c, lists.info);
    StoreTree(w, lists.root, nullptr);
    w.Commit();
  }
  CatalogReader reader(path);
  Collected stored(ExportFormat::Csv);
  // The catalogue holds 2021-06-07 08:09:10 as the instant 23:09:10 UTC of the day before. Because
  // the volume is marked as coming from a list, the export adds the nine hours back and writes no
  // offset.
  ASSERT_TRUE(ExportVolumes(reader, reader.Volumes(), *stored.writer));
  EXPECT_EQ(stored.text, expected);
}

// Names on disk and volume names given by the user may be any bytes; the
// exports stay UTF-8, and JSON Lines keeps a name's own bytes beside it.
TEST_F(ExportSource, ScannedVolumesKeepInstantsAndUndecodableNames) {
  t.File("disk/sub/bad\xff.txt", "12345");
  t.SetTime("disk/sub/bad\xff.txt", 1709615229);
  t.File("other/x", "");
  const std::string path = t.Path("cat.sqlite");
  ASSERT_EQ(testing::StoreScan(path, {t.Path("disk")}, "Disk\xfe"), "");
  ASSERT_EQ(testing::StoreScan(path, {t.Path("other")}, "Other"), "");
  CatalogReader reader(path);
  std::vector<VolumeInfo> volumes;
  // The reader gives the volume name with its raw byte; it is made valid UTF-8 only on export.
  // Choosing one of the two volumes lets the last check show that the other stays out.
  for (const VolumeInfo& v : reader.Volumes())
    if (v.name == "Disk\xfe") volumes.push_back(v);
  Collected out(ExportFormat::JsonLines);
  std::atomic<uint64_t> count{0};
  ASSERT_TRUE(ExportVolumes(reader, volumes, *out.writer, {&count, nullptr}));
  // The folder sub and the file in it; the scanned directory itself is not an entry.
  EXPECT_EQ(count.load(), 2u);
  // Skips the line of the folder. The comparison stops before the created date, which depends on
  // the file system and the time of the run.
  const std::string line = out.text.substr(out.text.find('\n') + 1);
  EXPECT_EQ(line.substr(0, line.find(",\"created\"")),
            "{\"volume\":\"Disk\xef\xbf\xbd\",\"path\":\"/sub/bad\xef\xbf\xbd.txt\",\"name\":\"bad\xef\xbf\xbd.txt\","
            "\"name_bytes\":\"626164ff2e747874\",\"kind\":\"file\",\"size\":5,\"size_exact\":true,"
            "\"modified\":\"2024-03-05T14:07:09+09:00\"");
  EXPECT_EQ(out.text.find("Other"), std::string::npos);
}

TEST_F(ExportSource, ACancelledExportFinishesNothing) {
  TreeNode folder;
  folder.name = "f";
  folder.kind = Kind::Folder;
  // The cancel flag is looked at on every 1024th entry, so there must be more entries than that
  // for the export to stop inside the loop.
  folder.children.resize(5000);
  for (int i = 0; i < 5000; ++i) folder.children[i].name = std::to_string(i);
  ImportResult lists;
  lists.info.name = "v";
  lists.root.children.push_back(folder);
  for (ExportFormat format : {ExportFormat::Csv, ExportFormat::Html}) {
    std::atomic<bool> cancel{true};
    Collected out(format);
    const ExportOutcome outcome = ExportLists(lists, *out.writer, {nullptr, &cancel});
    EXPECT_TRUE(outcome.cancelled);
    // Over a thousand entries were added by then, but as short rows they stay far below the CSV
    // writer's flush size. Since a cancelled export never calls the writer's Finish, nothing
    // reaches the sink.
    EXPECT_EQ(out.text, "");
  }
}

TEST_F(ExportSource, AWriteFailureNamesTheFile) {
  ImportResult lists;
  lists.info.name = "v";
  lists.root.children.resize(1);
  lists.root.children[0].name.push_back('a');
  auto writer = MakeExportWriter({ExportFormat::Csv, false, ""}, [](std::string_view) {
    return rp::Failure{rp::FailureKind::Other, "No space left on device", "/out.csv"};
  });
  // One row does not fill the buffer, so the failure arises in Finish. The path and the
  // description are joined with a colon.
  EXPECT_EQ(ExportLists(lists, *writer).failure, "/out.csv: No space left on device");
}

}  // namespace
}  // namespace catalog
