#include "catalog/sqlite_db.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace catalog {

void PreparePageCacheMemory() {
  static const bool done = [] {
    constexpr size_t kHuge = size_t{2} << 20;
    int header = 0;
    if (sqlite3_config(SQLITE_CONFIG_PCACHE_HDRSZ, &header) != SQLITE_OK) return false;
    // Slots for pages of up to 16 KiB, a catalogue's; as many as fit in 2 MiB,
    // which is about SQLite's default cache of 2,000 KiB. Pages beyond them,
    // or larger, take memory as before.
    const size_t slot = (16384 + static_cast<size_t>(header) + 7) & ~size_t{7};
    const int slots = static_cast<int>(kHuge / slot);
    // Twice the size, so that a piece aligned to a huge page lies inside.
    void* const map = mmap(nullptr, 2 * kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return false;
    const auto start = reinterpret_cast<uintptr_t>(map);
    auto* const piece = reinterpret_cast<char*>((start + kHuge - 1) & ~(kHuge - 1));
    madvise(piece, kHuge, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    madvise(piece, kHuge, MADV_POPULATE_WRITE);  // where the kernel cannot, pages come as they are touched
#endif
    if (sqlite3_config(SQLITE_CONFIG_PAGECACHE, piece, static_cast<int>(slot), slots) != SQLITE_OK) {
      munmap(map, 2 * kHuge);  // SQLite was in use already
      return false;
    }
    return true;
  }();
  (void)done;
}

namespace {

// The path as an SQLite URI with `query`, every byte that could be read as
// part of the URI's syntax escaped.
std::string FileUri(const std::string& path, const char* query) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  // "file://x" would name the host x.
  size_t from = 0;
  if (path.size() > 1 && path[0] == '/' && path[1] == '/') {
    uri += "//";
    while (from + 1 < path.size() && path[from + 1] == '/') ++from;
  }
  for (size_t i = from; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      uri.push_back(static_cast<char>(c));
    } else {
      uri.push_back('%');
      uri.push_back(kHex[c >> 4]);
      uri.push_back(kHex[c & 15]);
    }
  }
  return uri + "?" + query;
}

}  // namespace

Database::Database(const std::string& path, int flags, bool immutable) : path_(path) {
  const int rc = immutable ? sqlite3_open_v2(FileUri(path, "immutable=1").c_str(), &db_, flags | SQLITE_OPEN_URI, nullptr)
                           : sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    const std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw CatalogError("catalogue " + path + ": cannot open: " + why);
  }
  sqlite3_extended_result_codes(db_, 1);
}

Database::~Database() {
  if (db_) sqlite3_close_v2(db_);
}

void Database::Fail(std::string_view doing) const {
  const int saved_errno = errno;
  std::string why = sqlite3_errmsg(db_);
  // SQLite's own words for a failed write are vague; the system's say why.
  // Its connection does not always keep the system's error past the
  // rollback that follows, while errno still holds it here.
  if ((sqlite3_extended_errcode(db_) & 0xFF) == SQLITE_IOERR) {
    const int e = sqlite3_system_errno(db_) ? sqlite3_system_errno(db_) : saved_errno;
    if (e) why += std::string(" (") + std::strerror(e) + ")";
  }
  throw CatalogError("catalogue " + path_ + ": " + std::string(doing) + ": " + why);
}

void Database::Exec(const char* sql) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail("cannot be used");
}

Statement::Statement(Database& db, const char* sql) : db_(db) {
  if (sqlite3_prepare_v3(db.handle(), sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK)
    db.Fail("cannot be read");
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::Bind(int i, int64_t v) {
  sqlite3_bind_int64(stmt_, i, v);
  return *this;
}

Statement& Statement::Bind(int i, std::string_view text) {
  sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::BindBlob(int i, std::string_view bytes) {
  sqlite3_bind_blob(stmt_, i, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::BindNull(int i) {
  sqlite3_bind_null(stmt_, i);
  return *this;
}

bool Statement::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  db_.Fail("cannot be used");
}

void Statement::Run() {
  while (Step()) {
  }
  Reset();
}

void Statement::Reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

Transaction::Transaction(Database& db) : db_(db) { db_.Exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
  if (open_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::Commit() {
  db_.Exec("COMMIT");
  open_ = false;
}

ReadTransaction::ReadTransaction(Database& db) : db_(db) {
  if (sqlite3_get_autocommit(db_.handle()) == 0) return;
  db_.Exec("BEGIN");
  open_ = true;
}

ReadTransaction::~ReadTransaction() {
  if (open_) sqlite3_exec(db_.handle(), "COMMIT", nullptr, nullptr, nullptr);
}

}  // namespace catalog
