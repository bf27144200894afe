// The catalogue's schema and its writer. Entries of a volume take one range
// of ids in preorder, so a volume is a range, a folder's subtree is a range,
// and entries need no index beyond their id. They are stored packed, a block
// of consecutive ids to a row (rows.h): a row of its own for each entry cost
// SQLite more time than the walk that found it, and its own header and key.
#include "catalog/catalog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "catalog/fold.h"
#include "catalog/postings.h"
#include "catalog/rows.h"
#include "common/file_failure.h"
#include "common/text.h"
#include "common/unique_fd.h"

namespace catalog {
namespace {

const char* const kSchema = R"(
CREATE TABLE volumes(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  root TEXT NOT NULL,
  scanned INTEGER,
  fs_type TEXT NOT NULL,
  total_bytes INTEGER NOT NULL,
  free_bytes INTEGER NOT NULL,
  label TEXT NOT NULL,
  uuid TEXT NOT NULL,
  files INTEGER NOT NULL,
  folders INTEGER NOT NULL,
  members INTEGER NOT NULL,
  bytes INTEGER NOT NULL,
  source TEXT NOT NULL CHECK(source IN ('scan', 'list')),
  first_entry INTEGER NOT NULL,
  last_entry INTEGER NOT NULL);
CREATE TABLE blocks(
  first INTEGER PRIMARY KEY,
  entries BLOB NOT NULL);
CREATE TABLE grams(
  volume INTEGER NOT NULL REFERENCES volumes(id) ON DELETE CASCADE,
  gram INTEGER NOT NULL,
  postings BLOB NOT NULL,
  PRIMARY KEY(volume, gram));
CREATE TABLE names(
  volume INTEGER NOT NULL REFERENCES volumes(id) ON DELETE CASCADE,
  first INTEGER NOT NULL,
  folded BLOB NOT NULL,
  PRIMARY KEY(volume, first));
)";

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

void MakeFolders(const std::string& file) {
  for (size_t slash = file.find('/', 1); slash != std::string::npos; slash = file.find('/', slash + 1)) {
    const std::string folder = file.substr(0, slash);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
      throw CatalogError("catalogue " + file + ": cannot make the folder " + folder + ": " + std::strerror(errno));
  }
}

void Optional(Statement& s, int i, int64_t v, int64_t none) {
  if (v == none) {
    s.BindNull(i);
  } else {
    s.Bind(i, v);
  }
}

const char* const kVolumeColumns =
    "id, name, root, scanned, fs_type, total_bytes, free_bytes, label, uuid, files, folders, members, bytes, "
    "source, first_entry, last_entry";

VolumeInfo ReadVolume(const Statement& s) {
  VolumeInfo v;
  v.id = s.Int(0);
  v.name = s.Bytes(1);
  v.root = s.Bytes(2);
  v.scanned = s.IsNull(3) ? kNoTime : s.Int(3);
  v.fs_type = s.Bytes(4);
  v.total_bytes = s.Int(5);
  v.free_bytes = s.Int(6);
  v.label = s.Bytes(7);
  v.uuid = s.Bytes(8);
  v.files = s.Int(9);
  v.folders = s.Int(10);
  v.members = s.Int(11);
  v.bytes = s.Int(12);
  v.from_list = s.Bytes(13) == "list";
  v.first_entry = s.Int(14);
  v.last_entry = s.Int(15);
  return v;
}

}  // namespace

std::string_view KindText(Kind kind) {
  switch (kind) {
    case Kind::File: return "file";
    case Kind::Folder: return "folder";
    case Kind::Member: return "member";
  }
  return "file";
}

std::string DefaultCatalogPath() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string base;
  if (data && data[0] == '/') {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home ? home : "") + "/.local/share";
  }
  return base + "/pelorin-suite/catalog.sqlite";
}

