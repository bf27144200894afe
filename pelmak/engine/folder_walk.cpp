// The walk on the system calls themselves: getdents64 on bytes, statx and
// fstatat relative to open folders (no path length limit, no chdir), an
// explicit task stack instead of recursion, figures summed per subfolder.
#include "pelmak/engine/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>

#include "common/text.h"
#include "common/unique_fd.h"

namespace pelmak {
namespace {

constexpr size_t kDirBufferSize = 1 << 17;
constexpr size_t kStatChunk = 256;     // entries of a target folder per task
constexpr size_t kInlineStats = 1024;  // sizes read by the task that reads the folder
constexpr size_t kStatBatch = 1024;    // sizes per task beyond those

struct LinuxDirent64 {
  ino64_t d_ino;
  off64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

// Calls f(name, d_type) for every entry but "." and ".."; returns 0 or errno.
template <typename F>
int ReadEntries(int fd, F&& f) {
  thread_local std::unique_ptr<char[]> buffer(new char[kDirBufferSize]);
  for (;;) {
    const long n = ::syscall(SYS_getdents64, fd, buffer.get(), kDirBufferSize);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    for (long pos = 0; pos < n;) {
      const auto* d = reinterpret_cast<const LinuxDirent64*>(buffer.get() + pos);
      pos += d->d_reclen;
      const char* name = d->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      f(name, d->d_type);
    }
  }
}

DateTime ToDateTime(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm tm {};
  localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// A folder's place beneath a target folder, kept as a chain of names so that
// its path is only built when a failure must name it.
struct PathNode {
  std::shared_ptr<const PathNode> parent;
  std::string name;
};

std::vector<std::string> Components(const PathNode* node) {
  std::vector<std::string> parts;
  for (; node; node = node->parent.get()) parts.push_back(node->name);
  std::reverse(parts.begin(), parts.end());
  return parts;
}

std::string JoinPath(const std::vector<std::string>& parts) {
  std::string path;
  for (const std::string& p : parts) {
    if (!path.empty() && path.back() != '/') path.push_back('/');
    path.append(p);
  }
  return path;
}

rp::Failure EnterFailure(int error, const std::string& path) {
  // Entering a folder that is not there is the registered-folder failure,
  // whether or not its parent exists.
  if (error == ENOENT || error == ENOTDIR) return {rp::FailureKind::PathNotFound, std::strerror(error), path};
  return rp::MakeFailure(error, path);
}

// The figures of the subfolders of one target folder, walked on the pool.
class SubfolderWalk {
 public:
  SubfolderWalk(size_t roots, WorkPool& pool, WalkCounters& counters, const std::atomic<bool>* cancel)
      : sizes_(roots), files_(roots, 0), vanished_(roots, 0), pool_(pool), counters_(counters), cancel_(cancel) {}

  WorkPool::Task Root(std::shared_ptr<rp::UniqueFd> target, std::shared_ptr<const PathNode> node, uint32_t root) {
    return [this, target = std::move(target), node = std::move(node), root]() mutable {
      Visit(std::move(target), node, root, true);
    };
  }

  int64_t Size(size_t root) const { return sizes_[root].load(std::memory_order_relaxed); }
  int64_t Files(size_t root) const { return files_[root]; }
  bool Vanished(size_t root) const { return vanished_[root] != 0; }

  std::optional<rp::Failure> FirstFailure() const {
    if (!first_) return std::nullopt;
    return EnterFailure(first_->error, JoinPath(first_->components));
  }

 private:
  struct Fault {
    uint32_t root;
    std::vector<std::string> components;
    int error;
  };

  void Visit(std::shared_ptr<rp::UniqueFd> parent, const std::shared_ptr<const PathNode>& node, uint32_t root, bool top) {
    if (cancel_ && cancel_->load(std::memory_order_relaxed)) return;
    // What comes after a known failure in name order cannot change the result.
    if (root > first_root_.load(std::memory_order_relaxed)) return;
    // The subfolder itself may be a link (it was listed after following);
    // beneath it nothing is followed.
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (top ? 0 : O_NOFOLLOW);
    const int fd = ::openat(parent->get(), node->name.c_str(), flags);
    parent.reset();
    if (fd < 0) {
      const int error = errno;
      // A folder that vanished since it was read is simply gone, at the top
      // as beneath: only a missing target folder fails the run.
      if (error != ENOENT) Fail(root, node.get(), nullptr, error);
      if (error == ENOENT && top) vanished_[root] = 1;
      return;
    }
    auto self = std::make_shared<rp::UniqueFd>(fd);
    int64_t size = 0, files = 0;
    uint64_t seen = 0;
    std::vector<WorkPool::Task> children;
    std::vector<char> batch;  // NUL-terminated names
    size_t batched = 0;
    const int error = ReadEntries(fd, [&](const char* name, unsigned char type) {
      ++seen;
      struct stat st;
      bool have_stat = false;
      if (type == DT_UNKNOWN) {
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          if (errno != ENOENT) Fail(root, node.get(), name, errno);
          return;
        }
        have_stat = true;
        type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
      }
      if (type == DT_DIR) {
        auto child = std::make_shared<const PathNode>(PathNode{node, name});
        children.push_back([this, self, child, root]() mutable { Visit(std::move(self), child, root, false); });
        return;
      }
      ++files;
      if (!have_stat && static_cast<size_t>(files) > kInlineStats) {
        // A large folder: the rest of its sizes go out in batches, so that one
        // huge folder keeps every worker busy like many small ones.
        batch.insert(batch.end(), name, name + std::strlen(name) + 1);
        if (++batched == kStatBatch) {
          pool_.Submit(SizeBatch(self, node, root, std::move(batch)));
          batch = {};
          batched = 0;
        }
        return;
      }
      if (!have_stat && ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) Fail(root, node.get(), name, errno);
        return;
      }
      size += st.st_size;
    });
    if (!batch.empty()) pool_.Submit(SizeBatch(self, node, root, std::move(batch)));
    if (error != 0) Fail(root, node.get(), nullptr, error);
    sizes_[root].fetch_add(size, std::memory_order_relaxed);
    if (top) files_[root] = files;  // one task per root writes it; read after the pool's wait
    counters_.folders.fetch_add(1, std::memory_order_relaxed);
    counters_.entries.fetch_add(seen, std::memory_order_relaxed);
    self.reset();
    pool_.SubmitAll(children);
  }

