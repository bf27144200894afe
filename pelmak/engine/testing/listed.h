// A folder listed in one call, as the walk tests take it, and a tree changed while it is walked.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>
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

inline Listed ListWith(const std::string& path, const WalkOptions& options, unsigned threads = 4,
                       WalkDisk& disk = SystemDisk()) {
  WorkPool pool(threads);
  WalkCounters counters;
  Listed l;
  l.failure = ListFolder(path, options, pool, counters, l.listing, {}, disk);
  l.record = RecordOf(l.listing);
  return l;
}

inline Listed List(const std::string& path, unsigned threads = 4, bool dates = false, bool archive_counts = false,
                   WalkDisk& disk = SystemDisk()) {
  WalkOptions options;
  options.dates = dates;
  options.archive_counts = archive_counts;
  return ListWith(path, options, threads, disk);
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

// The system's calls, with the tree changed once at the opening of the
// folder named `name` (a subfolder's name, the target folder's path, or "":
// the first subfolder, once the target folder is read), just before the
// opening or just after it.
class ChangeAtOpening : public WalkDisk {
 public:
  enum When { kBefore, kAfter };
  ChangeAtOpening(std::string name, When when, std::function<void()> change)
      : name_(std::move(name)), when_(when), change_(std::move(change)) {}
  int OpenFolder(int at, const char* name, int flags) override {
    const bool match = name_.empty() ? at != AT_FDCWD : name_ == name;
    if (match && when_ == kBefore) std::call_once(once_, change_);
    const int fd = WalkDisk::OpenFolder(at, name, flags);
    if (match && when_ == kAfter) std::call_once(once_, change_);
    return fd;
  }

 private:
  std::string name_;
  When when_;
  std::function<void()> change_;
  std::once_flag once_;
};

}  // namespace pelmak::testing
