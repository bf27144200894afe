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
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>

#include "common/text.h"
#include "common/unique_fd.h"
#include "pelmak/engine/civil_time.h"

namespace pelmak {
namespace {

constexpr size_t kDirBufferSize = 1 << 17;
constexpr size_t kStatChunk = 256;     // entries of a target folder per task, at the least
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

DateTime LocalTime(int64_t seconds, long* offset = nullptr) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm tm {};
  if (localtime_r(&t, &tm) == nullptr) tm.tm_gmtoff = LONG_MIN;
  if (offset) *offset = tm.tm_gmtoff;
  // File systems with 64-bit times keep stamps billions of years ahead, whose
  // year int cannot hold: such a file shows the last year it can.
  const int year = static_cast<int>(std::min<int64_t>(int64_t{tm.tm_year} + 1900, INT_MAX));
  return {year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// The proleptic Gregorian date and time of a count of seconds since 1970.
DateTime CivilTime(int64_t seconds) {
  const int64_t days = FloorDiv(seconds, 86400);
  const int64_t rest = seconds - days * 86400;
  const CivilDate date = CivilFromDays(days);
  return {static_cast<int>(date.year), static_cast<int>(date.month), static_cast<int>(date.day),
          static_cast<int>(rest / 3600), static_cast<int>(rest % 3600 / 60), static_cast<int>(rest % 60)};
}

// localtime_r() takes glibc's one time zone lock on every call, which the
// workers formatting a big folder would queue on. A day whose first and last
// second have the same offset, each giving what localtime_r gives, has that
// offset throughout (zones change it at most once a day), so its times are
// worked out here; other days, and times localtime_r cannot take, ask it.
bool SameTime(const DateTime& a, const DateTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
         a.second == b.second;
}

// The local date-times of one listing, shared by the threads that format it.
// An entry holds a day, its offset and whether the day is uniform, and is
// checked against the day on every read. Each listing has its own, so a zone
// set between two runs is followed.
class LocalDays {
 public:
  LocalDays() : table_(new std::atomic<uint64_t>[kDays]) {
    for (size_t i = 0; i < kDays; ++i) table_[i].store(0, std::memory_order_relaxed);
  }

  DateTime At(int64_t seconds) const {
    const int64_t day = FloorDiv(seconds, 86400);
    if (day <= -kDayLimit || day >= kDayLimit) return LocalTime(seconds);
    std::atomic<uint64_t>& slot = table_[static_cast<uint64_t>(day) % kDays];
    const uint64_t tag = static_cast<uint64_t>(day + kDayLimit) << 22;
    uint64_t entry = slot.load(std::memory_order_relaxed);
    if ((entry & ~((uint64_t{1} << 22) - 1)) != tag || !(entry & 1)) {
      long first = 0, last = 0;
      const DateTime a = LocalTime(day * 86400, &first);
      const DateTime b = LocalTime(day * 86400 + 86399, &last);
      const bool uniform = first == last && first > -kOffsetLimit && first < kOffsetLimit &&
                           SameTime(a, CivilTime(day * 86400 + first)) &&
                           SameTime(b, CivilTime(day * 86400 + 86399 + last));
      entry = tag | (uniform ? static_cast<uint64_t>(first + kOffsetLimit) << 2 | 2 : 0) | 1;
      slot.store(entry, std::memory_order_relaxed);
    }
    if (!(entry & 2)) return LocalTime(seconds);
    const long offset = static_cast<long>((entry >> 2) & ((uint64_t{1} << 20) - 1)) - kOffsetLimit;
    return CivilTime(seconds + offset);
  }

 private:
  static constexpr size_t kDays = 1 << 14;
  static constexpr int64_t kDayLimit = int64_t{1} << 39;
  static constexpr long kOffsetLimit = 1 << 19;
  std::unique_ptr<std::atomic<uint64_t>[]> table_;
};

// Sizes add up without wrapping round: past 8 EiB, which a file system can
// report for sparse files it does not hold, a total stays at the most it shows.
int64_t AddSizes(int64_t a, int64_t b) {
  int64_t sum;
  return __builtin_add_overflow(a, b, &sum) ? INT64_MAX : sum;
}

void AddSize(std::atomic<int64_t>& total, int64_t size) {
  int64_t now = total.load(std::memory_order_relaxed);
  while (!total.compare_exchange_weak(now, AddSizes(now, size), std::memory_order_relaxed)) {
  }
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
      size = AddSizes(size, st.st_size);
    });
    if (!batch.empty()) pool_.Submit(SizeBatch(self, node, root, std::move(batch)));
    if (error != 0) Fail(root, node.get(), nullptr, error);
    AddSize(sizes_[root], size);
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
        size = AddSizes(size, st.st_size);
      }
      AddSize(sizes_[root], size);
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

// The names of a target folder, NUL-terminated, in blocks that never move, so
// that workers read names while more are added. An offset fits 32 bits.
class NameArena {
 public:
  static constexpr size_t kBlockSize = size_t{1} << 20;
  static constexpr size_t kMaxBlocks = 4095;

