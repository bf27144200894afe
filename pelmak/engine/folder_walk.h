// The walk over one target folder: its entries in list order and the figures of its subfolders.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "common/file_failure.h"
#include "pelmak/engine/exclude_patterns.h"
#include "pelmak/engine/folder_listing.h"
#include "pelmak/engine/subfolder_walk.h"
#include "pelmak/engine/walk_disk.h"
#include "pelmak/engine/work_pool.h"

namespace pelmak {

struct WalkOptions {
  bool dates = false;           // fill the date-times of the records
  bool archive_counts = false;  // ask for the archive result of every file line
  const std::atomic<bool>* cancel = nullptr;
  const ExcludePatterns* exclude = nullptr;  // entries left out at every level, counted nowhere
  bool one_file_system = false;  // a subfolder on another file system keeps its line, figures 0, unentered
  // Given: a folder beneath a subfolder that cannot be read (or an entry that
  // cannot be measured) counts nothing and is noted here; the walk goes on.
  std::vector<rp::Failure>* skipped = nullptr;
  // A folder below a target folder, listed as one: its links are file lines
  // (beneath nothing is followed), and its path from the target folder, ending
  // in '/', leads the paths that patterns holding a '/' are matched against.
  bool below_target = false;
  std::string path_from_target;
  // Given: the blocks of the folders below, made by this same walk.
  BlocksBelow* below = nullptr;
};

// Lists the folder `path` (a link to a folder is followed) with the work
// spread over `pool`. Entries of the folder itself: every name that is not
// hidden, a folder (links followed) as a subfolder, anything else as a file,
// ascending by case-folded name, ties by bytes. Beneath a subfolder nothing is
// followed and hidden entries count. The result is the same for any pool
// size; of several failures the one first in name order is returned. After a
// cancel the result is empty and meaningless. /proc, /sys and /dev are never
// entered beneath a target folder that is not in them: their lines stay,
// with figures 0.
rp::Failure ListFolder(const std::string& path, const WalkOptions& options, WorkPool& pool, WalkCounters& counters,
                       FolderListing& out, const std::function<void()>& tick = {}, WalkDisk& disk = SystemDisk());

// The same for the folder `name` of the open folder `at` (no path length
// limit), `path` naming it in failures.
rp::Failure ListFolderAt(int at, const std::string& name, const std::string& path, const WalkOptions& options,
                         WorkPool& pool, WalkCounters& counters, FolderListing& out,
                         const std::function<void()>& tick = {}, WalkDisk& disk = SystemDisk());

}  // namespace pelmak