  WorkPool::Task SizeBatch(std::shared_ptr<rp::UniqueFd> dir, std::shared_ptr<const PathNode> node, uint32_t root,
                           std::vector<char> names) {
    return [this, dir = std::move(dir), node = std::move(node), root, names = std::move(names)] {
      if (cancel_ && cancel_->load(std::memory_order_relaxed)) return;
      if (root > first_root_.load(std::memory_order_relaxed)) return;
      int64_t size = 0;
      for (const char* p = names.data(); p < names.data() + names.size(); p += std::strlen(p) + 1) {
        struct stat st;
        if (::fstatat(dir->get(), p, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          if (errno != ENOENT) Fail(root, node.get(), p, errno);
          continue;
        }
        size += st.st_size;
      }
      sizes_[root].fetch_add(size, std::memory_order_relaxed);
    };
  }

  void Fail(uint32_t root, const PathNode* node, const char* name, int error) {
    Fault fault{root, Components(node), error};
    if (name) fault.components.emplace_back(name);
    std::lock_guard lock(mutex_);
    if (first_ && std::tie(first_->root, first_->components) <= std::tie(fault.root, fault.components)) return;
    first_ = std::move(fault);
    first_root_.store(root, std::memory_order_relaxed);
  }

  std::vector<std::atomic<int64_t>> sizes_;
  std::vector<int64_t> files_;
  std::vector<char> vanished_;  // like files_: one task per root writes it
  WorkPool& pool_;
  WalkCounters& counters_;
  const std::atomic<bool>* cancel_;
  std::mutex mutex_;
  std::optional<Fault> first_;
  std::atomic<uint32_t> first_root_{UINT32_MAX};
};

// One entry of the target folder while it is being classified.
struct Item {
  std::string_view name;  // bytes, NUL-terminated in the buffer
  std::string_view text;  // UTF-8 for the list
  std::string_view key;   // case-folded text
  int error = 0;
  bool vanished = false;
  bool folder = false;
  int64_t size = 0;
  int64_t modified = 0;
  int64_t created = 0;
  ArchiveResult archive;
};

bool ListOrder(const Item* a, const Item* b) {
  if (a->key != b->key) return a->key < b->key;
  return a->name < b->name;
}

void Classify(int fd, Item& item) {
  const char* name = item.name.data();
  constexpr unsigned kMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_BTIME;
  struct statx sx;
  if (::statx(fd, name, AT_NO_AUTOMOUNT, kMask, &sx) != 0) {
    // A broken link is a file line with the link's own figures.
    const int error = errno;
    if (::statx(fd, name, AT_NO_AUTOMOUNT | AT_SYMLINK_NOFOLLOW, kMask, &sx) != 0) {
      if (errno == ENOENT) {
        item.vanished = true;
      } else {
        item.error = errno;
      }
      return;
    }
    if (!S_ISLNK(sx.stx_mode)) {
      item.error = error;
      return;
    }
  }
  item.folder = S_ISDIR(sx.stx_mode);
  item.size = static_cast<int64_t>(sx.stx_size);
  item.modified = sx.stx_mtime.tv_sec;
  // A birth time of exactly the epoch is a file system that keeps none
  // (images made with fixed times); modification time stands in then.
  const bool born = (sx.stx_mask & STATX_BTIME) && (sx.stx_btime.tv_sec != 0 || sx.stx_btime.tv_nsec != 0);
  item.created = born ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
}

// One archive can cost as much as thousands of statx calls, so archives are
// not cut into tasks of entries: they are counted once the sizes are known,
// largest first, each by the next worker that is free.
void CountArchives(std::vector<Item>& items, int fd, const WalkOptions& options, WorkPool& pool,
                   const std::function<void()>& tick) {
  std::vector<Item*> archives;
  for (Item& item : items) {
    if (item.error == 0 && !item.vanished && !item.folder && ArchiveKindOf(item.text) != ArchiveKind::None)
      archives.push_back(&item);
  }
  std::stable_sort(archives.begin(), archives.end(), [](const Item* a, const Item* b) { return a->size > b->size; });
  std::atomic<size_t> next{0};
  std::vector<WorkPool::Task> tasks(std::min<size_t>(pool.size(), archives.size()), [&] {
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < archives.size();) {
      if (options.cancel && options.cancel->load(std::memory_order_relaxed)) return;
      Item& item = *archives[i];
      item.archive = ArchiveResultOf(fd, std::string(item.name), item.text);
    }
  });
  pool.SubmitAll(tasks);
  pool.Wait(tick);
}

// The text and the sort key of a name; what differs from the name's own bytes
// goes to `store`, recorded as offsets until the store stops growing.
struct Pending {
  std::string_view* view;
  size_t offset, length;
};

void DecodeName(Item& item, std::string& store, std::vector<Pending>& pending) {
  bool ascii = true, upper = false;
  for (unsigned char c : item.name) {
    if (c >= 0x80) {
      ascii = false;
      break;
    }
    if (c >= 'A' && c <= 'Z') upper = true;
  }
  if (ascii) {
    item.text = item.name;
    if (!upper) {
      item.key = item.name;
      return;
    }
    const size_t at = store.size();
    for (unsigned char c : item.name) store.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c));
    pending.push_back({&item.key, at, item.name.size()});
    return;
  }
  std::string text;
  if (rp::IsValidUtf8(item.name)) {
    item.text = item.name;
  } else {
    text = rp::ToValidUtf8(item.name);
    pending.push_back({&item.text, store.size(), text.size()});
    store.append(text);
  }
  const std::string key = rp::FoldCase(text.empty() ? item.name : std::string_view(text));
  pending.push_back({&item.key, store.size(), key.size()});
  store.append(key);
}

}  // namespace

