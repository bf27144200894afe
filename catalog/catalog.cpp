// The catalogue's schema and its writer. Entries of a volume take one range
// of row ids in preorder, so a volume is a range, a folder's subtree is a
// range, and rows need no index beyond their id. Entries declare no foreign
// keys: checking them would take an index per row that the catalogue's size
// cannot afford, and the one writer keeps them whole inside its transaction.
#include "catalog/catalog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "catalog/fold.h"
#include "catalog/postings.h"
#include "common/text.h"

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
CREATE TABLE entries(
  id INTEGER PRIMARY KEY,
  volume INTEGER NOT NULL,
  parent INTEGER,
  name BLOB NOT NULL,
  text TEXT,
  folded TEXT,
  kind INTEGER NOT NULL,
  size INTEGER NOT NULL,
  size_text TEXT,
  mtime INTEGER,
  btime INTEGER,
  archive_entries INTEGER,
  last INTEGER);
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
  db_ = std::make_unique<Database>(path, flags);
  // A second writer waits for the first one's transaction, which holds only
  // the storing of a scan, not its walk.
  sqlite3_busy_timeout(db_->handle(), 600000);
  CheckSchema(writable);
}

Catalog::~Catalog() {
  if (db_ && writable_) sqlite3_exec(db_->handle(), "PRAGMA optimize", nullptr, nullptr, nullptr);
}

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
  if (writable) {
    Statement wal(*db_, "PRAGMA journal_mode=WAL");
    wal.Run();
    db_->Exec("PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON");
    if (version == 0) {
      Transaction t(*db_);
      db_->Exec(kSchema);
      db_->Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
      t.Commit();
    }
  }
  Statement check(*db_, "SELECT count(*) FROM volumes");
  try {
    check.Run();
  } catch (const CatalogError& e) {
    throw CatalogError("catalogue " + path_ + ": damaged: " + sqlite3_errmsg(db_->handle()));
  }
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
  Statement e(db, "DELETE FROM entries WHERE id BETWEEN ? AND ?");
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

// Rows go in 32 at a time: one statement's overhead for many rows.
constexpr int kBatchRows = 32;
constexpr int kColumns = 13;
constexpr size_t kNamesChunk = 256 * 1024;

std::string InsertSql(int rows) {
  std::string sql =
      "INSERT INTO entries(id, volume, parent, name, text, folded, kind, size, size_text, mtime, btime, "
      "archive_entries, last) VALUES";
  for (int r = 0; r < rows; ++r) sql += r ? ",(?,?,?,?,?,?,?,?,?,?,?,?,?)" : "(?,?,?,?,?,?,?,?,?,?,?,?,?)";
  return sql;
}

// A row waiting for its batch, holding its own copies of the texts.
struct PendingRow {
  int64_t id, parent, kind, size, mtime, btime, archive_entries, last;
  std::string name, text, folded, size_text;
};

struct VolumeWriter::Impl {
  Impl(Catalog& c, VolumeInfo i)
      : db(c.db()),
        info(std::move(i)),
        transaction(db),
        insert_one(db, InsertSql(1).c_str()),
        insert_batch(db, InsertSql(kBatchRows).c_str()),
        insert_names(db, "INSERT INTO names(volume, first, folded) VALUES(?, ?, ?)") {
    pending.reserve(kBatchRows);
  }

  // The folded names in entry order, each ended by a NUL, in pieces of about
  // kNamesChunk bytes: what a search scans where the index cannot answer.
  void AddName(std::string_view folded, int64_t index) {
    if (names.empty()) names_first = index;
    names.append(folded);
    names.push_back('\0');
    if (names.size() >= kNamesChunk) FlushNames();
  }
  void FlushNames() {
    if (names.empty()) return;
    insert_names.Bind(1, info.id).Bind(2, names_first).BindBlob(3, names).Run();
    names.clear();
  }

  void Bind(Statement& s, int base, const PendingRow& r) {
    s.Bind(base + 1, r.id).Bind(base + 2, info.id);
    Optional(s, base + 3, r.parent, 0);
    s.BindBlob(base + 4, r.name);
    if (r.text.empty()) {
      s.BindNull(base + 5);
    } else {
      s.Bind(base + 5, r.text);
    }
    if (r.folded.empty()) {
      s.BindNull(base + 6);
    } else {
      s.Bind(base + 6, r.folded);
    }
    s.Bind(base + 7, r.kind).Bind(base + 8, r.size);
    if (r.size_text.empty()) {
      s.BindNull(base + 9);
    } else {
      s.Bind(base + 9, r.size_text);
    }
    Optional(s, base + 10, r.mtime, kNoTime);
    Optional(s, base + 11, r.btime, kNoTime);
    Optional(s, base + 12, r.archive_entries, -1);
    Optional(s, base + 13, r.last, r.id);
  }