  NameArena() : blocks_(new std::unique_ptr<char[]>[kMaxBlocks]) {}

  // The offset of the copy, or UINT32_MAX when the arena is full.
  uint32_t Add(const char* name, size_t len) {
    if (used_ == 0 || pos_ + len + 1 > kBlockSize) {
      if (used_ == kMaxBlocks) return UINT32_MAX;
      blocks_[used_++].reset(new char[kBlockSize]);
      pos_ = 0;
    }
    const size_t offset = (used_ - 1) * kBlockSize + pos_;
    std::memcpy(blocks_[used_ - 1].get() + pos_, name, len + 1);
    pos_ += len + 1;
    return static_cast<uint32_t>(offset);
  }
  const char* At(uint32_t offset) const { return blocks_[offset / kBlockSize].get() + offset % kBlockSize; }

 private:
  std::unique_ptr<std::unique_ptr<char[]>[]> blocks_;
  size_t used_ = 0, pos_ = 0;
};

enum ItemState : uint8_t { kUnknown, kFile, kFolder, kVanished, kFailed };
enum ItemFlags : uint8_t {
  kTextDecoded = 1,  // the name is not UTF-8: its text is in `decoded`
  kKeyDecoded = 2,   // its folded key is in `decoded`, after the text if that is there too
  kKeyLowered = 4,   // ASCII with capitals: the key is the name in small letters
  kCounted = 8,      // the archive's entries were counted
};

// One entry of the target folder, small because a folder may hold millions.
struct Item {
  uint32_t name = 0;  // offset in the arena
  uint8_t name_len = 0;  // 255 and more: 255, the name's own NUL ends it
  uint8_t state = kUnknown;
  uint8_t flags = 0;
  uint8_t archive_kind = 0;
  int64_t size = 0;
  int64_t time = 0;                 // creation of a folder, modification of a file; errno when failed
  const char* decoded = nullptr;    // see the flags; none of them: the name is its own text and key
};

constexpr size_t kItemBlock = 4096;  // items per block; a stat task never spans two

struct KeyView {
  const unsigned char* p;
  size_t len;
  bool lowered;
  unsigned char operator[](size_t i) const {
    const unsigned char c = p[i];
    return lowered && c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
  }
};

// Bytes [begin, end) of a name's key and its own bytes.
struct ItemNames {
  const NameArena& arena;

  std::string_view Name(const Item& item) const {
    const char* name = arena.At(item.name);
    return {name, item.name_len < 255 ? item.name_len : std::strlen(name)};
  }
  std::string_view Text(const Item& item) const {
    if (item.flags & kTextDecoded) return item.decoded;
    return Name(item);
  }
  KeyView Key(const Item& item) const {
    if (item.flags & kKeyDecoded) {
      const char* key = item.decoded;
      if (item.flags & kTextDecoded) key += std::strlen(key) + 1;
      return {reinterpret_cast<const unsigned char*>(key), std::strlen(key), false};
    }
    const std::string_view name = Name(item);
    return {reinterpret_cast<const unsigned char*>(name.data()), name.size(),
            (item.flags & kKeyLowered) != 0};
  }
  // List order: by case-folded name, ties by bytes.
  bool Less(const Item& a, const Item& b) const {
    const KeyView ka = Key(a), kb = Key(b);
    const size_t n = std::min(ka.len, kb.len);
    for (size_t i = 0; i < n; ++i) {
      if (ka[i] != kb[i]) return ka[i] < kb[i];
    }
    if (ka.len != kb.len) return ka.len < kb.len;
    return Name(a) < Name(b);
  }
};

// What a sort compares: the first sixteen bytes of the key, big-endian, and
// the entry; the entry is looked at only when those bytes are equal, so the
// sort runs in contiguous memory. Packed: a folder may hold millions.
#pragma pack(push, 4)
struct SortKey {
  uint64_t p0;
  uint64_t p1;
  uint32_t index;
};
#pragma pack(pop)
static_assert(sizeof(SortKey) == 20);

SortKey MakeSortKey(const KeyView& key, uint32_t index) {
  unsigned char bytes[16] = {};
  for (size_t i = 0; i < std::min<size_t>(16, key.len); ++i) bytes[i] = key[i];
  uint64_t p0 = 0;
  for (int i = 0; i < 8; ++i) p0 = p0 << 8 | bytes[i];
  uint64_t p1 = 0;
  for (int i = 8; i < 16; ++i) p1 = p1 << 8 | bytes[i];
  return {p0, p1, index};
}

// The sort keys of a listing and then the order they leave: the indices are
// written over the keys and the buffer shrunk to them, so that a folder of
// millions never holds both.
class EntryOrder {
 public:
  explicit EntryOrder(size_t n = 0) : size_(n) {
    if (n == 0) return;
    buffer_.reset(std::malloc(n * sizeof(SortKey)));
    if (!buffer_) throw std::bad_alloc();
  }

