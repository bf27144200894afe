// The walk of one target folder, step by step: its entries read and
// classified, tallied, archives counted, sorted, its subfolders walked.
#include "pelmak/engine/folder_walk.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "common/text.h"
#include "common/unique_fd.h"
#include "pelmak/engine/archive_count.h"
#include "pelmak/engine/blocks_below.h"
#include "pelmak/engine/entry_reader.h"

namespace pelmak {
namespace {

using walk::Item;
using walk::kItemBlock;
using walk::ListingData;

constexpr size_t kStatChunk = 256;  // entries of a target folder per task, at the least
// Asked for in each read of a target folder: the first chunks reach the
// workers while the folder is still being read.
constexpr size_t kTargetReadSize = 16 * 1024;
// What counting an archive costs beside reading its bytes, in bytes, and the
// work that pays for one more task to share a range's archives.
constexpr int64_t kArchiveCallsBytes = 8 * 1024;
constexpr int64_t kArchiveTaskBytes = 64 * 1024;

// The archives of one classified range, largest first, each counted by the
// next of the range's tasks that is free.
struct ArchiveQueue {
  struct Archive {
    Item* item;
    int64_t* count;
    ArchiveKind kind;
  };
  std::vector<Archive> archives;
  std::atomic<size_t> next{0};
};

// One target folder's walk; each step runs on the pool and waits for it.
class TargetWalk {
 public:
  TargetWalk(int at, const std::string& name, const std::string& path, const WalkOptions& options, WorkPool& pool,
             WalkCounters& counters, const std::function<void()>& tick, WalkDisk& disk)
      : at_(at), name_(name), path_(path), options_(options), pool_(pool), counters_(counters), tick_(tick),
        disk_(disk) {}

  bool Cancelled() const { return options_.cancel && options_.cancel->load(std::memory_order_relaxed); }
  rp::Failure ReadTarget();
  rp::Failure Tally();
  rp::Failure Sort();
  rp::Failure WalkSubfolders();
  std::unique_ptr<ListingData> TakeData() { return std::move(data_); }

 private:
  size_t BlockEnd(size_t b) const { return std::min(total_, (b + 1) * kItemBlock); }
  void ClassifyRange(Item* first, int64_t* counts, size_t n, int fd);
  void CountArchives(Item* first, int64_t* counts, size_t n, int fd);
  void CountQueued(ArchiveQueue& queue, int fd);