  void Flush() {
    if (static_cast<int>(pending.size()) == kBatchRows) {
      for (int r = 0; r < kBatchRows; ++r) Bind(insert_batch, r * kColumns, pending[static_cast<size_t>(r)]);
      insert_batch.Run();
    } else {
      for (const PendingRow& r : pending) {
        Bind(insert_one, 0, r);
        insert_one.Run();
      }
    }
    pending.clear();
  }

  Database& db;
  VolumeInfo info;
  Transaction transaction;
  Statement insert_one;
  Statement insert_batch;
  Statement insert_names;
  std::vector<PendingRow> pending;
  std::string names;
  int64_t names_first = 0;
  std::vector<PostingsBuilder> grams = std::vector<PostingsBuilder>(1);  // each gram in one of them
  std::vector<Gram> name_grams;
};

VolumeWriter::VolumeWriter(Catalog& catalog, VolumeInfo info)
    : impl_(std::make_unique<Impl>(catalog, std::move(info))) {
  Database& db = impl_->db;
  db.Exec("PRAGMA cache_size=-65536");
  if (std::optional<VolumeInfo> old = catalog.FindVolume(impl_->info.name)) DeleteVolume(db, *old);
  Statement top(db, "SELECT coalesce(max(id), 0) + 1 FROM entries");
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

FoldedName FoldName(std::string_view name) {
  FoldedName f;
  if (!rp::IsValidUtf8(name)) f.text = rp::ToValidUtf8(name);
  const std::string_view text = f.text.empty() ? name : std::string_view(f.text);
  std::string folded = FoldForSearch(text);
  if (folded != text) f.folded = std::move(folded);
  return f;
}

int64_t VolumeWriter::Add(const NewEntry& e) {
  const FoldedName f = FoldName(e.name);
  const int64_t index = AddFolded(e, f);
  NameGrams(CodePoints(f.folded.empty() ? (f.text.empty() ? e.name : std::string_view(f.text)) : f.folded),
            impl_->name_grams);
  for (Gram g : impl_->name_grams) impl_->grams.front().Add(g, static_cast<uint32_t>(index));
  return index;
}

int64_t VolumeWriter::AddFolded(const NewEntry& e, const FoldedName& f) {
  Impl& m = *impl_;
  const int64_t index = count_++;
  const int64_t id = m.info.first_entry + index;
  // The texts are stored only where they differ from the name.
  m.pending.push_back({id, e.parent < 0 ? 0 : m.info.first_entry + e.parent, static_cast<int64_t>(e.kind), e.size,
                       e.mtime, e.btime, e.archive_entries, e.last > index ? m.info.first_entry + e.last : id,
                       std::string(e.name), f.text, f.folded, std::string(e.size_text)});
  if (static_cast<int>(m.pending.size()) == kBatchRows) m.Flush();
  m.AddName(!f.folded.empty() ? std::string_view(f.folded)
            : !f.text.empty() ? std::string_view(f.text)
                              : e.name,
            index);
  switch (e.kind) {
    case Kind::File: ++m.info.files; m.info.bytes += e.size; break;
    case Kind::Folder: ++m.info.folders; break;
    case Kind::Member: ++m.info.members; break;
  }
  return index;
}

void VolumeWriter::AddPostings(std::vector<PostingsBuilder>&& parts) {
  for (PostingsBuilder& p : parts) impl_->grams.push_back(std::move(p));
}

void VolumeWriter::Commit() {
  Impl& m = *impl_;
  m.Flush();
  m.FlushNames();
  Statement g(m.db, "INSERT INTO grams(volume, gram, postings) VALUES(?, ?, ?)");
  for (const PostingsBuilder& part : m.grams)
    part.ForEach([&](Gram gram, std::string_view postings) {
      g.Bind(1, m.info.id).Bind(2, gram).BindBlob(3, postings).Run();
    });
  m.info.last_entry = m.info.first_entry + count_ - 1;
  Statement u(m.db, "UPDATE volumes SET files = ?, folders = ?, members = ?, bytes = ?, last_entry = ? WHERE id = ?");
  u.Bind(1, m.info.files).Bind(2, m.info.folders).Bind(3, m.info.members).Bind(4, m.info.bytes);
  u.Bind(5, m.info.last_entry).Bind(6, m.info.id).Run();
  m.transaction.Commit();
}

}  // namespace catalog