  SortKey* keys() { return static_cast<SortKey*>(buffer_.get()); }

  void KeepIndices() {
    auto* bytes = static_cast<unsigned char*>(buffer_.get());
    for (size_t i = 0; i < size_; ++i) {
      uint32_t index;
      std::memcpy(&index, bytes + i * sizeof(SortKey) + offsetof(SortKey, index), sizeof index);
      std::memcpy(bytes + i * sizeof index, &index, sizeof index);
    }
    if (void* smaller = std::realloc(buffer_.get(), std::max<size_t>(1, size_) * sizeof(uint32_t))) {
      buffer_.release();
      buffer_.reset(smaller);
    }
  }

  size_t size() const { return size_; }
  uint32_t operator[](size_t i) const { return static_cast<const uint32_t*>(buffer_.get())[i]; }
  uint32_t& operator[](size_t i) { return static_cast<uint32_t*>(buffer_.get())[i]; }
  // Drops the indices [begin, end).
  void Erase(size_t begin, size_t end) {
    auto* indices = static_cast<uint32_t*>(buffer_.get());
    std::memmove(indices + begin, indices + end, (size_ - end) * sizeof(uint32_t));
    size_ -= end - begin;
  }

 private:
  struct Free {
    void operator()(void* p) const { std::free(p); }
  };
  std::unique_ptr<void, Free> buffer_;
  size_t size_;
};

// Quicksort whose parts are sorted by the pool's workers. The pivot is the
// median of a spread sample, as names cluster (IMG_, DSC...); past a depth
// limit a part is left to std::sort, so the worst case stays n log n.
template <typename Less>
void ParallelSort(SortKey* first, SortKey* last, WorkPool& pool, const Less& less, int depth = 40) {
  constexpr ptrdiff_t kSerial = 1 << 14;
  constexpr int kSample = 31;
  for (; last - first > kSerial && depth > 0; --depth) {
    const ptrdiff_t n = last - first;
    SortKey sample[kSample];
    for (int i = 0; i < kSample; ++i) sample[i] = first[n * (2 * i + 1) / (2 * kSample)];
    std::nth_element(sample, sample + kSample / 2, sample + kSample, less);
    const SortKey pivot = sample[kSample / 2];
    SortKey* middle = std::partition(first, last, [&](const SortKey& k) { return less(k, pivot); });
    pool.Submit([middle, last, &pool, &less, depth] { ParallelSort(middle, last, pool, less, depth - 1); });
    last = middle;
  }
  std::sort(first, last, less);
}

// Fills the text and the key of a name that is not plain ASCII; what differs
// from the name's own bytes goes to `store`, its offset to `pending`.
void DecodeName(Item& item, std::string_view name, std::string& store, std::vector<std::pair<Item*, size_t>>& pending) {
  bool ascii = true, upper = false;
  for (unsigned char c : name) {
    if (c >= 0x80) {
      ascii = false;
      break;
    }
    if (c >= 'A' && c <= 'Z') upper = true;
  }
  if (ascii) {
    if (upper) item.flags |= kKeyLowered;
    return;
  }
  const size_t at = store.size();
  std::string text;
  std::string key;
  if (rp::IsValidUtf8(name)) {
    key = rp::FoldCase(name);
    if (key == name) return;
  } else {
    text = rp::ToValidUtf8(name);
    key = rp::FoldCase(text);
    item.flags |= kTextDecoded;
    store.append(text);
    store.push_back('\0');
  }
  item.flags |= kKeyDecoded;
  store.append(key);
  store.push_back('\0');
  pending.emplace_back(&item, at);
}

void Classify(int fd, Item& item, const char* name) {
  constexpr unsigned kMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_BTIME;
  struct statx sx;
  if (::statx(fd, name, AT_NO_AUTOMOUNT, kMask, &sx) != 0) {
    // A broken link is a file line with the link's own figures.
    const int error = errno;
    if (::statx(fd, name, AT_NO_AUTOMOUNT | AT_SYMLINK_NOFOLLOW, kMask, &sx) != 0) {
      if (errno == ENOENT) {
        item.state = kVanished;
      } else {
        item.state = kFailed;
        item.time = errno;
      }
      return;
    }
    if (!S_ISLNK(sx.stx_mode)) {
      item.state = kFailed;
      item.time = error;
      return;
    }
  }
  item.size = static_cast<int64_t>(sx.stx_size);
  if (S_ISDIR(sx.stx_mode)) {
    item.state = kFolder;
    // A birth time of exactly the epoch is a file system that keeps none
    // (images made with fixed times); modification time stands in then.
    const bool born = (sx.stx_mask & STATX_BTIME) && (sx.stx_btime.tv_sec != 0 || sx.stx_btime.tv_nsec != 0);
    item.time = born ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
    return;
  }
  item.state = kFile;
  item.time = sx.stx_mtime.tv_sec;
}

}  // namespace