Catalog::Catalog(const std::string& path, bool writable) : path_(path), writable_(writable) {
  if (path.empty()) throw CatalogError("catalogue: no file name given");
  const bool existed = Exists(path);
  if (!writable && !existed) throw CatalogError("catalogue " + path + ": no such file (add a volume first)");
  if (writable && existed && ::access(path.c_str(), W_OK) != 0)
    throw CatalogError("catalogue " + path + ": cannot be written: " + std::strerror(errno));
  if (writable && !existed) MakeFolders(path);
  // A reader opens a file it may write for reading and writing all the same,
  // writing nothing itself: only then can its close take the WAL and its
  // index away again instead of leaving them beside the catalogue.
  int flags = SQLITE_OPEN_NOMUTEX;
  if (writable) {
    flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  } else {
    flags |= ::access(path.c_str(), W_OK) == 0 ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
  }
  // SQLite reads a file in WAL mode through its WAL index beside it, and
  // makes it where there is none. Where none is there and none may be made
  // (a read-only disk or share), nobody can be writing the catalogue either
  // but someone allowed more than this user, and it is read as it lies.
  const bool as_it_lies = !writable && !(flags & SQLITE_OPEN_READWRITE) && !Exists(path + "-wal") &&
                          !Exists(path + "-shm") && ::access(rp::ParentOf(path).c_str(), W_OK) != 0;
  if (!writable) PreparePageCacheMemory();
  db_ = std::make_unique<Database>(path, flags, as_it_lies);
  // A second writer waits for the first one's transaction, which holds only
  // the storing of a scan, not its walk.
  sqlite3_busy_timeout(db_->handle(), 600000);
  CheckSchema(writable);
}

Catalog::~Catalog() {
  if (db_ && writable_) sqlite3_exec(db_->handle(), "PRAGMA optimize", nullptr, nullptr, nullptr);
}

namespace {

// The first schema kept a row for each entry; its rows become blocks, in one
// transaction, so a catalogue is whole in the one form or the other.
void MigrateRowsToBlocks(Database& db) {
  Transaction t(db);
  db.Exec("CREATE TABLE blocks(first INTEGER PRIMARY KEY, entries BLOB NOT NULL)");
  Statement rows(db,
                 "SELECT e.id, coalesce(e.parent, 0), e.name, coalesce(e.text, ''), coalesce(e.folded, ''), e.kind, "
                 "e.size, coalesce(e.size_text, ''), e.mtime, e.btime, coalesce(e.archive_entries, -1), "
                 "coalesce(e.last, e.id), v.id FROM entries e JOIN volumes v ON e.id BETWEEN v.first_entry AND "
                 "v.last_entry ORDER BY e.id");
  Statement put(db, "INSERT INTO blocks(first, entries) VALUES(?, ?)");
  Statement page(db, "PRAGMA page_size");
  page.Step();
  const size_t most = BlockBytes(page.Int(0));
  std::string block, entry;
  int64_t first = 0, next = 0, volume = 0, previous_mtime = 0, in_block = 0;
  auto flush = [&] {
    if (in_block == 0) return;
    put.Bind(1, first).BindBlob(2, block).Run();
    block.clear();
    in_block = 0;
  };
  while (rows.Step()) {
    const int64_t id = rows.Int(0);
    NewEntry e;
    e.parent = rows.Int(1) == 0 ? -1 : rows.Int(1);
    e.name = rows.Bytes(2);
    e.kind = static_cast<Kind>(rows.Int(5));
    e.size = rows.Int(6);
    e.size_text = rows.Bytes(7);
    e.mtime = rows.IsNull(8) ? kNoTime : rows.Int(8);
    e.btime = rows.IsNull(9) ? kNoTime : rows.Int(9);
    e.archive_entries = rows.Int(10);
    e.last = rows.Int(11);
    std::string again;
    const bool plain = FoldPlainJapanese(e.name, true, again) && again == rows.Bytes(4);
    // Encoded on its own first: whether it still fits decides its block,
    // and a new block counts its times afresh.
    int64_t mtime = previous_mtime;
    entry.clear();
    EncodeEntry(entry, mtime, e, id, rows.Bytes(3), rows.Bytes(4), plain);
    if (id != next || rows.Int(12) != volume || block.size() + entry.size() > most) {
      flush();
      first = id;
      volume = rows.Int(12);
      mtime = 0;
      entry.clear();
      EncodeEntry(entry, mtime, e, id, rows.Bytes(3), rows.Bytes(4), plain);
    }
    block += entry;
    previous_mtime = mtime;
    ++in_block;
    next = id + 1;
  }
  flush();
  db.Exec("DROP TABLE entries");
  db.Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
  t.Commit();
}

}  // namespace

