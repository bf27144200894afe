// A folder listed in one call, as the walk tests take it.
#pragma once

#include <string>
#include <vector>

#include "pelmak/engine/folder_walk.h"

namespace pelmak::testing {

// The listing's entries as a record (its names still view into the listing).
inline FolderRecord RecordOf(const FolderListing& listing) {
  FolderRecord r;
  for (size_t i = 0; i < listing.SubfolderCount(); ++i) r.subfolders.push_back(listing.Subfolder(i));
  for (size_t i = 0; i < listing.FileCount(); ++i) r.files.push_back(listing.File(i));
  return r;
}

struct Listed {
  rp::Failure failure;
  FolderListing listing;
  FolderRecord record;
};

inline Listed List(const std::string& path, unsigned threads = 4, bool dates = false, bool archive_counts = false,
                   WalkDisk& disk = SystemDisk()) {
  WorkPool pool(threads);
  WalkCounters counters;
  WalkOptions options;
  options.dates = dates;
  options.archive_counts = archive_counts;
  Listed l;
  l.failure = ListFolder(path, options, pool, counters, l.listing, {}, disk);
  l.record = RecordOf(l.listing);
  return l;
}

inline std::vector<std::string> FileNames(const FolderRecord& r) {
  std::vector<std::string> names;
  for (const FileEntry& f : r.files) names.emplace_back(f.name);
  return names;
}

inline std::vector<std::string> SubfolderNames(const FolderRecord& r) {
  std::vector<std::string> names;
  for (const SubfolderEntry& s : r.subfolders) names.emplace_back(s.name);
  return names;
}

}  // namespace pelmak::testing