  const int at_;
  const std::string& name_;  // opened relative to at_
  const std::string& path_;
  const WalkOptions& options_;
  WorkPool& pool_;
  WalkCounters& counters_;
  const std::function<void()>& tick_;
  WalkDisk& disk_;
  std::unique_ptr<ListingData> data_ = std::make_unique<ListingData>();
  std::shared_ptr<rp::UniqueFd> target_;
  WalkBounds bounds_;
  size_t total_ = 0;  // entries read, hidden ones left out
  std::vector<size_t> block_folders_, block_files_;
  size_t subfolders_ = 0, files_ = 0;
};

// The entries are classified by the workers while this thread reads on: one
// huge folder is read serially, and the stat calls run beside it.
rp::Failure TargetWalk::ReadTarget() {
  if (name_.empty() || rp::HoldsNul(name_)) return EnterFailure(ENOENT, path_);
  const int fd = disk_.OpenFolder(at_, name_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return EnterFailure(errno, path_);
  target_ = std::make_shared<rp::UniqueFd>(fd);
  bounds_ = BoundsOf(path_, fd, options_.exclude, options_.one_file_system, disk_);
  bounds_.path_from_target = options_.path_from_target;
  if (options_.dates) data_->dates = std::make_unique<LocalDays>();
  ListingData& d = *data_;
  size_t chunk_begin = 0;
  uint64_t seen = 0;
  bool full = false;
  auto submit_chunk = [&] {
    const size_t n = total_ - chunk_begin;
    if (n == 0) return;
    Item* first = &d.items[chunk_begin / kItemBlock][chunk_begin % kItemBlock];
    int64_t* counts = options_.archive_counts ? &d.counts[chunk_begin / kItemBlock][chunk_begin % kItemBlock] : nullptr;
    d.stores.push_back(std::make_unique<std::string>());
    std::string* store = d.stores.back().get();
    pool_.Submit([this, first, counts, n, store, fd] {
      if (Cancelled()) return;
      std::vector<std::pair<Item*, size_t>> pending;
      const walk::ItemNames view = data_->Names();
      for (size_t i = 0; i < n; ++i) walk::DecodeName(first[i], view.Name(first[i]), *store, pending);
      for (const auto& [item, at] : pending) item->decoded = store->data() + at;
      ClassifyRange(first, counts, n, fd);
    });
    counters_.entries.fetch_add(n, std::memory_order_relaxed);
    chunk_begin = total_;
  };
  const int read_error = ReadEntries(disk_, fd, [&](const char* name, unsigned char) {
    ++seen;
    if (name[0] == '.' || full) return;  // hidden
    if (bounds_.exclude && bounds_.Excludes(name, bounds_.HasPathPatterns() ? bounds_.path_from_target + name : name))
      return;
    const size_t len = std::strlen(name);
    const uint32_t offset = total_ < UINT32_MAX ? d.names.Add(name, len) : UINT32_MAX;
    if (offset == UINT32_MAX) {
      full = true;
      return;
    }
    if (total_ % kItemBlock == 0) {
      submit_chunk();
      d.items.emplace_back(new Item[kItemBlock]);
      if (options_.archive_counts) d.counts.emplace_back(new int64_t[kItemBlock]);
    }
    Item& item = d.items.back()[total_ % kItemBlock];
    item.name = offset;
    item.name_len = static_cast<uint8_t>(std::min<size_t>(len, 255));
    ++total_;
    // Tasks grow with the folder: small ones keep a folder of thousands on
    // every worker, big ones spare a folder of millions most of the hand-overs.
    if (total_ - chunk_begin >= std::clamp(total_ / 32, kStatChunk, kItemBlock)) submit_chunk();
  }, kTargetReadSize);
  submit_chunk();
  if (read_error != 0 || full) {
    pool_.Wait();
    // A target folder removed after it was opened is missing as one never there.
    return full ? rp::MakeFailure(ENOMEM, path_) : EnterFailure(read_error, path_);
  }
  counters_.folders.fetch_add(1, std::memory_order_relaxed);
  counters_.entries.fetch_add(seen - total_, std::memory_order_relaxed);
  pool_.Wait(tick_);
  return {};
}

// While the calls wait, the back half of what is left goes to another task,
// and so on down to single entries: as many calls in flight as workers.
// The archives among the entries are counted right after, beside the rest of
// the walk.
void TargetWalk::ClassifyRange(Item* first, int64_t* counts, size_t n, int fd) {
  for (size_t i = 0; i < n; ++i) {
    if (n - i > 1 && pool_.CallsWait()) {
      const size_t half = (n - i) / 2;
      n -= half;
      pool_.Submit([this, rest = first + n, counts = counts ? counts + n : nullptr, half, fd] {
        if (!Cancelled()) ClassifyRange(rest, counts, half, fd);
      });
    }
    const WorkPool::Call call(pool_);
    walk::Classify(disk_, bounds_, !options_.below_target, fd, first[i], data_->names.At(first[i].name));
  }
  if (counts && !Cancelled()) CountArchives(first, counts, n, fd);
}

// One archive can cost as much as thousands of statx calls, so a range's
// archives are shared by as many tasks as their bytes pay for, the largest
// taken first.
void TargetWalk::CountArchives(Item* first, int64_t* counts, size_t n, int fd) {
  const walk::ItemNames names = data_->Names();
  std::shared_ptr<ArchiveQueue> queue;
  int64_t work = 0;
  for (size_t i = 0; i < n; ++i) {
    Item& item = first[i];
    if (item.state != walk::kFile) continue;
    const ArchiveKind kind = ArchiveKindOf(names.Text(item));
    if (kind == ArchiveKind::None) continue;
    if (!queue) queue = std::make_shared<ArchiveQueue>();
    queue->archives.push_back({&item, counts + i, kind});
    work += kArchiveCallsBytes + std::max<int64_t>(item.size, 0);
  }
  if (!queue) return;
  std::vector<ArchiveQueue::Archive>& archives = queue->archives;
  std::stable_sort(archives.begin(), archives.end(),
                   [](const ArchiveQueue::Archive& a, const ArchiveQueue::Archive& b) {
                     return a.item->size > b.item->size;
                   });
  const size_t helpers = std::min<size_t>({archives.size() - 1, pool_.Workers() - 1,
                                           static_cast<size_t>(work / kArchiveTaskBytes)});
  std::vector<WorkPool::Task> tasks(helpers, [this, queue, fd] { CountQueued(*queue, fd); });
  pool_.SubmitAll(tasks);
  CountQueued(*queue, fd);
}

void TargetWalk::CountQueued(ArchiveQueue& queue, int fd) {
  const walk::ItemNames names = data_->Names();
  for (size_t i; (i = queue.next.fetch_add(1, std::memory_order_relaxed)) < queue.archives.size();) {
    if (Cancelled()) return;
    const ArchiveQueue::Archive& a = queue.archives[i];
    Item& item = *a.item;
    const ArchiveResult archive = (item.flags & walk::kRegular)
                                      ? RegularArchiveResult(fd, data_->names.At(item.name), a.kind)
                                      : ArchiveResultOf(fd, std::string(names.Name(item)), names.Text(item));
    item.archive_kind = static_cast<uint8_t>(archive.kind);
    if (archive.counted) {
      item.flags |= walk::kCounted;
      *a.count = archive.count;
    }
  }
}

// Subfolders and files counted block by block on the pool; the failed entry
// first in name order fails the folder.
rp::Failure TargetWalk::Tally() {
  const ListingData& d = *data_;
  const walk::ItemNames names = d.Names();
  const size_t blocks = d.items.size();
  block_folders_.assign(blocks, 0);
  block_files_.assign(blocks, 0);
  std::vector<const Item*> block_failed(blocks, nullptr);
  for (size_t b = 0; b < blocks; ++b) {
    pool_.Submit([&, b] {
      for (size_t i = b * kItemBlock; i < BlockEnd(b); ++i) {
        const Item& item = d.At(static_cast<uint32_t>(i));
        if (item.state == walk::kFolder) {
          ++block_folders_[b];
        } else if (item.state == walk::kFile) {
          ++block_files_[b];
        } else if (item.state == walk::kFailed && (!block_failed[b] || names.Less(item, *block_failed[b]))) {
          block_failed[b] = &item;
        }
      }
    });
  }
  pool_.Wait();
  const Item* failed = nullptr;
  for (size_t b = 0; b < blocks; ++b) {
    if (block_failed[b] && (!failed || names.Less(*block_failed[b], *failed))) failed = block_failed[b];
    subfolders_ += block_folders_[b];
    files_ += block_files_[b];
  }
  if (failed)
    return rp::MakeFailure(static_cast<int>(failed->time), JoinPath({path_, std::string(names.Name(*failed))}));
  return {};
}

// Keys made block by block, subfolders first, then files; each part sorted.
rp::Failure TargetWalk::Sort() {
  ListingData& d = *data_;
  const walk::ItemNames names = d.Names();
  EntryOrder order(subfolders_ + files_);
  SortKey* const keys = order.keys();
  for (size_t b = 0, next_folder = 0, next_file = subfolders_; b < d.items.size(); ++b) {
    pool_.Submit([&, b, next_folder, next_file]() mutable {
      for (size_t i = b * kItemBlock; i < BlockEnd(b); ++i) {
        const Item& item = d.At(static_cast<uint32_t>(i));
        if (item.state == walk::kFolder) {
          keys[next_folder++] = MakeSortKey(names.Key(item), static_cast<uint32_t>(i));
        } else if (item.state == walk::kFile) {
          keys[next_file++] = MakeSortKey(names.Key(item), static_cast<uint32_t>(i));
        }
      }
    });
    next_folder += block_folders_[b];
    next_file += block_files_[b];
  }
  pool_.Wait();
  auto less = [&d, &names](const SortKey& a, const SortKey& b) {
    if (a.p0 != b.p0) return a.p0 < b.p0;
    if (a.p1 != b.p1) return a.p1 < b.p1;
    return names.Less(d.At(a.index), d.At(b.index));
  };
  const size_t subfolders = subfolders_, files = files_;
  WorkPool& pool = pool_;
  pool_.Submit([keys, subfolders, &pool, &less] { ParallelSort(keys, keys + subfolders, pool, less); });
  pool_.Submit([keys, subfolders, files, &pool, &less] {
    ParallelSort(keys + subfolders, keys + subfolders + files, pool, less);
  });
  pool_.Wait();
  order.KeepIndices();
  d.order = std::move(order);
  return {};
}

rp::Failure TargetWalk::WalkSubfolders() {
  ListingData& d = *data_;
  const walk::ItemNames names = d.Names();
  SubfolderWalk walk(subfolders_, pool_, counters_, options_.cancel, disk_, bounds_, options_.skipped != nullptr);
  if (options_.below) walk.ListBelow(*options_.below);
  auto target_node = std::make_shared<const PathNode>(PathNode{nullptr, path_});
  std::vector<WorkPool::Task> tasks;
  for (size_t i = 0; i < subfolders_; ++i) {
    const Item& item = d.At(d.order[i]);
    const bool entered = !(item.flags & walk::kNotEntered);
    BelowFolder* record =
        options_.below ? options_.below->Add(nullptr, names.Name(item), names.Text(item), item.time, entered) : nullptr;
    if (!entered) continue;
    auto node = std::make_shared<const PathNode>(PathNode{target_node, std::string(names.Name(item)), record, true});
    tasks.push_back(walk.Root(target_, std::move(node), static_cast<uint32_t>(i)));
  }
  target_.reset();
  pool_.SubmitAll(tasks);
  pool_.Wait(tick_);
  if (auto failure = walk.FirstFailure()) return *failure;
  if (options_.skipped) options_.skipped->insert(options_.skipped->end(), walk.Skipped().begin(), walk.Skipped().end());
  // A subfolder that vanished before its walk is gone from the list.
  size_t kept = 0;
  for (size_t i = 0; i < subfolders_; ++i) {
    if (walk.Vanished(i)) continue;
    d.order[kept++] = d.order[i];
    d.file_counts.push_back(walk.Files(i));
    d.total_sizes.push_back(walk.Size(i));
  }
  d.order.Erase(kept, subfolders_);
  d.subfolders = kept;
  return {};
}

}  // namespace

rp::Failure ListFolder(const std::string& path, const WalkOptions& options, WorkPool& pool, WalkCounters& counters,
                       FolderListing& out, const std::function<void()>& tick, WalkDisk& disk) {
  return ListFolderAt(AT_FDCWD, path, path, options, pool, counters, out, tick, disk);
}

rp::Failure ListFolderAt(int at, const std::string& name, const std::string& path, const WalkOptions& options,
                         WorkPool& pool, WalkCounters& counters, FolderListing& out, const std::function<void()>& tick,
                         WalkDisk& disk) {
  out = FolderListing();
  TargetWalk walk(at, name, path, options, pool, counters, tick, disk);
  const WorkPool::WaitOnExit settle{pool};  // before `walk` goes
  for (const auto step : {&TargetWalk::ReadTarget, &TargetWalk::Tally, &TargetWalk::Sort, &TargetWalk::WalkSubfolders}) {
    if (rp::Failure f = (walk.*step)()) return f;
    if (walk.Cancelled()) return {};
  }
  out = FolderListing(walk.TakeData());
  return {};
}

}  // namespace pelmak