void Catalog::CheckSchema(bool writable) {
  // Nothing is written before the file has shown that it is a catalogue of
  // ours (or empty), so a file of anything else is left as it was.
  int64_t version = 0, tables = 0;
  std::optional<Statement> check;  // whether the volumes can be read, once the schema is as it should be
  try {
    Statement v(*db_, "PRAGMA user_version");
    if (v.Step()) version = v.Int(0);
    if (version == 0) {
      Statement t(*db_, "SELECT count(*) FROM sqlite_master");
      if (t.Step()) tables = t.Int(0);
    } else if (version <= kSchemaVersion) {
      check.emplace(*db_, "SELECT count(*) FROM volumes");  // which reads the schema, as the count above does
    }
  } catch (const CatalogError&) {
    const bool other_file = (sqlite3_extended_errcode(db_->handle()) & 0xFF) == SQLITE_NOTADB;
    throw CatalogError("catalogue " + path_ +
                       (other_file ? ": not a catalogue: " : ": cannot be read as a catalogue: ") +
                       sqlite3_errmsg(db_->handle()));
  }
  if (version > kSchemaVersion)
    throw CatalogError("catalogue " + path_ + ": made by a newer version of pelorin-cli (schema " +
                       std::to_string(version) + ", this one knows " + std::to_string(kSchemaVersion) +
                       "); left unchanged");
  if (version == 0 && tables > 0)
    throw CatalogError("catalogue " + path_ + ": not a catalogue: an SQLite file of something else");
  if (version == 0 && !writable) throw CatalogError("catalogue " + path_ + ": not a catalogue: an empty file");
  if (version == 1 && sqlite3_db_readonly(db_->handle(), "main") == 1)
    throw CatalogError("catalogue " + path_ +
                       ": made by an older version of pelorin-cli (schema 1), which must be brought up to date once "
                       "where it can be written; left unchanged");
  if (writable || version == 1) {
    // Blocks of entries fill a few large pages better than many small
    // ones; the size is taken only by a file that holds nothing yet.
    if (version == 0) db_->Exec("PRAGMA page_size=16384");
    Statement wal(*db_, "PRAGMA journal_mode=WAL");
    wal.Run();
    db_->Exec("PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON");
    if (version == 0) {
      Transaction t(*db_);
      db_->Exec(kSchema);
      db_->Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
      t.Commit();
    } else if (version == 1) {
      MigrateRowsToBlocks(*db_);
    } else if (version < kSchemaVersion) {
      // The second schema's blocks are read as they are; the blocks written
      // from now on may leave a folded text to be made again, which a
      // program of that schema would take as empty.
      db_->Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
    }
  }
  if (!check) check.emplace(*db_, "SELECT count(*) FROM volumes");
  try {
    check->Run();
  } catch (const CatalogError& e) {
    throw CatalogError("catalogue " + path_ + ": damaged: " + sqlite3_errmsg(db_->handle()));
  }
}