rp::Failure ListFolder(const std::string& path, const WalkOptions& options, WorkPool& pool, WalkCounters& counters,
                       FolderListing& out, const std::function<void()>& tick) {
  out = FolderListing();
  if (path.empty() || rp::HoldsNul(path)) return EnterFailure(ENOENT, path);
  const int raw_fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (raw_fd < 0) return EnterFailure(errno, path);
  auto target = std::make_shared<rp::UniqueFd>(raw_fd);

  std::vector<std::pair<size_t, size_t>> spans;  // offset and length in out.names
  std::vector<char>& names = out.names;
  uint64_t seen = 0;
  const int read_error = ReadEntries(raw_fd, [&](const char* name, unsigned char) {
    ++seen;
    if (name[0] == '.') return;  // hidden
    const size_t len = std::strlen(name);
    spans.emplace_back(names.size(), len);
    names.insert(names.end(), name, name + len + 1);
  });
  if (read_error != 0) return rp::MakeFailure(read_error, path);
  counters.folders.fetch_add(1, std::memory_order_relaxed);
  counters.entries.fetch_add(seen, std::memory_order_relaxed);

  std::vector<Item> items(spans.size());
  for (size_t i = 0; i < spans.size(); ++i) items[i].name = std::string_view(names.data() + spans[i].first, spans[i].second);
  spans = {};

  const size_t chunks = (items.size() + kStatChunk - 1) / kStatChunk;
  out.texts.reserve(chunks);
  std::vector<WorkPool::Task> tasks;
  for (size_t c = 0; c < chunks; ++c) {
    out.texts.push_back(std::make_unique<std::string>());
    std::string* store = out.texts.back().get();
    const size_t begin = c * kStatChunk, end = std::min(items.size(), begin + kStatChunk);
    tasks.push_back([&items, store, begin, end, fd = raw_fd, &options] {
      if (options.cancel && options.cancel->load(std::memory_order_relaxed)) return;
      std::vector<Pending> pending;
      for (size_t i = begin; i < end; ++i) DecodeName(items[i], *store, pending);
      for (const Pending& p : pending) *p.view = std::string_view(store->data() + p.offset, p.length);
      for (size_t i = begin; i < end; ++i) Classify(fd, items[i]);
    });
  }
  pool.SubmitAll(tasks);
  pool.Wait(tick);
  if (options.cancel && options.cancel->load()) return {};

  std::vector<const Item*> subfolders, files;
  const Item* failed = nullptr;
  for (const Item& item : items) {
    if (item.error != 0) {
      if (!failed || ListOrder(&item, failed)) failed = &item;
    } else if (!item.vanished) {
      (item.folder ? subfolders : files).push_back(&item);
    }
  }
  if (failed) return rp::MakeFailure(failed->error, JoinPath({path, std::string(failed->name)}));
  if (options.archive_counts) CountArchives(items, raw_fd, options, pool, tick);
  if (options.cancel && options.cancel->load()) return {};
  std::sort(subfolders.begin(), subfolders.end(), ListOrder);
  std::sort(files.begin(), files.end(), ListOrder);
  if (options.before_subfolder_walk) options.before_subfolder_walk();

  SubfolderWalk walk(subfolders.size(), pool, counters, options.cancel);
  auto target_node = std::make_shared<const PathNode>(PathNode{nullptr, path});
  for (size_t i = 0; i < subfolders.size(); ++i) {
    auto node = std::make_shared<const PathNode>(PathNode{target_node, std::string(subfolders[i]->name)});
    tasks.push_back(walk.Root(target, std::move(node), static_cast<uint32_t>(i)));
  }
  target.reset();
  pool.SubmitAll(tasks);
  pool.Wait(tick);
  if (options.cancel && options.cancel->load()) return {};
  if (auto failure = walk.FirstFailure()) return *failure;

  FolderRecord& record = out.record;
  record.subfolders.reserve(subfolders.size());
  for (size_t i = 0; i < subfolders.size(); ++i) {
    if (walk.Vanished(i)) continue;
    SubfolderEntry e;
    e.name = subfolders[i]->text;
    e.file_count = walk.Files(i);
    e.total_size = walk.Size(i);
    if (options.dates) e.created = ToDateTime(subfolders[i]->created);
    record.subfolders.push_back(e);
  }
  record.files.reserve(files.size());
  for (const Item* item : files) {
    FileEntry e;
    e.name = item->text;
    e.size = item->size;
    if (options.dates) e.modified = ToDateTime(item->modified);
    e.archive = item->archive;
    record.files.push_back(e);
  }
  return {};
}

}  // namespace pelmak
