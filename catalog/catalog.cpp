// The catalogue's schema and its writer. Entries of a volume take one range
// of ids in preorder, so a volume is a range, a folder's subtree is a range,
// and entries need no index beyond their id. They are stored packed, a block
// of consecutive ids to a row (rows.h): a row of its own for each entry cost
// SQLite more time than the walk that found it, and its own header and key.
#include "catalog/catalog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "catalog/fold.h"
#include "catalog/postings.h"
#include "catalog/rows.h"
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
  if (!writable) PreparePageCacheMemory();
  db_ = std::make_unique<Database>(path, flags);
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
    // Encoded on its own first: whether it still fits decides its block,
    // and a new block counts its times afresh.
    int64_t mtime = previous_mtime;
    entry.clear();
    EncodeEntry(entry, mtime, e, id, rows.Bytes(3), rows.Bytes(4));
    if (id != next || rows.Int(12) != volume || block.size() + entry.size() > most) {
      flush();
      first = id;
      volume = rows.Int(12);
      mtime = 0;
      entry.clear();
      EncodeEntry(entry, mtime, e, id, rows.Bytes(3), rows.Bytes(4));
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
  try {
    Statement v(*db_, "PRAGMA user_version");
    if (v.Step()) version = v.Int(0);
    Statement t(*db_, "SELECT count(*) FROM sqlite_master");
    if (t.Step()) tables = t.Int(0);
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
    }
  }
  Statement check(*db_, "SELECT count(*) FROM volumes");
  try {
    check.Run();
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

}  // namespace

struct VolumeWriter::Impl {
  Impl(Catalog& c, VolumeInfo i)
      : write_behind(c.path(), c.data_fd()),
        db(c.db()),
        info(std::move(i)),
        transaction(db),
        insert_block(db, "INSERT INTO blocks(first, entries) VALUES(?, ?)"),
        insert_names(db, "INSERT INTO names(volume, first, folded) VALUES(?, ?, ?)") {}

  WriteBehind write_behind;
  Database& db;
  VolumeInfo info;
  size_t block_bytes = 0;
  Transaction transaction;
  Statement insert_block;
  Statement insert_names;
  PostingsBuilder grams;
};

VolumeWriter::VolumeWriter(Catalog& catalog, VolumeInfo info)
    : impl_(std::make_unique<Impl>(catalog, std::move(info))) {
  Database& db = impl_->db;
  // A small cache: pages go to the WAL while the volume is stored, and from
  // there to the disk, instead of all at the commit.
  db.Exec("PRAGMA cache_size=-8192");
  Statement page(db, "PRAGMA page_size");
  page.Step();
  impl_->block_bytes = catalog::BlockBytes(page.Int(0));
  if (std::optional<VolumeInfo> old = catalog.FindVolume(impl_->info.name)) DeleteVolume(db, *old);
  Statement top(db, "SELECT coalesce(max(max(last_entry, first_entry - 1)), 0) + 1 FROM volumes");
  top.Step();
  impl_->info.first_entry = top.Int(0);
  impl_->info.last_entry = impl_->info.first_entry - 1;
  VolumeInfo& v = impl_->info;
  Statement add(db,
                "INSERT INTO volumes(name, root, scanned, fs_type, total_bytes, free_bytes, label, uuid, files, "
                "folders, members, bytes, source, first_entry, last_entry) "
                "VALUES(?, ?, ?, ?, ?, ?, ?, ?, 0, 0, 0, 0, ?, ?, ?)");
  add.Bind(1, v.name).Bind(2, v.root);
  Optional(add, 3, v.scanned, kNoTime);
  add.Bind(4, v.fs_type).Bind(5, v.total_bytes).Bind(6, v.free_bytes).Bind(7, v.label).Bind(8, v.uuid);
  add.Bind(9, std::string_view(v.from_list ? "list" : "scan")).Bind(10, v.first_entry).Bind(11, v.last_entry);
  add.Run();
  v.id = db.LastInsertRowid();
}

VolumeWriter::~VolumeWriter() = default;

size_t VolumeWriter::BlockBytes() const { return impl_->block_bytes; }

FoldedName FoldName(std::string_view name) {
  FoldedName f;
  // Most names are ASCII: valid as they are, and folded by lower case alone.
  bool ascii = true, upper = false;
  for (const char c : name) {
    ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    upper = upper || (c >= 'A' && c <= 'Z');
  }
  if (ascii) {
    if (upper) f.folded = FoldForSearch(name);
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
  for (const auto& [first, block] : run.blocks)
    m.insert_block.Bind(1, m.info.first_entry + first).BindBlob(2, block).Run();
  for (const auto& [first, names] : run.names) m.insert_names.Bind(1, m.info.id).Bind(2, first).BindBlob(3, names).Run();
  m.grams.Append(std::move(run.grams));
  count_ += run.count;
  m.info.files += run.files;
  m.info.folders += run.folders;
  m.info.members += run.members;
  m.info.bytes += run.bytes;
}

void VolumeWriter::Commit() {
  Impl& m = *impl_;
  // In the order of their keys: each goes in at the end of the index.
  std::vector<std::pair<Gram, std::string_view>> lists;
  lists.reserve(m.grams.size());
  m.grams.ForEach([&](Gram gram, std::string_view postings) { lists.push_back({gram, postings}); });
  std::sort(lists.begin(), lists.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Statement g(m.db, "INSERT INTO grams(volume, gram, postings) VALUES(?, ?, ?)");
  for (const auto& [gram, postings] : lists) g.Bind(1, m.info.id).Bind(2, gram).BindBlob(3, postings).Run();
  m.info.last_entry = m.info.first_entry + count_ - 1;
  Statement u(m.db, "UPDATE volumes SET files = ?, folders = ?, members = ?, bytes = ?, last_entry = ? WHERE id = ?");
  u.Bind(1, m.info.files).Bind(2, m.info.folders).Bind(3, m.info.members).Bind(4, m.info.bytes);
  u.Bind(5, m.info.last_entry).Bind(6, m.info.id).Run();
  m.transaction.Commit();
}

}  // namespace catalog
