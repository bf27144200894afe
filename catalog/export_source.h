// Feeding the export writers: volumes of a catalogue, or list files read without one.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "catalog/catalog_read.h"
#include "catalog/export_writer.h"
#include "catalog/import.h"

namespace catalog {

struct ExportProgress {
  std::atomic<uint64_t>* entries = nullptr;    // counted up as entries are written, when given
  const std::atomic<bool>* cancel = nullptr;   // seen set: the export stops
};

// What came of an export: "" and not cancelled when every entry was handed
// to the writer and the writer finished; else why not (a write failure names
// the file). The writer is finished only on success.
struct ExportOutcome {
  std::string failure;
  bool cancelled = false;
  explicit operator bool() const { return failure.empty() && !cancelled; }
};

// Every entry of the volumes, volume by volume in folder order.
ExportOutcome ExportVolumes(CatalogReader& reader, const std::vector<VolumeInfo>& volumes, ExportWriter& writer,
                            const ExportProgress& progress = {});

// The tree that ImportLists read from list files, as the one volume it makes.
ExportOutcome ExportLists(const ImportResult& lists, ExportWriter& writer, const ExportProgress& progress = {});

}  // namespace catalog