struct FolderListing::Data {
  NameArena names;
  std::vector<std::unique_ptr<Item[]>> items;
  std::vector<std::unique_ptr<int64_t[]>> counts;  // archive entry counts, beside the items
  std::vector<std::unique_ptr<std::string>> stores;
  EntryOrder order;  // subfolders, then files
  size_t subfolders = 0;
  std::vector<int64_t> file_counts, total_sizes;
  std::unique_ptr<LocalDays> dates;  // when the dates are shown

  const Item& At(uint32_t index) const { return items[index / kItemBlock][index % kItemBlock]; }
  Item& At(uint32_t index) { return items[index / kItemBlock][index % kItemBlock]; }
  ItemNames Names() const { return {names}; }
};

namespace {

// One archive can cost as much as thousands of statx calls, so archives are
// not cut into tasks of entries: they are counted once the sizes are known,
// largest first, each by the next worker that is free.
void CountArchives(FolderListing::Data& d, size_t total, int fd, const WalkOptions& options, WorkPool& pool,
                   const std::function<void()>& tick) {
  const ItemNames names = d.Names();
  std::vector<uint32_t> archives;
  for (size_t i = 0; i < total; ++i) {
    const Item& item = d.At(static_cast<uint32_t>(i));
    if (item.state == kFile && ArchiveKindOf(names.Text(item)) != ArchiveKind::None)
      archives.push_back(static_cast<uint32_t>(i));
  }
  std::stable_sort(archives.begin(), archives.end(),
                   [&d](uint32_t a, uint32_t b) { return d.At(a).size > d.At(b).size; });
  std::atomic<size_t> next{0};
  std::vector<WorkPool::Task> tasks(std::min<size_t>(pool.size(), archives.size()), [&] {
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < archives.size();) {
      if (options.cancel && options.cancel->load(std::memory_order_relaxed)) return;
      const uint32_t index = archives[i];
      Item& item = d.At(index);
      const ArchiveResult archive = ArchiveResultOf(fd, std::string(names.Name(item)), names.Text(item));
      item.archive_kind = static_cast<uint8_t>(archive.kind);
      if (archive.counted) {
        item.flags |= kCounted;
        d.counts[index / kItemBlock][index % kItemBlock] = archive.count;
      }
    }
  });
  pool.SubmitAll(tasks);
  pool.Wait(tick);
}

}  // namespace

FolderListing::FolderListing() = default;
FolderListing::~FolderListing() = default;
FolderListing::FolderListing(FolderListing&&) noexcept = default;
FolderListing& FolderListing::operator=(FolderListing&&) noexcept = default;

size_t FolderListing::SubfolderCount() const { return data_ ? data_->subfolders : 0; }
size_t FolderListing::FileCount() const { return data_ ? data_->order.size() - data_->subfolders : 0; }

SubfolderEntry FolderListing::Subfolder(size_t i) const {
  const Item& item = data_->At(data_->order[i]);
  SubfolderEntry e;
  e.name = data_->Names().Text(item);
  e.file_count = data_->file_counts[i];
  e.total_size = data_->total_sizes[i];
  if (data_->dates) e.created = data_->dates->At(item.time);
  return e;
}

