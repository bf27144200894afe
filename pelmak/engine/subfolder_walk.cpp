// The subfolder walk on the system calls themselves: getdents64 on bytes and
// statx relative to open folders (no path length limit, no chdir), an
// explicit task stack instead of recursion, figures summed per subfolder.
#include "pelmak/engine/subfolder_walk.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <tuple>

#include "pelmak/engine/entry_reader.h"

namespace pelmak {
namespace {

constexpr size_t kInlineStats = 1024;  // sizes read by the task that reads the folder
constexpr size_t kStatBatch = 1024;    // sizes per task beyond those
// While calls wait, every size is its own task: as many in flight as workers.
constexpr size_t kWaitingStatBatch = 1;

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

const FolderFigures* FolderFigures::Child(std::string_view child) const {
  const auto at = std::lower_bound(children.begin(), children.end(), child,
                                   [](const FolderFigures* f, std::string_view n) { return f->name < n; });
  return at != children.end() && (*at)->name == child && (*at)->read ? *at : nullptr;
}

std::unique_ptr<FiguresTree> SubfolderWalk::TakeFigures() {
  if (!keep_ || first_ || !skipped_.empty() || (cancel_ && cancel_->load(std::memory_order_relaxed))) return nullptr;
  std::vector<FolderFigures*> order;
  order.reserve(keep_->folders.size());
  for (FolderFigures& f : keep_->folders) order.push_back(&f);
  // Deepest first: a folder's total is its own files' sizes and its subfolders' totals.
  std::stable_sort(order.begin(), order.end(),
                   [](const FolderFigures* a, const FolderFigures* b) { return a->level > b->level; });
  for (FolderFigures* f : order) {
    FolderFigures* parent = f->parent ? f->parent : &keep_->top;
    if (f->parent) AddSize(f->parent->size, f->size.load(std::memory_order_relaxed));
    parent->children.push_back(f);
  }
  for (FolderFigures* f : order) {
    std::sort(f->children.begin(), f->children.end(),
              [](const FolderFigures* a, const FolderFigures* b) { return a->name < b->name; });
  }
  std::sort(keep_->top.children.begin(), keep_->top.children.end(),
            [](const FolderFigures* a, const FolderFigures* b) { return a->name < b->name; });
  return std::move(keep_);
}

rp::Failure EnterFailure(int error, const std::string& path) {
  if (error == ENOENT || error == ENOTDIR) return {rp::FailureKind::PathNotFound, std::strerror(error), path};
  return rp::MakeFailure(error, path);
}

SubfolderWalk::SubfolderWalk(size_t roots, WorkPool& pool, WalkCounters& counters, const std::atomic<bool>* cancel,
                             WalkDisk& disk, const WalkBounds& bounds, bool skip)
    : sizes_(roots), files_(roots, 0), vanished_(roots, 0), pool_(pool), counters_(counters), cancel_(cancel),
      disk_(disk), bounds_(bounds), skip_(skip) {}

WorkPool::Task SubfolderWalk::Root(std::shared_ptr<rp::UniqueFd> target, std::shared_ptr<const PathNode> node,
                                   uint32_t root) {
  return [this, target = std::move(target), node = std::move(node), root]() mutable {
    Visit(std::move(target), node, root, true);
  };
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
    const int error = errno;
    // A folder that vanished since it was read is simply gone, at the top as
    // beneath, and so is one that became a file (or, beneath, a link in
    // its place): only a missing target folder fails the run.
    if (error == ENOENT || error == ENOTDIR || (!top && error == ELOOP)) {
      if (top) vanished_[root] = 1;
    } else {
      Fail(root, node.get(), nullptr, error);
    }
    return;
  }
  auto self = std::make_shared<rp::UniqueFd>(fd);
  if (!top && bounds_.Checks(node->name.c_str())) {
    struct stat st;
    if (disk_.StatFolder(fd, &st) == 0 && bounds_.Stops(st.st_dev, st.st_ino)) return;
  }
  // The path from the target folder, for patterns that hold a '/'.
  std::string path;
  if (bounds_.HasPathPatterns()) {
    const std::vector<std::string> parts = Components(node.get());
    path = bounds_.path_from_target + JoinPath({parts.begin() + 1, parts.end()});
    if (!path.empty()) path.push_back('/');
  }
  const size_t path_length = path.size();
  FolderFigures* figures = nullptr;
  if (keep_) {
    std::lock_guard lock(mutex_);
    FolderFigures& f = keep_->folders.emplace_back();
    f.name = node->name;
    f.parent = node->parent_figures;
    f.level = f.parent ? f.parent->level + 1 : 1;
    figures = &f;
  }
  int64_t size = 0, files = 0;
  uint64_t seen = 0;
  std::vector<WorkPool::Task> children;
  std::vector<char> batch;  // NUL-terminated names
  size_t batched = 0;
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
    if (type == DT_UNKNOWN) {
      if (StatSize(disk_, pool_, bounds_, fd, name, sx) != 0) {
        if (errno != ENOENT) Fail(root, node.get(), name, errno);
        return;
      }
      have_stat = true;
      type = S_ISDIR(sx.stx_mode) ? DT_DIR : DT_REG;
    }
    if (type == DT_DIR) {
      auto child = std::make_shared<const PathNode>(PathNode{node, name, figures});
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
        pool_.Submit(SizeBatch(self, node, root, std::move(batch), figures));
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
    // Removed after it was opened: gone too, with all it held.
    if (top) vanished_[root] = 1;
    return;
  }
  if (!batch.empty()) pool_.Submit(SizeBatch(self, node, root, std::move(batch), figures));
  if (error != 0) Fail(root, node.get(), nullptr, error);
  AddSize(sizes_[root], size);
  if (figures) {
    figures->files = files;
    figures->read = error == 0;
    AddSize(figures->size, size);
  }
  if (top) files_[root] = files;  // one task per root writes it; read after the pool's wait
  counters_.folders.fetch_add(1, std::memory_order_relaxed);
  counters_.entries.fetch_add(seen, std::memory_order_relaxed);
  self.reset();
  pool_.SubmitAll(children);
}

WorkPool::Task SubfolderWalk::SizeBatch(std::shared_ptr<rp::UniqueFd> dir, std::shared_ptr<const PathNode> node,
                                        uint32_t root, std::vector<char> names, FolderFigures* figures) {
  return [this, dir = std::move(dir), node = std::move(node), root, names = std::move(names), figures] {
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
    if (figures) AddSize(figures->size, size);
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

}  // namespace pelmak
