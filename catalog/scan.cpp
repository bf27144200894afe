// The scan walks on open folders (openat, getdents64, statx; no path length
// limit) through the list engine's walk: its disk calls, its bounds and its
// work pool, whose workers grow while the calls wait on a share. A folder is
// read by one task and measured by one or several, each filling only its
// own entries, so the tree needs no lock.
#include "catalog/scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstring>
#include <deque>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "common/unique_fd.h"
#include "pelmak/engine/archive_library.h"
#include "pelmak/engine/display_name.h"
#include "pelmak/engine/entry_reader.h"
#include "pelmak/engine/walk_bounds.h"
#include "pelmak/engine/walk_disk.h"
#include "pelmak/engine/work_pool.h"

namespace catalog {
namespace {

int64_t Seconds(const statx_timestamp& t) { return t.tv_sec; }

bool IsArchiveName(std::string_view name) {
  std::string lower(name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (std::string_view ext : {".zip", ".rar", ".lzh", ".lha", ".7z", ".tar", ".tgz", ".tar.gz", ".tar.bz2",
                               ".tbz2", ".tar.xz", ".txz", ".tar.zst"}) {
    if (lower.size() > ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0) return true;
  }
  return false;
}

// The members of the archive `name` in the open folder, as children of `node`;
// an archive that cannot be read keeps no members and no count.
void ReadMembers(int folder_fd, TreeNode& node) {
  // libarchive converts member names into the charset of the thread's
  // locale: a UTF-8 one for this thread lets them convert under LC_ALL=C too.
  static const locale_t utf8 = [] {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
      if (locale_t l = newlocale(LC_CTYPE_MASK, name, nullptr)) return l;
    return static_cast<locale_t>(nullptr);
  }();
  const locale_t old = utf8 ? uselocale(utf8) : nullptr;
  struct Restore {
    locale_t old;
    ~Restore() {
      if (old) uselocale(old);
    }
  } restore{old};
  rp::UniqueFd fd(::openat(folder_fd, node.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  const pelmak::ArchiveLibrary* lib = pelmak::LoadArchiveLibrary();
  if (!lib) return;  // no libarchive: no archive can be read
  std::unique_ptr<archive, decltype(lib->read_free)> a(lib->read_new(), lib->read_free);
  lib->support_format_all(a.get());
  lib->support_filter_all(a.get());
  // Names without the UTF-8 flag are taken as Japanese Windows tools write them.
  lib->set_format_option(a.get(), "zip", "hdrcharset", "CP932");
  lib->set_format_option(a.get(), "lha", "hdrcharset", "CP932");
  if (lib->open_fd(a.get(), fd.get(), 1 << 16) != ARCHIVE_OK) return;
  std::vector<TreeNode> members;
  archive_entry* e;
  int rc;
  while ((rc = lib->next_header(a.get(), &e)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
    const char* path = lib->entry_pathname_utf8(e);
    if (!path) path = lib->entry_pathname(e);
    TreeNode m;
    m.name = path ? path : "?";
    while (m.name.size() > 1 && m.name.back() == '/') m.name.pop_back();
    m.kind = Kind::Member;
    m.size = lib->entry_size_is_set(e) ? lib->entry_size(e) : 0;
    m.mtime = lib->entry_mtime_is_set(e) ? lib->entry_mtime(e) : kNoTime;
    members.push_back(std::move(m));
    lib->data_skip(a.get());
  }
  if (rc != ARCHIVE_EOF) return;
  node.archive_entries = static_cast<int64_t>(members.size());
  SortLevel(members);
  node.children = std::move(members);
}

// Which top folders of the volume are whole: each counts its folders not
// yet read, and is whole when none is left.
class Units : public TreeProgress {
 public:
  explicit Units(const std::atomic<bool>* cancel) : cancel_(cancel) {}

  // The top level is read and in order, with `count` entries.
  void Top(size_t count) {
    std::lock_guard lock(mutex_);
    pending_ = std::make_unique<std::atomic<int64_t>[]>(count);
    for (size_t i = 0; i < count; ++i) pending_[i].store(1);
    whole_.assign(count, 0);
    top_ = true;
    changed_.notify_all();
  }
  void Enter(size_t unit) { pending_[unit].fetch_add(1); }
  void Leave(size_t unit) {
    if (pending_[unit].fetch_sub(1) != 1) return;
    std::lock_guard lock(mutex_);
    whole_[unit] = 1;
    changed_.notify_all();
  }
  // The walk failed: nothing more becomes whole.
  void Fail() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }
  bool Abandoned() const { return abandoned_.load(std::memory_order_relaxed); }

  bool WaitTop() override {
    return Wait([this] { return top_; });
  }
  bool WaitWhole(size_t i) override {
    return Wait([this, i] { return whole_[i] != 0; });
  }
  void Abandon() override {
    abandoned_.store(true);
    Fail();
  }

 private:
  // A cancel comes from a signal, which wakes nobody: looked at now and then.
  template <typename F>
  bool Wait(F&& ready) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (stopped_ || (cancel_ && cancel_->load())) return false;
      if (ready()) return true;
      changed_.wait_for(lock, std::chrono::milliseconds(50));
    }
  }

  const std::atomic<bool>* cancel_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::unique_ptr<std::atomic<int64_t>[]> pending_;
  std::vector<char> whole_;
  bool top_ = false;
  bool stopped_ = false;
  std::atomic<bool> abandoned_{false};
};

// A folder task's part in its top folder's count, given back however it ends.
class InUnit {
 public:
  InUnit(Units& units, size_t unit) : units_(units), unit_(unit) {}
  ~InUnit() {
    if (unit_ != kTop) units_.Leave(unit_);
  }
  static constexpr size_t kTop = SIZE_MAX;  // the volume's one folder itself, in no unit

 private:
  Units& units_;
  size_t unit_;
};

// Entries a folder's task measures itself; a larger folder shares the rest
// out in tasks of as many. While the calls wait, tasks of a few entries put
// many calls in flight; not one entry a task, as the list's walk has it: on a
// busy machine the pool reads threads waiting for a core as calls waiting on
// the disk, and a task an entry then cost a loaded add a quarter of its time.
constexpr size_t kMeasureChunk = 1024;
constexpr size_t kWaitingMeasureChunk = 16;

class Walk {
 public:
  Walk(const ScanOptions& o, pelmak::WorkPool& pool, Units& units, pelmak::WalkDisk& disk)
      : options_(o), pool_(pool), units_(units), disk_(disk) {}

  // Reads the folder open as `fd` into node.children and queues its
  // subfolders; `unit`: the top folder it is in, or InUnit::kTop for the
  // volume's one folder, whose subfolders are the top folders. `target`:
  // it is a folder given to the scan, not one beneath.
  void Folder(std::shared_ptr<rp::UniqueFd> fd, TreeNode* node, std::string path, size_t unit,
              const pelmak::WalkBounds* bounds, bool target) {
    auto job = std::make_shared<Job>(units_, std::move(fd), node, std::move(path), unit, bounds);
    if (Stopped()) return;
    // As the list's walk: /proc, /sys and /dev keep their line but are not entered.
    if (!target && bounds->Checks(node->name.c_str())) {
      struct stat st;
      if (disk_.StatFolder(job->fd->get(), &st) == 0 && bounds->Stops(st.st_dev, st.st_ino)) return;
    }
    std::vector<std::string> names;
    const int error = pelmak::ReadEntries(disk_, job->fd->get(), [&](const char* name, unsigned char) {
      if (name[0] != '.') names.emplace_back(name);  // hidden
    });
    if (error != 0) return Fail(error, job->path);
    node->children.resize(names.size());
    for (size_t i = 0; i < names.size(); ++i) node->children[i].name = std::move(names[i]);
    const size_t n = names.size();
    const size_t chunk = pool_.CallsWait() ? kWaitingMeasureChunk : kMeasureChunk;
    const size_t chunks = std::max<size_t>(1, (n + chunk - 1) / chunk);
    job->left.store(chunks);
    for (size_t c = chunks; c-- > 1;)
      pool_.Submit([this, job, c, chunk, n] { Measure(job, c * chunk, std::min(n, (c + 1) * chunk)); });
    Measure(job, 0, std::min(n, chunk));
  }

  bool Stopped() const {
    return failed_.load() || units_.Abandoned() || (options_.cancel && options_.cancel->load());
  }
  std::string Failure() {
    std::lock_guard<std::mutex> l(mutex_);
    return failure_;
  }

 private:
  // A folder being read; the task that measures its last entries puts it in
  // order and goes on beneath. Its part in its top folder's count is given
  // back when the last task that holds it ends.
  struct Job {
    Job(Units& u, std::shared_ptr<rp::UniqueFd> f, TreeNode* n, std::string p, size_t un,
        const pelmak::WalkBounds* b)
        : in_unit(u, un), fd(std::move(f)), node(n), path(std::move(p)), unit(un), bounds(b) {}
    const InUnit in_unit;
    std::shared_ptr<rp::UniqueFd> fd;
    TreeNode* node;
    const std::string path;
    const size_t unit;
    const pelmak::WalkBounds* bounds;
    std::atomic<size_t> left{0};
  };

  void Measure(const std::shared_ptr<Job>& job, size_t begin, size_t end) {
    std::vector<TreeNode>& children = job->node->children;
    for (size_t i = begin; i < end && !Stopped(); ++i) {
      TreeNode& c = children[i];
      struct statx sx;
      int rc;
      {
        const pelmak::WorkPool::Call call(pool_);
        rc = pelmak::StatxEntry(disk_, *job->bounds, job->fd->get(), c.name.c_str(),
                                AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                                STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, sx);
      }
      if (rc != 0) {
        if (errno != ENOENT) {
          Fail(errno, job->path + "/" + c.name);
          break;
        }
        c.name.clear();  // gone since it was read: left out
        continue;
      }
      c.mtime = Seconds(sx.stx_mtime);
      if (sx.stx_mask & STATX_BTIME) c.btime = Seconds(sx.stx_btime);
      if (S_ISDIR(sx.stx_mode)) {
        c.kind = Kind::Folder;
      } else {
        c.size = static_cast<int64_t>(sx.stx_size);
        if (options_.archive_contents && S_ISREG(sx.stx_mode) && IsArchiveName(c.name))
          ReadMembers(job->fd->get(), c);
      }
    }
    if (job->left.fetch_sub(1) == 1) Finish(*job);
  }

  void Finish(Job& job) {
    if (Stopped()) return;
    TreeNode* node = job.node;
    std::erase_if(node->children, [](const TreeNode& c) { return c.name.empty(); });
    SortLevel(node->children);
    if (options_.entries_seen) options_.entries_seen->fetch_add(node->children.size(), std::memory_order_relaxed);
    const size_t unit = job.unit;
    if (unit == InUnit::kTop) units_.Top(node->children.size());
    // Submitted last first, so that the first is taken first: the top
    // folders then become whole about in their order, as they are stored.
    for (size_t i = node->children.size(); i-- > 0;) {
      TreeNode* child = &node->children[i];
      if (child->kind != Kind::Folder) continue;
      const size_t child_unit = unit == InUnit::kTop ? i : unit;
      if (unit != InUnit::kTop) units_.Enter(unit);
      pool_.Submit([this, fd = job.fd, child, path = job.path, child_unit, bounds = job.bounds] {
        int sub;
        {
          const pelmak::WorkPool::Call call(pool_);
          sub = disk_.OpenFolder(fd->get(), child->name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (sub < 0) {
          const InUnit in_unit(units_, child_unit);
          return Fail(errno, path + "/" + child->name);
        }
        Folder(std::make_shared<rp::UniqueFd>(sub), child, path + "/" + child->name, child_unit, bounds, false);
      });
    }
  }

  void Fail(int error, const std::string& path) {
    {
      std::lock_guard<std::mutex> l(mutex_);
      if (failure_.empty()) failure_ = path + ": " + std::strerror(error);
      failed_.store(true);
    }
    units_.Fail();
  }

  const ScanOptions& options_;
  pelmak::WorkPool& pool_;
  Units& units_;
  pelmak::WalkDisk& disk_;
  std::mutex mutex_;
  std::string failure_;
  std::atomic<bool> failed_{false};
};

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
      out.push_back(static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16)));
      i += 3;
    } else if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7') {
      out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 3), nullptr, 8)));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The name of the link in `folder` that leads to the block device `dev`.
