// Writes a made-up catalogue in one export form, with the names the page's tests look for.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "catalog/export_writer.h"
#include "common/atomic_file.h"

namespace {

using catalog::ExportRecord;
using catalog::Kind;
using catalog::ExportTime;

// Adds the entries of one volume to the writer and numbers them from 1, which leaves 0 free as the
// parent of entries at the top.
struct Maker {
  catalog::ExportWriter& writer;
  std::string volume;
  int64_t next_id = 1;

  // Parent and folder say the same thing twice, as an id and as a path, and nothing here compares
  // them, so a caller must keep them in step. At the top the folder is empty, which gives "/name".
  int64_t Add(int64_t parent, const std::string& folder, const std::string& name, Kind kind, int64_t size,
              int64_t modified, int64_t archive = -1) {
    const std::string path = folder + "/" + name;
    ExportRecord r;
    r.volume = volume;
    r.path = path;
    r.name = name;
    r.kind = kind;
    r.size = size;
    // A time of 0 leaves the record's time as it was constructed.
    if (modified) r.modified = ExportTime::Instant(modified);
    r.archive_entries = archive;
    r.id = next_id++;
    r.parent = parent;
    if (rp::Failure f = writer.Add(r)) {
      std::fprintf(stderr, "export_sample: %s\n", f.description.c_str());
      std::exit(1);
    }
    return r.id;
  }
};

// Two volumes; names the tests search for and names that look like markup.
void Small(catalog::ExportWriter& writer) {
  Maker m{writer, "写真ディスク"};
  const int64_t t = 1709615229;  // 2024-03-05 05:07:09 UTC
  const int64_t trip = m.Add(0, "", "旅行", Kind::Folder, 0, t);
  const int64_t kyoto = m.Add(trip, "/旅行", "京都", Kind::Folder, 0, t - 86400);
  m.Add(kyoto, "/旅行/京都", "テスト結果.txt", Kind::File, 2048, t - 3600);
  m.Add(kyoto, "/旅行/京都", "金閣寺.jpg", Kind::File, 3500000, t - 7200);
  m.Add(kyoto, "/旅行/京都", "ＡＢＣ.txt", Kind::File, 10, t - 10);
  // Name, size and date put these three in three different orders.
  m.Add(trip, "/旅行", "beta.txt", Kind::File, 5, t - 10);
  // The size does not fit in 32 bits. By name the order is alpha, beta, gamma; by size beta,
  // alpha, gamma; from the oldest gamma, alpha, beta.
  m.Add(trip, "/旅行", "gamma.iso", Kind::File, 4700000000, t - 400000000);
  m.Add(trip, "/旅行", "alpha.png", Kind::File, 70000, t - 5000);
  m.Add(0, "", "<img src=x onerror=alert(1)>", Kind::File, 1, t);
  m.Add(0, "", "</script><script>window.pwned=1</script>", Kind::File, 2, t);
  m.Add(0, "", "</script>", Kind::File, 3, t);
  // The count of 2 has to equal the members added below it.
  const int64_t zip = m.Add(0, "", "アルバム.zip", Kind::File, 123456, t, 2);
  m.Add(zip, "/アルバム.zip", "表紙.png", Kind::Member, 1000, t);
  m.Add(zip, "/アルバム.zip", "目次.txt", Kind::Member, 200, t);
  // A new Maker starts again at 1, so ids are unique only within their volume.
  Maker b{writer, "Backup 2024"};
  const int64_t docs = b.Add(0, "", "docs", Kind::Folder, 0, t);
  b.Add(docs, "/docs", "report.pdf", Kind::File, 654321, t);
  b.Add(0, "", "empty", Kind::Folder, 0, t);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: export_sample csv|jsonl|html OUTPUT\n");
    return 2;
  }
  catalog::ExportFormat format;
  if (!catalog::ParseExportFormat(argv[1], format)) {
    std::fprintf(stderr, "export_sample: unknown form %s\n", argv[1]);
    return 2;
  }
  rp::AtomicFile file;
  if (rp::Failure f = file.Open(argv[2])) {
    std::fprintf(stderr, "export_sample: %s: %s\n", argv[2], f.description.c_str());
    return 1;
  }
  // The writer's output function refers to file, which therefore has to outlive it.
  auto writer = catalog::MakeExportWriter({format, false, "Sample catalogue"},
                                          [&](std::string_view bytes) { return file.Write(bytes); });
  Small(*writer);
  rp::Failure f = writer->Finish();
  // Finish comes first because it may still write; after a failure the file is not committed.
  if (!f) f = file.Commit();
  if (f) {
    std::fprintf(stderr, "export_sample: %s: %s\n", argv[2], f.description.c_str());
    return 1;
  }
  return 0;
}
