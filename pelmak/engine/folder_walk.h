// The walk over one target folder: its entries in list order and the figures of its subfolders.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/file_failure.h"
#include "pelmak/engine/list_layout.h"
#include "pelmak/engine/work_pool.h"

namespace pelmak {

struct WalkOptions {
  bool dates = false;           // fill the date-times of the records
  bool archive_counts = false;  // ask for the archive result of every file line
  const std::atomic<bool>* cancel = nullptr;
  // Called once the target folder's entries are read, before its subfolders
  // are walked: a seam for tests of a tree that changes in between.
  std::function<void()> before_subfolder_walk;
};

// Updated by the workers while they walk; read from any thread.
struct WalkCounters {
  std::atomic<uint64_t> folders{0};  // folders read, at every level
  std::atomic<uint64_t> entries{0};  // entries seen, at every level
};

// One target folder's listing. The record's names view into the buffers held
// here, which stay in place when the listing is moved; it is never copied.
struct FolderListing {
  FolderRecord record;  // display_name is left to the caller
  std::vector<char> names;
  std::vector<std::unique_ptr<std::string>> texts;

  FolderListing() = default;
  FolderListing(FolderListing&&) = default;
  FolderListing& operator=(FolderListing&&) = default;
  FolderListing(const FolderListing&) = delete;
  FolderListing& operator=(const FolderListing&) = delete;
};

// Lists the folder `path` (a link to a folder is followed) with the work
// spread over `pool`. Entries of the folder itself: every name that is not
// hidden, a folder (links followed) as a subfolder, anything else as a file,
// ascending by case-folded name, ties by bytes. Beneath a subfolder nothing is
// followed and hidden entries count. The result is the same for any pool
// size; of several failures the one first in name order is returned. After a
// cancel the result is empty and meaningless.
rp::Failure ListFolder(const std::string& path, const WalkOptions& options, WorkPool& pool, WalkCounters& counters,
                       FolderListing& out, const std::function<void()>& tick = {});

}  // namespace pelmak