int Catalog::data_fd() {
  if (!data_fd_tried_) data_fd_.Reset(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  data_fd_tried_ = true;
  return data_fd_.get();
}

std::vector<VolumeInfo> Catalog::Volumes() {
  Statement s(*db_, (std::string("SELECT ") + kVolumeColumns + " FROM volumes ORDER BY name").c_str());
  std::vector<VolumeInfo> out;
  while (s.Step()) out.push_back(ReadVolume(s));
  return out;
}

std::optional<VolumeInfo> Catalog::FindVolume(std::string_view name) {
  Statement s(*db_, (std::string("SELECT ") + kVolumeColumns + " FROM volumes WHERE name = ?").c_str());
  s.Bind(1, name);
  if (!s.Step()) return std::nullopt;
  return ReadVolume(s);
}

namespace {

void DeleteVolume(Database& db, const VolumeInfo& v) {
  Statement e(db, "DELETE FROM blocks WHERE first BETWEEN ? AND ?");
  e.Bind(1, v.first_entry).Bind(2, v.last_entry).Run();
  Statement d(db, "DELETE FROM volumes WHERE id = ?");
  d.Bind(1, v.id).Run();
}

}  // namespace

bool Catalog::Remove(std::string_view name) {
  Transaction t(*db_);
  const std::optional<VolumeInfo> v = FindVolume(name);
  if (!v) return false;
  DeleteVolume(*db_, *v);
  t.Commit();
  return true;
}

namespace {

// Starts the disk writing the catalogue and its WAL while the volume is
// still being stored, and while SQLite copies the WAL into the catalogue: the
// syncs SQLite makes then wait for what little is left, not for all of it.
// Nothing about what is synced, or when, changes.
class WriteBehind {
 public:
  // `data`: the catalogue itself, open as long as SQLite has it open.
  WriteBehind(const std::string& path, int data) : path_(path), data_(data), thread_([this] { Run(); }) {}
  ~WriteBehind() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  void Run() {
    // SQLite locks the WAL through the catalogue and its -shm, never the WAL
    // itself, so closing this descriptor of it takes no lock of SQLite's away.
    rp::UniqueFd wal;
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::milliseconds(20), [this] { return stop_; })) {
      if (wal.get() < 0) wal.Reset(::open((path_ + "-wal").c_str(), O_RDONLY | O_CLOEXEC));
      for (int fd : {data_, wal.get()})
        if (fd >= 0) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
  }

  const std::string path_;
  const int data_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

// Copies what the writer has committed from the WAL into the catalogue,
// through a connection of its own, while the writer goes on: the pages of a
// volume staged in many transactions then reach the catalogue beside the
// walk, not all at its end, and the WAL starts again from its beginning
// instead of growing to the volume's size.
class Checkpointer {
 public:
  explicit Checkpointer(const std::string& path)
      : db_(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX) {
    // A connection learns that the file is in WAL mode at its first read.
    Statement(db_, "SELECT count(*) FROM sqlite_master").Run();
    thread_ = std::thread([this] { Run(); });
  }
  ~Checkpointer() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  // A transaction was committed.
  void Committed() {
    {
      std::lock_guard lock(mutex_);
      ++wanted_;
    }
    wake_.notify_all();
  }
  // Until every frame committed so far is in the catalogue; false when a
  // reader still needs some of them, or the copying failed.
  bool CaughtUp() {
    std::unique_lock lock(mutex_);
    const uint64_t wanted = wanted_;
    done_.wait(lock, [&] { return finished_ >= wanted; });
    return whole_;
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || finished_ < wanted_; });
      if (stop_) return;
      const uint64_t wanted = wanted_;
      lock.unlock();
      // Passive: it waits for nobody, and a failure leaves the frames for
      // the checkpoint at the close.
      int frames = 0, copied = 0;
      const int rc =
          sqlite3_wal_checkpoint_v2(db_.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &frames, &copied);
      lock.lock();
      finished_ = wanted;
      whole_ = rc == SQLITE_OK && frames == copied;
      done_.notify_all();
    }
  }

  Database db_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  bool stop_ = false;
  uint64_t wanted_ = 0, finished_ = 0;  // transactions committed, and copied as far as then
  bool whole_ = false;
  std::thread thread_;
};

// Joins the runs' posting lists into the volume's on a thread of its own, in
// the order the runs came: the writer's thread, which the storing waits for,
// only hands them over.
class GramMerger {
 public:
  GramMerger() : thread_([this] { Run(); }) {}
  ~GramMerger() { Finish(); }
  void Add(PostingsBuilder&& run) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(run));
    }
    wake_.notify_all();
  }
  // Every list, once all runs are joined.
  PostingsBuilder& Finish() {
    if (thread_.joinable()) {
      {
        std::lock_guard lock(mutex_);
        done_ = true;
      }
      wake_.notify_all();
      thread_.join();
    }
    return all_;
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return done_ || !queue_.empty(); });
      if (queue_.empty()) return;
      PostingsBuilder run = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      all_.Append(std::move(run));
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<PostingsBuilder> queue_;
  bool done_ = false;
  PostingsBuilder all_;
  std::thread thread_;
};

// One writer of volumes at a time, for the whole of its storing: a volume
// staged in several transactions takes its ids before another may look for
// free ones. An advisory lock on the catalogue file, beside SQLite's own.
class WriterLock {
 public:
  WriterLock(const std::string& path, int fd) : fd_(fd) {
    if (fd_ < 0) return;
    // As long as a second writer would wait for the first one's transaction.
    for (int waited_ms = 0; ::flock(fd_, LOCK_EX | LOCK_NB) != 0; waited_ms += 20) {
      if (errno != EWOULDBLOCK && errno != EINTR) {
        fd_ = -1;  // no such locks here: the writer keeps to one transaction
        return;
      }
      if (waited_ms >= 600000)
        throw CatalogError("catalogue " + path + ": another program has been storing a volume in it for ten minutes");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    held_ = true;
  }
  ~WriterLock() {
    if (held_) ::flock(fd_, LOCK_UN);
  }
  bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

// What a volume staged in earlier transactions left behind when its program
// was killed before the last one: rows beyond every volume, seen by no reader.
void DeleteStaged(Database& db, int64_t first_entry, int64_t volume_id) {
  Statement b(db, "DELETE FROM blocks WHERE first >= ?");
  b.Bind(1, first_entry).Run();
  Statement n(db, "DELETE FROM names WHERE volume >= ?");
  n.Bind(1, volume_id).Run();
  Statement g(db, "DELETE FROM grams WHERE volume >= ?");
  g.Bind(1, volume_id).Run();
}

// The first entry id and the volume id after every volume's.
std::pair<int64_t, int64_t> NextIds(Database& db) {
  Statement top(db,
                "SELECT coalesce(max(max(last_entry, first_entry - 1)), 0) + 1, coalesce(max(id), 0) + 1 FROM volumes");
  top.Step();
  return {top.Int(0), top.Int(1)};
}

// A staged volume commits after about this many bytes of rows, and waits for
// the checkpointer after so many commits.
constexpr size_t kStagedBytes = 4 << 20;
constexpr int kCommitsToRestart = 4;

}  // namespace

struct VolumeWriter::Impl {
  Impl(Catalog& c, VolumeInfo i)
      : write_behind(c.path(), c.data_fd()),
        lock(c.path(), c.data_fd()),
        db(c.db()),
        info(std::move(i)) {}

