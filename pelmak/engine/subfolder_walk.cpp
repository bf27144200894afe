// The subfolder walk on the system calls themselves: getdents64 on bytes and
// statx relative to open folders (no path length limit, no chdir), an
// explicit task stack instead of recursion, figures summed per subfolder.
#include "pelmak/engine/subfolder_walk.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <tuple>

#include "pelmak/engine/archive_count.h"
#include "pelmak/engine/blocks_below.h"
#include "pelmak/engine/entry_order.h"
#include "pelmak/engine/entry_reader.h"
#include "pelmak/engine/folder_listing.h"

namespace pelmak {
namespace {

constexpr size_t kInlineStats = 1024;  // sizes read by the task that reads the folder
constexpr size_t kStatBatch = 1024;    // sizes per task beyond those
// While calls wait, every size is its own task: as many in flight as workers.
constexpr size_t kWaitingStatBatch = 1;
// Entries of a folder with a block a task measures while calls wait: a few,
// as each is held with its name and figures until the folder is placed.
constexpr size_t kWaitingListedChunk = 16;

// The entry's type and size, no link followed; on FUSE from the attributes
// its lookup just brought instead of asking the server a second time.
int StatSize(WalkDisk& disk, WorkPool& pool, const WalkBounds& bounds, int at, const char* name, struct statx& sx) {
  const WorkPool::Call call(pool);
  return StatxEntry(disk, bounds, at, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_SIZE, sx);
}

void AddSize(std::atomic<int64_t>& total, int64_t size) {
  int64_t now = total.load(std::memory_order_relaxed);
  while (!total.compare_exchange_weak(now, AddSizes(now, size), std::memory_order_relaxed)) {
  }
}

std::vector<std::string> Components(const PathNode* node) {
  std::vector<std::string> parts;
  for (; node; node = node->parent.get()) parts.push_back(node->name);
  std::reverse(parts.begin(), parts.end());
  return parts;
}

}  // namespace

std::string JoinPath(const std::vector<std::string>& parts) {
  std::string path;
  for (const std::string& p : parts) {
    if (!path.empty() && path.back() != '/') path.push_back('/');
    path.append(p);
  }
  return path;
}

rp::Failure EnterFailure(int error, const std::string& path) {
  if (error == ENOENT || error == ENOTDIR) return {rp::FailureKind::PathNotFound, std::strerror(error), path};
  return rp::MakeFailure(error, path);
}

SubfolderWalk::SubfolderWalk(size_t roots, WorkPool& pool, WalkCounters& counters, const std::atomic<bool>* cancel,
                             WalkDisk& disk, const WalkBounds& bounds, bool skip)
    : sizes_(roots), files_(roots), vanished_(roots, 0), pool_(pool), counters_(counters), cancel_(cancel),
      disk_(disk), bounds_(bounds), skip_(skip) {}

WorkPool::Task SubfolderWalk::Root(std::shared_ptr<rp::UniqueFd> target, std::shared_ptr<const PathNode> node,
                                   uint32_t root) {
  return [this, target = std::move(target), node = std::move(node), root]() mutable {
    BelowFolder* folder = node->record;
    if (folder && folder->listed) {
      // A link to a folder has its line, followed, but no block.
      struct stat st;
      if (disk_.StatEntry(target->get(), node->name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) folder->listed = false;
    }
    if (folder && folder->listed) {
      VisitListed(std::move(target), node, root, true);
    } else {
      Visit(std::move(target), node, root, true);
    }
  };
}

std::string SubfolderWalk::PatternPath(const PathNode* node) const {
  // The path from the target folder, for patterns that hold a '/'.
  std::string path;
  if (bounds_.HasPathPatterns()) {
    const std::vector<std::string> parts = Components(node);
    path = bounds_.path_from_target + JoinPath({parts.begin() + 1, parts.end()});
    if (!path.empty()) path.push_back('/');
  }
  return path;
}

void SubfolderWalk::NotOpened(const PathNode* node, uint32_t root, bool top, int error) {
  // A folder that vanished since it was read is simply gone, at the top as
  // beneath, and so is one that became a file (or, beneath, a link in
  // its place): only a missing target folder fails the run.
  if (error == ENOENT || error == ENOTDIR || (!top && error == ELOOP)) {
    Vanished(node, root, top);
  } else {
    Fail(root, node, nullptr, error);
    if (node->record && node->own) node->record->listed = false;  // left out: no block
  }
}

void SubfolderWalk::Vanished(const PathNode* node, uint32_t root, bool top) {
  if (top) vanished_[root] = 1;
  if (node->record && node->own) node->record->gone.store(true, std::memory_order_relaxed);
}

std::optional<rp::Failure> SubfolderWalk::FirstFailure() const {
  if (!first_) return std::nullopt;
  // Not the registered-folder failure: the message names the folder beneath.
  rp::Failure f = rp::MakeFailure(first_->error, JoinPath(first_->components));
  if (f.kind == rp::FailureKind::PathNotFound || f.kind == rp::FailureKind::FileNotFound) f.kind = rp::FailureKind::Other;
  return f;
}

bool SubfolderWalk::Skipped(uint32_t root) const {
  if (cancel_ && cancel_->load(std::memory_order_relaxed)) return true;
  // What comes after a known failure in name order cannot change the result.
  return root > first_root_.load(std::memory_order_relaxed);
}

void SubfolderWalk::Visit(std::shared_ptr<rp::UniqueFd> parent, const std::shared_ptr<const PathNode>& node,
                          uint32_t root, bool top) {
  if (Skipped(root)) return;
  // The subfolder itself may be a link (it was listed after following);
  // beneath it nothing is followed.
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (top ? 0 : O_NOFOLLOW);
  int fd;
  {
    const WorkPool::Call call(pool_);
    fd = disk_.OpenFolder(parent->get(), node->name.c_str(), flags);
  }
  parent.reset();
  if (fd < 0) {
    NotOpened(node.get(), root, top, errno);
    return;
  }
  auto self = std::make_shared<rp::UniqueFd>(fd);
  if (!top && bounds_.Checks(node->name.c_str())) {
    struct stat st;
    if (disk_.StatFolder(fd, &st) == 0 && bounds_.Stops(st.st_dev, st.st_ino)) return;
  }
  std::string path = PatternPath(node.get());
  const size_t path_length = path.size();
  int64_t size = 0, files = 0;
  uint64_t seen = 0;
  std::vector<WorkPool::Task> children;
  std::vector<char> batch;  // NUL-terminated names
  size_t batched = 0;
  std::vector<char> unknown;  // names of entries of unknown type, measured by tasks of their own
  size_t unknowns = 0;
  // Calls that wait are made by many workers at once: subfolders go out as
  // soon as they are seen (the calls may start to wait while a big folder is
  // read), sizes one a task.
  const bool waiting = pool_.CallsWait();
  const size_t inline_stats = waiting ? 0 : kInlineStats;
  const size_t stat_batch = waiting ? kWaitingStatBatch : kStatBatch;
  const int error = ReadEntries(disk_, fd, [&](const char* name, unsigned char type) {
    ++seen;
    if (bounds_.exclude) {
      if (bounds_.HasPathPatterns()) path.replace(path_length, std::string::npos, name);
      if (bounds_.Excludes(name, path)) return;
    }
    struct statx sx;
    bool have_stat = false;
    if (type == DT_UNKNOWN && !node->record && pool_.CallsWait()) {
      // Where the folder gives no types, each entry's is a call of its own:
      // made by other workers, so that the next subfolder is not held up by
      // the one before it.
      unknown.insert(unknown.end(), name, name + std::strlen(name) + 1);
      if (++unknowns == kWaitingStatBatch) {
        pool_.Submit(UnknownTypes(self, node, root, top, std::move(unknown)));
        unknown = {};
        unknowns = 0;
      }
      return;
    }
    if (type == DT_UNKNOWN) {
      if (StatSize(disk_, pool_, bounds_, fd, name, sx) != 0) {
        if (errno != ENOENT) Fail(root, node.get(), name, errno);
        return;
      }
      have_stat = true;
      type = S_ISDIR(sx.stx_mode) ? DT_DIR : DT_REG;
    }
    if (type == DT_DIR) {
      auto child = std::make_shared<const PathNode>(PathNode{node, name, node->record, false});
      children.push_back([this, self, child, root]() mutable { Visit(std::move(self), child, root, false); });
      if (pool_.CallsWait()) pool_.SubmitAll(children);
      return;
    }
    ++files;
    if (!have_stat && static_cast<size_t>(files) > inline_stats) {
      // A large folder: the rest of its sizes go out in batches, so that one
      // huge folder keeps every worker busy like many small ones.
      batch.insert(batch.end(), name, name + std::strlen(name) + 1);
      if (++batched == stat_batch) {
        pool_.Submit(SizeBatch(self, node, root, std::move(batch)));
        batch = {};
        batched = 0;
      }
      return;
    }
    if (!have_stat && StatSize(disk_, pool_, bounds_, fd, name, sx) != 0) {
      if (errno != ENOENT) Fail(root, node.get(), name, errno);
      return;
    }
    size = AddSizes(size, static_cast<int64_t>(sx.stx_size));
  });
  if (error == ENOENT) {
    Vanished(node.get(), root, top);
    return;
  }
  if (!batch.empty()) pool_.Submit(SizeBatch(self, node, root, std::move(batch)));
  if (!unknown.empty()) pool_.Submit(UnknownTypes(self, node, root, top, std::move(unknown)));
  if (error != 0) Fail(root, node.get(), nullptr, error);
  AddSize(sizes_[root], size);
  if (node->record) {
    if (node->own) node->record->files = files;
    AddSize(node->record->size, size);
  }
  if (top) files_[root].fetch_add(files, std::memory_order_relaxed);  // read after the pool's wait
  counters_.folders.fetch_add(1, std::memory_order_relaxed);
  counters_.entries.fetch_add(seen, std::memory_order_relaxed);
  self.reset();
  pool_.SubmitAll(children);
}

// Entries of the folder `dir` whose type it did not give: a folder is walked
// as one the folder's reading found, anything else counts with its size.
WorkPool::Task SubfolderWalk::UnknownTypes(std::shared_ptr<rp::UniqueFd> dir, std::shared_ptr<const PathNode> node,
                                           uint32_t root, bool top, std::vector<char> names) {
  return [this, dir = std::move(dir), node = std::move(node), root, top, names = std::move(names)] {
    if (Skipped(root)) return;
    int64_t size = 0, files = 0;
    for (const char* p = names.data(); p < names.data() + names.size(); p += std::strlen(p) + 1) {
      struct statx sx;
      if (StatSize(disk_, pool_, bounds_, dir->get(), p, sx) != 0) {
        if (errno != ENOENT) Fail(root, node.get(), p, errno);
        continue;
      }
      if (S_ISDIR(sx.stx_mode)) {
        auto child = std::make_shared<const PathNode>(PathNode{node, p, node->record, false});
        pool_.Submit([this, dir, child, root]() mutable { Visit(std::move(dir), child, root, false); });
        continue;
      }
      ++files;
      size = AddSizes(size, static_cast<int64_t>(sx.stx_size));
    }
    AddSize(sizes_[root], size);
    if (top) files_[root].fetch_add(files, std::memory_order_relaxed);
  };
}

WorkPool::Task SubfolderWalk::SizeBatch(std::shared_ptr<rp::UniqueFd> dir, std::shared_ptr<const PathNode> node,
                                        uint32_t root, std::vector<char> names) {
  return [this, dir = std::move(dir), node = std::move(node), root, names = std::move(names)] {
    if (Skipped(root)) return;
    int64_t size = 0;
    for (const char* p = names.data(); p < names.data() + names.size(); p += std::strlen(p) + 1) {
      struct statx sx;
      if (StatSize(disk_, pool_, bounds_, dir->get(), p, sx) != 0) {
        if (errno != ENOENT) Fail(root, node.get(), p, errno);
        continue;
      }
      size = AddSizes(size, static_cast<int64_t>(sx.stx_size));
    }
    AddSize(sizes_[root], size);
    if (node->record) AddSize(node->record->size, size);
  };
}

void SubfolderWalk::Fail(uint32_t root, const PathNode* node, const char* name, int error) {
  Fault fault{root, Components(node), error};
  if (name) fault.components.emplace_back(name);
  std::lock_guard lock(mutex_);
  if (skip_) {
    skipped_.push_back(rp::MakeFailure(error, JoinPath(fault.components)));
    return;
  }
  if (first_ && std::tie(first_->root, first_->components) <= std::tie(fault.root, fault.components)) return;
  first_ = std::move(fault);
  first_root_.store(root, std::memory_order_relaxed);
}

// Entries of a folder with a block, measured by one task, which also sums
// their figures and puts its file lines in order.
struct SubfolderWalk::ListingChunk {
  std::string names;  // NUL-terminated; an item's `name` is its offset here
  std::vector<walk::Item> items;
  std::vector<unsigned char> types;  // as the folder gave them
  std::string store;                 // texts and keys that differ from the names
  uint32_t first = 0;                // the index of its first entry in the folder
  int64_t files = 0, size = 0;
  std::vector<SortKey> lines;     // its file lines, in list order
  std::vector<uint32_t> folders;  // its folders, by place

  std::string_view Name(const walk::Item& item) const {
    const char* name = names.data() + item.name;
    return {name, item.name_len < 255 ? item.name_len : std::strlen(name)};
  }
  std::string_view Name(uint32_t place) const { return Name(items[place]); }
};

// A folder with a block, while its entries are measured: they are held in
// chunks until its lines are formatted.
struct SubfolderWalk::Listing {
  std::shared_ptr<rp::UniqueFd> self;
  std::shared_ptr<const PathNode> node;
  uint32_t root = 0;
  bool top = false;
  size_t chunk_size = 0;  // every chunk's but the last
  std::vector<std::unique_ptr<ListingChunk>> chunks;
  uint64_t seen = 0;
  // The read, then each chunk measured; then each archive counted.
  std::atomic<size_t> pending{1};
  size_t lines = 0;                                           // its file lines
  std::vector<std::pair<uint32_t, BelowFolder*>> subfolders;  // by index
  std::vector<uint32_t> archives;                             // ascending
  std::vector<int64_t> counts;                                // of `archives`

  walk::Item& At(uint32_t i) { return chunks[i / chunk_size]->items[i % chunk_size]; }
  std::string_view Name(uint32_t i) const {
    return chunks[i / chunk_size]->Name(static_cast<uint32_t>(i % chunk_size));
  }
  bool Less(uint32_t a, uint32_t b) { return walk::ItemLess(At(a), Name(a), At(b), Name(b)); }
  bool Less(const SortKey& a, const SortKey& b) {
    if (a.p0 != b.p0) return a.p0 < b.p0;
    if (a.p1 != b.p1) return a.p1 < b.p1;
    return Less(a.index, b.index);
  }
};

namespace {

constexpr size_t kPieceLines = 8192;  // file lines a task formats

bool KeyLess(const SortKey& a, const SortKey& b) {
  if (a.p0 != b.p0) return a.p0 < b.p0;
  return a.p1 < b.p1;
}

// A listed folder's file lines, in list order.
class ListedFiles final : public FolderEntries {
 public:
  ListedFiles(SubfolderWalk::Listing& listing, const std::vector<uint32_t>& order, const LocalDays* dates)
      : l_(listing), order_(order), dates_(dates) {}
  size_t SubfolderCount() const override { return 0; }
  size_t FileCount() const override { return order_.size(); }
  SubfolderEntry Subfolder(size_t) const override { return {}; }
  FileEntry File(size_t i) const override {
    const uint32_t index = order_[i];
    const walk::Item& item = l_.At(index);
    FileEntry e;
    e.name = walk::ItemText(item, l_.Name(index));
    e.size = item.size;
    if (dates_) e.modified = dates_->At(item.time);
    e.archive.kind = static_cast<ArchiveKind>(item.archive_kind);
    if (item.flags & walk::kCounted) {
      e.archive.counted = true;
      const auto at = std::lower_bound(l_.archives.begin(), l_.archives.end(), index);
      e.archive.count = l_.counts[static_cast<size_t>(at - l_.archives.begin())];
    }
    return e;
  }

 private:
  SubfolderWalk::Listing& l_;
  const std::vector<uint32_t>& order_;
  const LocalDays* dates_;
};

}  // namespace

void SubfolderWalk::VisitListed(std::shared_ptr<rp::UniqueFd> parent, const std::shared_ptr<const PathNode>& node,
                                uint32_t root, bool top) {
  if (Skipped(root)) return;
  int fd;
  {
    const WorkPool::Call call(pool_);
    fd = disk_.OpenFolder(parent->get(), node->name.c_str(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC | (top ? 0 : O_NOFOLLOW));
  }
  parent.reset();
  if (fd < 0) {
    NotOpened(node.get(), root, top, errno);
    return;
  }
  auto l = std::make_shared<Listing>();
  l->self = std::make_shared<rp::UniqueFd>(fd);
  l->node = node;
  l->root = root;
  l->top = top;
  // As the sizes of a folder without a block: the first chunk measured
  // while the folder is read, the rest by other workers, a few entries a
  // task while the calls wait.
  const bool waiting = pool_.CallsWait();
  l->chunk_size = waiting ? kWaitingListedChunk : kInlineStats;
  std::string path = PatternPath(node.get());
  const size_t path_length = path.size();
  ListingChunk* chunk = nullptr;
  auto measure = [&] {
    if (l->chunks.size() == 1 && !waiting) {
      StatChunk(*l, *chunk);
      return;
    }
    l->pending.fetch_add(1, std::memory_order_relaxed);
    pool_.Submit([this, l, chunk] {
      StatChunk(*l, *chunk);
      Release(l);
    });
  };
  const int error = ReadEntries(disk_, fd, [&](const char* name, unsigned char type) {
    ++l->seen;
    if (bounds_.exclude) {
      if (bounds_.HasPathPatterns()) path.replace(path_length, std::string::npos, name);
      if (bounds_.Excludes(name, path)) return;
    }
    if (chunk && chunk->items.size() == l->chunk_size) measure();
    if (!chunk || chunk->items.size() == l->chunk_size) {
      chunk = l->chunks.emplace_back(std::make_unique<ListingChunk>()).get();
      chunk->first = static_cast<uint32_t>((l->chunks.size() - 1) * l->chunk_size);
      chunk->items.reserve(l->chunk_size);
      chunk->types.reserve(l->chunk_size);
    }
    const size_t len = std::strlen(name);
    walk::Item& item = chunk->items.emplace_back();
    item.name = static_cast<uint32_t>(chunk->names.size());
    item.name_len = static_cast<uint8_t>(std::min<size_t>(len, 255));
    chunk->names.append(name, len + 1);
    chunk->types.push_back(type);
  });
  if (error == ENOENT) {
    Vanished(node.get(), root, top);
    return;
  }
  if (error != 0) {
    Fail(root, node.get(), nullptr, error);
    node->record->listed = false;  // what was read counts, but the folder gets no block
  }
  if (chunk) measure();
  Release(l);
}

void SubfolderWalk::StatChunk(Listing& l, ListingChunk& chunk) {
  if (Skipped(l.root)) return;
  std::vector<std::pair<walk::Item*, size_t>> decoded;
  for (walk::Item& item : chunk.items) {
    const char* name = chunk.names.data() + item.name;
    {
      const WorkPool::Call call(pool_);
      walk::Classify(disk_, bounds_, false, l.self->get(), item, name);
    }
    if (name[0] != '.' && (item.state == walk::kFile || item.state == walk::kFolder))
      walk::DecodeName(item, chunk.Name(item), chunk.store, decoded);
  }
  for (const auto& [item, at] : decoded) item->decoded = chunk.store.data() + at;
  for (uint32_t i = 0; i < chunk.items.size(); ++i) {
    const walk::Item& item = chunk.items[i];
    const char* name = chunk.names.data() + item.name;
    switch (item.state) {
      case walk::kFailed:
        Fail(l.root, l.node.get(), name, static_cast<int>(item.time));
        [[fallthrough]];
      case walk::kVanished:
        // Counted as the walk of a folder without a block counts it: a file
        // whose type the folder gave, whatever its size.
        if (chunk.types[i] != DT_DIR && chunk.types[i] != DT_UNKNOWN) ++chunk.files;
        break;
      case walk::kFile:
        ++chunk.files;
        chunk.size = AddSizes(chunk.size, item.size);
        if (name[0] != '.') chunk.lines.push_back(MakeSortKey(walk::ItemKey(item, chunk.Name(item)), i));
        break;
      case walk::kFolder:
        chunk.folders.push_back(i);
        break;
      default:
        break;
    }
  }
  std::sort(chunk.lines.begin(), chunk.lines.end(), [&chunk](const SortKey& a, const SortKey& b) {
    if (a.p0 != b.p0 || a.p1 != b.p1) return KeyLess(a, b);
    return walk::ItemLess(chunk.items[a.index], chunk.Name(a.index), chunk.items[b.index], chunk.Name(b.index));
  });
  for (SortKey& key : chunk.lines) key.index += chunk.first;
}

void SubfolderWalk::Release(const std::shared_ptr<Listing>& l) {
  if (l->pending.fetch_sub(1, std::memory_order_acq_rel) == 1) Place(l);
}

// Once every entry is measured: the figures, the records of the subfolders
// and their walks, the file lines in one order, the archives counted.
void SubfolderWalk::Place(const std::shared_ptr<Listing>& l) {
  BelowFolder* const folder = l->node->record;
  if (Skipped(l->root) || folder->gone.load(std::memory_order_relaxed)) return;
  const bool listed = folder->listed;
  const std::shared_ptr<rp::UniqueFd>& self = l->self;
  int64_t size = 0, files = 0;
  size_t lines = 0;
  std::vector<WorkPool::Task> children;
  for (const auto& chunk : l->chunks) {
    files += chunk->files;
    size = AddSizes(size, chunk->size);
    lines += chunk->lines.size();
    for (const uint32_t place : chunk->folders) {
      const walk::Item& item = chunk->items[place];
      const char* name = chunk->names.data() + item.name;
      if (!listed || name[0] == '.') {
        // Hidden, or beneath a folder left out: it counts, but has no line.
        auto child = std::make_shared<const PathNode>(PathNode{l->node, name, folder, false});
        children.push_back(
            [this, self, child, root = l->root]() mutable { Visit(std::move(self), child, root, false); });
        continue;
      }
      const std::string_view own = chunk->Name(item);
      BelowFolder* sub =
          below_->Add(folder, own, walk::ItemText(item, own), item.time, !(item.flags & walk::kNotEntered));
      l->subfolders.emplace_back(chunk->first + place, sub);
      if (!sub->entered) continue;
      auto child = std::make_shared<const PathNode>(PathNode{l->node, name, sub, true});
      if (sub->listed) {
        children.push_back(
            [this, self, child, root = l->root]() mutable { VisitListed(std::move(self), child, root, false); });
      } else {
        children.push_back(
            [this, self, child, root = l->root]() mutable { Visit(std::move(self), child, root, false); });
      }
    }
  }
  folder->files = files;
  AddSize(folder->size, size);
  AddSize(sizes_[l->root], size);
  if (l->top) files_[l->root].fetch_add(files, std::memory_order_relaxed);  // read after the pool's wait
  counters_.folders.fetch_add(1, std::memory_order_relaxed);
  counters_.entries.fetch_add(l->seen, std::memory_order_relaxed);
  pool_.SubmitAll(children);
  if (!listed) return;
  l->lines = lines;
  if (below_->layout().archive_counts) {
    for (const auto& chunk : l->chunks) {
      for (const SortKey& key : chunk->lines) {
        if (ArchiveKindOf(walk::ItemText(l->At(key.index), l->Name(key.index))) != ArchiveKind::None)
          l->archives.push_back(key.index);
      }
    }
    std::sort(l->archives.begin(), l->archives.end());
  }
  if (l->archives.empty()) {
    Finish(l);
    return;
  }
  // An archive can cost as much as thousands of stat calls: one a task.
  l->counts.assign(l->archives.size(), 0);
  l->pending.store(l->archives.size(), std::memory_order_relaxed);
  for (size_t a = 0; a < l->archives.size(); ++a) {
    pool_.Submit([this, l, a] {
      if (!Skipped(l->root)) {
        const uint32_t index = l->archives[a];
        walk::Item& item = l->At(index);
        const std::string_view name = l->Name(index);
        const ArchiveResult archive = ArchiveResultOf(l->self->get(), std::string(name), walk::ItemText(item, name));
        item.archive_kind = static_cast<uint8_t>(archive.kind);
        if (archive.counted) {
          item.flags |= walk::kCounted;
          l->counts[a] = archive.count;
        }
      }
      if (l->pending.fetch_sub(1, std::memory_order_acq_rel) == 1) Finish(l);
    });
  }
}

// The subfolders in list order, and the file lines formatted, a big
// folder's in pieces on the workers, each piece the lines between two keys
// merged from every chunk; the last piece done lets the entries go.
void SubfolderWalk::Finish(const std::shared_ptr<Listing>& l) {
  if (Skipped(l->root)) return;
  std::sort(l->subfolders.begin(), l->subfolders.end(),
            [&l](const auto& a, const auto& b) { return l->Less(a.first, b.first); });
  BelowFolder& folder = *l->node->record;
  folder.subfolders.reserve(l->subfolders.size());
  for (const auto& [index, sub] : l->subfolders) folder.subfolders.push_back(sub);
  folder.file_count = l->lines;
  if (l->lines == 0) return;
  // Bounds of the pieces: keys spread over every chunk, in order.
  std::vector<SortKey> bounds;
  const size_t pieces = (l->lines + kPieceLines - 1) / kPieceLines;
  if (pieces > 1) {
    constexpr size_t kSampleStep = 32;
    std::vector<SortKey> sample;
    for (const auto& chunk : l->chunks) {
      for (size_t i = 0; i < chunk->lines.size(); i += kSampleStep) sample.push_back(chunk->lines[i]);
    }
    std::sort(sample.begin(), sample.end(), [&l](const SortKey& a, const SortKey& b) { return l->Less(a, b); });
    for (size_t p = 1; p < pieces && sample.size() >= pieces; ++p) bounds.push_back(sample[p * sample.size() / pieces]);
  }
  folder.file_lines.resize(bounds.size() + 1);
  auto format = [this, &folder, bounds](Listing& listing, size_t piece) {
    auto less = [&listing](const SortKey& a, const SortKey& b) { return listing.Less(a, b); };
    using Run = std::pair<const SortKey*, const SortKey*>;
    std::vector<Run> runs;
    for (const auto& chunk : listing.chunks) {
      const SortKey* first = chunk->lines.data();
      const SortKey* last = first + chunk->lines.size();
      if (piece > 0) first = std::lower_bound(first, last, bounds[piece - 1], less);
      if (piece < bounds.size()) last = std::lower_bound(first, last, bounds[piece], less);
      if (first != last) runs.emplace_back(first, last);
    }
    auto later = [&less](const Run& a, const Run& b) { return less(*b.first, *a.first); };
    std::make_heap(runs.begin(), runs.end(), later);
    std::vector<uint32_t> order;
    while (!runs.empty()) {
      std::pop_heap(runs.begin(), runs.end(), later);
      Run& run = runs.back();
      order.push_back(run.first->index);
      if (++run.first == run.second) {
        runs.pop_back();
      } else {
        std::push_heap(runs.begin(), runs.end(), later);
      }
    }
    const ListedFiles lines(listing, order, below_->dates());
    // Held in a copy of its own size: the text of every folder is held until the walk ends.
    std::string text;
    text.reserve(lines.FileCount() * 64);
    AppendEntryLines(text, below_->layout(), lines, 0, lines.FileCount());
    folder.file_lines[piece] = text;
  };
  for (size_t p = 1; p < folder.file_lines.size(); ++p) {
    pool_.Submit([this, l, p, format] {
      if (!Skipped(l->root)) format(*l, p);
    });
  }
  format(*l, 0);
}

}  // namespace pelmak
