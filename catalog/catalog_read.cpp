/*
 * Forwards volume listing to a Catalog opened read-only, and turns its stored rows into entry
 * views for a callback.
 */
#include "catalog/catalog_read.h"

#include "catalog/catalog.h"
#include "catalog/rows.h"
#include "catalog/search.h"

namespace catalog {

CatalogReader::CatalogReader(const std::string& path) : catalog_(std::make_unique<Catalog>(path, false)) {}

// Defaulted here because unique_ptr needs the complete Catalog type to delete it.
CatalogReader::~CatalogReader() = default;

std::vector<VolumeInfo> CatalogReader::Volumes() { return catalog_->Volumes(); }

void CatalogReader::ForEachEntry(const VolumeInfo& volume, const std::function<bool(const EntryView&)>& f) {
  ForEachRow(catalog_->db(), volume, true, [&](const Row& r, std::string_view path) { return f(ViewOf(r, path)); });
}

}  // namespace catalog
