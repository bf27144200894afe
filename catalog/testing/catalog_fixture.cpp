/*
 * Stores a scan into a catalogue and prints a catalogue back as text, so that tests can compare
 * whole contents. StoreScan writes the tree from a callback that the scan invokes and commits only
 * once the scan has returned without a failure; Dump then opens the file with a reader of its own.
 */
#include "catalog/testing/catalog_fixture.h"

#include <cstdio>
#include <exception>
#include <memory>

#include "catalog/catalog.h"
#include "catalog/scan.h"

namespace catalog::testing {

std::string StoreScan(const std::string& catalog, const std::vector<std::string>& folders, const std::string& name,
                      const std::atomic<bool>* cancel, bool archive_contents, pelmak::WalkDisk* disk) {
  // As catalog add stores a scan: beside the walk, committed after it.
  ScanOptions o;
  o.cancel = cancel;
  o.archive_contents = archive_contents;
  o.threads = 3;
  o.disk = disk;
  // Held outside the callback because the commit comes after the scan. The writer is declared
  // after the catalogue it refers to and so is destroyed before it.
  std::unique_ptr<Catalog> c;
  std::unique_ptr<VolumeWriter> w;
  std::exception_ptr error;
  o.store = [&](const VolumeInfo& scanned, const TreeNode& root, TreeProgress& units) {
    VolumeInfo info = scanned;
    info.name = name;
    try {
      c = std::make_unique<Catalog>(catalog, true);
      w = std::make_unique<VolumeWriter>(*c, info);
      StoreTree(*w, root, cancel, &units);
    } catch (...) {
      // The exception is kept and thrown again after ScanFolders returns, instead of passing
      // through the scan; Abandon gives up the progress shared with it.
      error = std::current_exception();
      units.Abandon();
    }
  };
  ScanResult r = ScanFolders(folders, o);
  if (!r.failure.empty()) return r.failure;
  if (error) std::rethrow_exception(error);
  w->Commit();
  return "";
}

namespace {

std::string Escaped(std::string_view bytes) {
  std::string out;
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    // Tested as an unsigned value, since a plain char may be negative from 0x80 on; the byte 0x83
    // becomes the four characters \x83.
    if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

}  // namespace

std::string Dump(const std::string& catalog, bool times) {
  std::string out;
  CatalogReader r(catalog);
  for (const VolumeInfo& v : r.Volumes()) {
    out += v.name + "\n";
    r.ForEachEntry(v, [&](const EntryView& e) {
      out += "  " + std::string(e.path) + " " + std::string(KindText(e.kind));
      if (!e.size_exact) {
        out += " ~" + std::string(e.size_text);
      } else if (e.kind != Kind::Folder) {
        out += " " + std::to_string(e.size);
      }
      if (times && e.mtime != kNoTime) {
        out += " @" + std::to_string(e.mtime);
      } else if (times && e.btime != kNoTime) {
        out += " born " + std::to_string(e.btime);
      }
      if (e.archive_entries >= 0) out += " archive " + std::to_string(e.archive_entries);
      // The raw bytes are added only where the name differs from its text.
      if (e.name != e.text) out += " bytes:" + Escaped(e.name);
      out += "\n";
      return true;
    });
  }
  return out;
}

}  // namespace catalog::testing
