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

// One target folder's listing: its entries in list order, as the layout asks
// for them. The names and texts stay in the buffers the walk filled, which
// move with the listing; it is never copied.
class FolderListing final : public FolderEntries {
 public:
  FolderListing();
  ~FolderListing() override;
  FolderListing(FolderListing&&) noexcept;
  FolderListing& operator=(FolderListing&&) noexcept;
  FolderListing(const FolderListing&) = delete;
  FolderListing& operator=(const FolderListing&) = delete;

  size_t SubfolderCount() const override;
  size_t FileCount() const override;
  SubfolderEntry Subfolder(size_t i) const override;
  FileEntry File(size_t i) const override;

  struct Data;

 private:
  friend rp::Failure ListFolder(const std::string&, const WalkOptions&, WorkPool&, WalkCounters&, FolderListing&,
                                const std::function<void()>&);
  std::unique_ptr<Data> data_;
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