std::string DeviceLink(const char* folder, dev_t dev) {
  DIR* d = ::opendir(folder);
  if (!d) return "";
  std::string found;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    struct stat st;
    if (::stat((std::string(folder) + "/" + e->d_name).c_str(), &st) == 0 && S_ISBLK(st.st_mode) &&
        st.st_rdev == dev) {
      found = Unescape(e->d_name);
      break;
    }
  }
  ::closedir(d);
  return found;
}

// The file system's type, label and UUID, and whether `path` is its root.
void FileSystemFacts(const std::string& path, VolumeInfo& info, bool& is_mount_root) {
  is_mount_root = false;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return;
  struct statvfs vfs;
  if (::statvfs(path.c_str(), &vfs) == 0) {
    info.total_bytes = static_cast<int64_t>(vfs.f_blocks) * static_cast<int64_t>(vfs.f_frsize);
    info.free_bytes = static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
  }
  char* real = ::realpath(path.c_str(), nullptr);
  const std::string resolved = real ? real : path;
  std::free(real);
  std::ifstream mountinfo("/proc/self/mountinfo");
  std::string line;
  size_t best = 0;
  while (std::getline(mountinfo, line)) {
    // id parent major:minor root mountpoint options... - fstype source superoptions
    std::istringstream in(line);
    std::string id, parent, devno, root, mount;
    in >> id >> parent >> devno >> root >> mount;
    mount = Unescape(mount);
    const size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream tail(line.substr(dash + 3));
    std::string fstype;
    tail >> fstype;
    const bool prefix = resolved == mount || mount == "/" ||
                        (resolved.compare(0, mount.size(), mount) == 0 && resolved[mount.size()] == '/');
    if (prefix && mount.size() >= best) {
      best = mount.size();
      info.fs_type = fstype;
      is_mount_root = resolved == mount;
    }
  }
  info.label = DeviceLink("/dev/disk/by-label", st.st_dev);
  info.uuid = DeviceLink("/dev/disk/by-uuid", st.st_dev);
  if (info.label.empty()) {
    if (std::optional<std::string> cd = pelmak::CdromVolumeLabel(resolved)) info.label = *cd;
  }
}

}  // namespace