  void Prepare() {
    insert_block.emplace(db, "INSERT INTO blocks(first, entries) VALUES(?, ?)");
    insert_names.emplace(db, "INSERT INTO names(volume, first, folded) VALUES(?, ?, ?)");
  }
  // `bytes` more of rows stored: a staged volume commits them now and then.
  // `restart`: the WAL may start again, worth a wait while more is to come.
  void Staged(size_t bytes, bool restart = true) {
    if (!staged || (staged_bytes += bytes) < kStagedBytes) return;
    transaction->Commit();
    checkpointer->Committed();
    staged_bytes = 0;
    // The WAL starts again from its beginning only at a transaction that
    // begins once it is all in the catalogue: now and then the writer waits
    // for the checkpointer, which has done most of it by then.
    if (restart && ++commits_since_restart >= kCommitsToRestart && checkpointer->CaughtUp())
      commits_since_restart = 0;
    transaction.emplace(db);
  }
  // The volume's row, with its ids and figures.
  void InsertVolume() {
    VolumeInfo& v = info;
    Statement add(db,
                  "INSERT INTO volumes(id, name, root, scanned, fs_type, total_bytes, free_bytes, label, uuid, files, "
                  "folders, members, bytes, source, first_entry, last_entry) "
                  "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    add.Bind(1, v.id).Bind(2, v.name).Bind(3, v.root);
    Optional(add, 4, v.scanned, kNoTime);
    add.Bind(5, v.fs_type).Bind(6, v.total_bytes).Bind(7, v.free_bytes).Bind(8, v.label).Bind(9, v.uuid);
    add.Bind(10, v.files).Bind(11, v.folders).Bind(12, v.members).Bind(13, v.bytes);
    add.Bind(14, std::string_view(v.from_list ? "list" : "scan")).Bind(15, v.first_entry).Bind(16, v.last_entry);
    add.Run();
  }

  WriteBehind write_behind;
  WriterLock lock;
  Database& db;
  VolumeInfo info;
  size_t block_bytes = 0;
  // A new volume is staged: its rows go in in transactions of their own,
  // under ids beyond every volume's, and its row in the volumes table, the
  // one thing readers look for, comes in the last one. A volume that
  // replaces another keeps to one transaction that first deletes the old
  // one, so that the new rows take the old one's pages, not new ones.
  bool staged = false;
  size_t staged_bytes = 0;
  int commits_since_restart = 0;
  std::optional<Checkpointer> checkpointer;
  std::optional<Transaction> transaction;
  std::optional<Statement> insert_block;
  std::optional<Statement> insert_names;
  GramMerger grams;
  bool committed = false;
};

VolumeWriter::VolumeWriter(Catalog& catalog, VolumeInfo info)
    : impl_(std::make_unique<Impl>(catalog, std::move(info))) {
  Impl& m = *impl_;
  Database& db = m.db;
  // A small cache: pages go to the WAL while the volume is stored, and from
  // there to the disk, instead of all at the commit.
  db.Exec("PRAGMA cache_size=-8192");
  Statement page(db, "PRAGMA page_size");
  page.Step();
  m.block_bytes = catalog::BlockBytes(page.Int(0));
  m.transaction.emplace(db);
  const std::optional<VolumeInfo> old = catalog.FindVolume(m.info.name);
  if (m.lock.held()) {
    const auto [first_entry, id] = NextIds(db);
    DeleteStaged(db, first_entry, id);
  }
  m.staged = m.lock.held() && !old;
  if (old) DeleteVolume(db, *old);
  const auto [first_entry, id] = NextIds(db);
  m.info.id = id;
  m.info.first_entry = first_entry;
  m.info.last_entry = first_entry - 1;
  m.info.files = m.info.folders = m.info.members = m.info.bytes = 0;
  if (m.staged) {
    m.transaction->Commit();
    m.transaction.reset();
    // Its names and grams go in before the row of the volume they belong to.
    db.Exec("PRAGMA foreign_keys=OFF");
    sqlite3_wal_autocheckpoint(db.handle(), 0);
    m.checkpointer.emplace(catalog.path());
    m.transaction.emplace(db);
  } else {
    m.InsertVolume();
  }
  m.Prepare();
}

VolumeWriter::~VolumeWriter() {
  Impl& m = *impl_;
  if (!m.staged) return;
  m.insert_block.reset();
  m.insert_names.reset();
  m.transaction.reset();
  m.checkpointer.reset();
  sqlite3_wal_autocheckpoint(m.db.handle(), 1000);
  sqlite3_exec(m.db.handle(), "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);
  if (m.committed) return;
  // What was staged is taken away again; where that fails (a full disk), the
  // next writer does it, and no reader sees it meanwhile.
  try {
    Transaction t(m.db);
    DeleteStaged(m.db, m.info.first_entry, m.info.id);
    t.Commit();
  } catch (const CatalogError&) {
  }
}

size_t VolumeWriter::BlockBytes() const { return impl_->block_bytes; }

FoldedName FoldName(std::string_view name) {
  FoldedName f;
  // Most names are ASCII or plain Japanese: valid as they are, and folded
  // without ICU.
  std::string plain;
  if (FoldPlainJapanese(name, true, plain)) {
    if (plain != name) {
      f.folded = std::move(plain);
      f.plain = true;
    }
    return f;
  }
  if (!rp::IsValidUtf8(name)) f.text = rp::ToValidUtf8(name);
  const std::string_view text = f.text.empty() ? name : std::string_view(f.text);
  std::string folded = FoldForSearch(text);
  if (folded != text) f.folded = std::move(folded);
  return f;
}

void VolumeWriter::AddRun(EncodedRun&& run) {
  Impl& m = *impl_;
  if (run.first != count_) throw std::logic_error("catalogue: runs of entries out of order");
  for (const auto& [first, block] : run.blocks) {
    m.insert_block->Bind(1, m.info.first_entry + first).BindBlob(2, block).Run();
    m.Staged(block.size());
  }
  for (const auto& [first, names] : run.names) {
    m.insert_names->Bind(1, m.info.id).Bind(2, first).BindBlob(3, names).Run();
    m.Staged(names.size());
  }
  m.grams.Add(std::move(run.grams));
  count_ += run.count;
  m.info.files += run.files;
  m.info.folders += run.folders;
  m.info.members += run.members;
  m.info.bytes += run.bytes;
}

void VolumeWriter::Commit() {
  Impl& m = *impl_;
  m.info.last_entry = m.info.first_entry + count_ - 1;
  // In the order of their keys: each goes in at the end of the index.
  const PostingsBuilder& grams = m.grams.Finish();
  std::vector<std::pair<Gram, std::string_view>> lists;
  lists.reserve(grams.size());
  grams.ForEach([&](Gram gram, std::string_view postings) { lists.push_back({gram, postings}); });
  std::sort(lists.begin(), lists.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Statement g(m.db, "INSERT INTO grams(volume, gram, postings) VALUES(?, ?, ?)");
  for (const auto& [gram, postings] : lists) {
    g.Bind(1, m.info.id).Bind(2, gram).BindBlob(3, postings).Run();
    m.Staged(postings.size(), false);
  }
  if (m.staged) {
    m.transaction->Commit();
    m.checkpointer->Committed();
    m.db.Exec("PRAGMA foreign_keys=ON");
    m.transaction.emplace(m.db);
    m.InsertVolume();
  } else {
    Statement u(m.db,
                "UPDATE volumes SET files = ?, folders = ?, members = ?, bytes = ?, last_entry = ? WHERE id = ?");
    u.Bind(1, m.info.files).Bind(2, m.info.folders).Bind(3, m.info.members).Bind(4, m.info.bytes);
    u.Bind(5, m.info.last_entry).Bind(6, m.info.id).Run();
  }
  m.transaction->Commit();
  m.committed = true;
}

}  // namespace catalog