FileEntry FolderListing::File(size_t i) const {
  const size_t at = data_->subfolders + i;
  // The layout asks in order, and the entries lie in the order the folder
  // was read: fetch ahead the entries and names soon to be asked for.
  if (at + 16 < data_->order.size()) __builtin_prefetch(&data_->At(data_->order[at + 16]));
  if (at + 8 < data_->order.size()) __builtin_prefetch(data_->names.At(data_->At(data_->order[at + 8]).name));
  const uint32_t index = data_->order[at];
  const Item& item = data_->At(index);
  FileEntry e;
  e.name = data_->Names().Text(item);
  e.size = item.size;
  if (data_->dates) e.modified = data_->dates->At(item.time);
  e.archive.kind = static_cast<ArchiveKind>(item.archive_kind);
  if (item.flags & kCounted) {
    e.archive.counted = true;
    e.archive.count = data_->counts[index / kItemBlock][index % kItemBlock];
  }
  return e;
}

rp::Failure ListFolder(const std::string& path, const WalkOptions& options, WorkPool& pool, WalkCounters& counters,
                       FolderListing& out, const std::function<void()>& tick) {
  out = FolderListing();
  if (path.empty() || rp::HoldsNul(path)) return EnterFailure(ENOENT, path);
  const int raw_fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (raw_fd < 0) return EnterFailure(errno, path);
  auto target = std::make_shared<rp::UniqueFd>(raw_fd);
  auto data = std::make_unique<FolderListing::Data>();
  if (options.dates) data->dates = std::make_unique<LocalDays>();
  FolderListing::Data& d = *data;
  const WorkPool::WaitOnExit settle{pool};  // before `data` goes
  auto cancelled = [&options] { return options.cancel && options.cancel->load(std::memory_order_relaxed); };

  // The entries are classified by the workers while this thread reads on:
  // one huge folder is read serially, and the stat calls run beside it.
  size_t total = 0, chunk_begin = 0;
  uint64_t seen = 0;
  bool full = false;
  auto submit_chunk = [&] {
    const size_t n = total - chunk_begin;
    if (n == 0) return;
    const size_t block = chunk_begin / kItemBlock, pos = chunk_begin % kItemBlock;
    Item* first = &d.items[block][pos];
    d.stores.push_back(std::make_unique<std::string>());
    std::string* store = d.stores.back().get();
    const NameArena* names = &d.names;
    pool.Submit([first, n, store, names, fd = raw_fd, &options] {
      if (options.cancel && options.cancel->load(std::memory_order_relaxed)) return;
      std::vector<std::pair<Item*, size_t>> pending;
      const ItemNames view{*names};
      for (size_t i = 0; i < n; ++i) DecodeName(first[i], view.Name(first[i]), *store, pending);
      for (const auto& [item, at] : pending) item->decoded = store->data() + at;
      for (size_t i = 0; i < n; ++i) Classify(fd, first[i], names->At(first[i].name));
    });
    counters.entries.fetch_add(n, std::memory_order_relaxed);
    chunk_begin = total;
  };
  const int read_error = ReadEntries(raw_fd, [&](const char* name, unsigned char) {
    ++seen;
    if (name[0] == '.' || full) return;  // hidden
    const size_t len = std::strlen(name);
    const uint32_t offset = total < UINT32_MAX ? d.names.Add(name, len) : UINT32_MAX;
    if (offset == UINT32_MAX) {
      full = true;
      return;
    }
    if (total % kItemBlock == 0) {
      submit_chunk();
      d.items.emplace_back(new Item[kItemBlock]);
      if (options.archive_counts) d.counts.emplace_back(new int64_t[kItemBlock]);
    }
    Item& item = d.items.back()[total % kItemBlock];
    item.name = offset;
    item.name_len = static_cast<uint8_t>(std::min<size_t>(len, 255));
    ++total;
    // Tasks grow with the folder: small ones keep a folder of thousands on
    // every worker, big ones spare a folder of millions most of the hand-overs.
    if (total - chunk_begin >= std::clamp(total / 32, kStatChunk, kItemBlock)) submit_chunk();
  });
  submit_chunk();
  if (read_error != 0 || full) {
    pool.Wait();
    return rp::MakeFailure(full ? ENOMEM : read_error, path);
  }
  counters.folders.fetch_add(1, std::memory_order_relaxed);
  counters.entries.fetch_add(seen - total, std::memory_order_relaxed);
  pool.Wait(tick);
  if (cancelled()) return {};

  // Counted and keyed block by block on the pool: subfolders first, then files.
  const ItemNames names = d.Names();
  const size_t blocks = d.items.size();
  std::vector<size_t> block_folders(blocks, 0), block_files(blocks, 0);
  std::vector<const Item*> block_failed(blocks, nullptr);
  auto block_end = [total](size_t b) { return std::min(total, (b + 1) * kItemBlock); };
  for (size_t b = 0; b < blocks; ++b) {
    pool.Submit([&, b] {
      for (size_t i = b * kItemBlock; i < block_end(b); ++i) {
        const Item& item = d.At(static_cast<uint32_t>(i));
        if (item.state == kFolder) {
          ++block_folders[b];
        } else if (item.state == kFile) {
          ++block_files[b];
        } else if (item.state == kFailed && (!block_failed[b] || names.Less(item, *block_failed[b]))) {
          block_failed[b] = &item;
        }
      }
    });
  }
  pool.Wait();
  const Item* failed = nullptr;
  size_t subfolders = 0, files = 0;
  for (size_t b = 0; b < blocks; ++b) {
    if (block_failed[b] && (!failed || names.Less(*block_failed[b], *failed))) failed = block_failed[b];
    subfolders += block_folders[b];
    files += block_files[b];
  }
  if (failed) return rp::MakeFailure(static_cast<int>(failed->time), JoinPath({path, std::string(names.Name(*failed))}));
  if (options.archive_counts) CountArchives(d, total, raw_fd, options, pool, tick);
  if (cancelled()) return {};

  EntryOrder order(subfolders + files);
  SortKey* const keys = order.keys();
  for (size_t b = 0, next_folder = 0, next_file = subfolders; b < blocks; ++b) {
    pool.Submit([&, b, next_folder, next_file]() mutable {
      for (size_t i = b * kItemBlock; i < block_end(b); ++i) {
        const Item& item = d.At(static_cast<uint32_t>(i));
        if (item.state == kFolder) {
          keys[next_folder++] = MakeSortKey(names.Key(item), static_cast<uint32_t>(i));
        } else if (item.state == kFile) {
          keys[next_file++] = MakeSortKey(names.Key(item), static_cast<uint32_t>(i));
        }
      }
    });
    next_folder += block_folders[b];
    next_file += block_files[b];
  }
  pool.Wait();
  auto less = [&d, &names](const SortKey& a, const SortKey& b) {
    if (a.p0 != b.p0) return a.p0 < b.p0;
    if (a.p1 != b.p1) return a.p1 < b.p1;
    return names.Less(d.At(a.index), d.At(b.index));
  };
  SortKey* const sorted = keys;
  pool.Submit([sorted, subfolders, &pool, &less] { ParallelSort(sorted, sorted + subfolders, pool, less); });
  pool.Submit([sorted, subfolders, files, &pool, &less] {
    ParallelSort(sorted + subfolders, sorted + subfolders + files, pool, less);
  });
  pool.Wait();
  order.KeepIndices();
  d.order = std::move(order);
  if (options.before_subfolder_walk) options.before_subfolder_walk();

  SubfolderWalk walk(subfolders, pool, counters, options.cancel);
  auto target_node = std::make_shared<const PathNode>(PathNode{nullptr, path});
  std::vector<WorkPool::Task> tasks;
  for (size_t i = 0; i < subfolders; ++i) {
    auto node = std::make_shared<const PathNode>(PathNode{target_node, std::string(names.Name(d.At(d.order[i])))});
    tasks.push_back(walk.Root(target, std::move(node), static_cast<uint32_t>(i)));
  }
  target.reset();
  pool.SubmitAll(tasks);
  pool.Wait(tick);
  if (cancelled()) return {};
  if (auto failure = walk.FirstFailure()) return *failure;

  // A subfolder that vanished before its walk is gone from the list.
  size_t kept = 0;
  for (size_t i = 0; i < subfolders; ++i) {
    if (walk.Vanished(i)) continue;
    d.order[kept++] = d.order[i];
    d.file_counts.push_back(walk.Files(i));
    d.total_sizes.push_back(walk.Size(i));
  }
  d.order.Erase(kept, subfolders);
  d.subfolders = kept;
  out.data_ = std::move(data);
  return {};
}

}  // namespace pelmak