ScanResult ScanFolders(const std::vector<std::string>& folders, const ScanOptions& options) {
  ScanResult r;
  r.info.scanned = static_cast<int64_t>(std::time(nullptr));
  r.root.kind = Kind::Folder;
  // The root is kept as the absolute path scanned: "disk1" or "." would name
  // nothing once the catalogue is read from another folder.
  std::vector<std::string> absolute;
  for (const std::string& f : folders) {
    std::error_code error;
    std::string a = std::filesystem::absolute(f, error).lexically_normal().string();
    if (error) a = f;
    while (a.size() > 1 && a.back() == '/') a.pop_back();
    absolute.push_back(a);
    r.info.root += (r.info.root.empty() ? "" : "\n") + a;
  }
  bool mount_root = false;
  if (!folders.empty()) FileSystemFacts(folders[0], r.info, mount_root);
  r.info.name = mount_root && !r.info.label.empty() ? r.info.label : pelmak::OwnFolderName(absolute.at(0));
  // One folder is the volume's root; several are a folder each beneath it,
  // put in list order before the walk, so that the store can follow it.
  std::vector<size_t> place(folders.size(), 0);  // of each folder among the root's entries
  if (folders.size() > 1) {
    r.root.children.resize(folders.size());
    for (size_t i = 0; i < folders.size(); ++i) {
      r.root.children[i].name = pelmak::OwnFolderName(folders[i]);
      r.root.children[i].kind = Kind::Folder;
      r.root.children[i].size = static_cast<int64_t>(i);  // which folder it is, through the sort
    }
    SortLevel(r.root.children);
    for (size_t k = 0; k < folders.size(); ++k) {
      place[static_cast<size_t>(r.root.children[k].size)] = k;
      r.root.children[k].size = 0;
    }
  }
  {
    Units units(options.cancel);
    pelmak::WalkDisk& disk = options.disk ? *options.disk : pelmak::SystemDisk();
    std::deque<pelmak::WalkBounds> bounds;  // of each folder given, for the folders beneath it
    pelmak::WorkPool pool(options.threads);
    Walk walk(options, pool, units, disk);
    {
      const pelmak::WorkPool::WaitOnExit settle{pool};
      if (folders.size() != 1) units.Top(folders.size());
      for (size_t i = 0; i < folders.size(); ++i) {
        const int fd = disk.OpenFolder(AT_FDCWD, folders[i].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
          r.failure = folders[i] + ": " + std::strerror(errno);
          units.Fail();
          break;
        }
        TreeNode* node = folders.size() > 1 ? &r.root.children[place[i]] : &r.root;
        struct statx sx;
        if (folders.size() > 1 && ::statx(fd, "", AT_EMPTY_PATH, STATX_MTIME | STATX_BTIME, &sx) == 0) {
          node->mtime = Seconds(sx.stx_mtime);
          if (sx.stx_mask & STATX_BTIME) node->btime = Seconds(sx.stx_btime);
        }
        const size_t unit = folders.size() > 1 ? place[i] : InUnit::kTop;
        const pelmak::WalkBounds* within = &bounds.emplace_back(pelmak::BoundsOf(folders[i], fd, nullptr, false, disk));
        pool.Submit([&walk, fd, node, path = folders[i], unit, within] {
          walk.Folder(std::make_shared<rp::UniqueFd>(fd), node, path, unit, within, true);
        });
      }
      if (options.store && r.failure.empty()) {
        try {
          options.store(r.info, r.root, units);
        } catch (...) {
          units.Abandon();
          throw;
        }
      }
    }
    if (r.failure.empty()) r.failure = walk.Failure();
  }
  if (options.cancel && options.cancel->load()) {
    r.cancelled = true;
    r.failure = "cancelled";
  }
  return r;
}

}  // namespace catalog
