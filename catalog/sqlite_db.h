// A thin RAII wrapper of the SQLite C API: a connection, prepared statements, transactions.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace catalog {

// A failure of the catalogue file; what() is the whole message for the user.
class CatalogError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Statement;

// Gives SQLite's page cache its memory for the run in one piece, faulted in at
// once (in one huge page where the system has one), before the first
// connection opens; later calls do nothing. A search reads its pages into
// memory fresh from the system, and taking that memory 4 KiB at a time as each
// page is copied in cost more than the reading.
void PreparePageCacheMemory();

class Database {
 public:
  // Opens `path` (flags as sqlite3_open_v2); throws CatalogError naming it.
  // `immutable`: as a file nobody changes while it is open, without locks
  // or a WAL index (SQLite's immutable=1).
  Database(const std::string& path, int flags, bool immutable = false);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  sqlite3* handle() const { return db_; }
  const std::string& path() const { return path_; }
  // Runs SQL text of the program's own (never text that holds a value).
  void Exec(const char* sql);
  int64_t LastInsertRowid() const { return sqlite3_last_insert_rowid(db_); }
  // The message for a failed call: the file, what was being done, SQLite's reason.
  [[noreturn]] void Fail(std::string_view doing) const;

 private:
  sqlite3* db_ = nullptr;
  std::string path_;
};

class Statement {
 public:
  Statement(Database& db, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int i, int64_t v);
  Statement& Bind(int i, std::string_view text);
  Statement& BindBlob(int i, std::string_view bytes);
  Statement& BindNull(int i);
  // true: a row is there; false: done. Throws on failure.
  bool Step();
  // Runs to the end and readies the statement for new values.
  void Run();
  void Reset();

  bool IsNull(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }
  int64_t Int(int i) const { return sqlite3_column_int64(stmt_, i); }
  // Text or blob bytes of the column; valid until the next step.
  std::string_view Bytes(int i) const {
    const void* p = sqlite3_column_blob(stmt_, i);
    return {static_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, i))};
  }

 private:
  Database& db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN IMMEDIATE ... COMMIT; rolled back when left without Commit().
class Transaction {
 public:
  explicit Transaction(Database& db);
  ~Transaction();
  void Commit();

 private:
  Database& db_;
  bool open_ = true;
};

// BEGIN ... COMMIT around reads only, unless a transaction is open already:
// one snapshot for all of them, its locks taken once instead of for each
// statement.
class ReadTransaction {
 public:
  explicit ReadTransaction(Database& db);
  ~ReadTransaction();
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

 private:
  Database& db_;
  bool open_ = false;
};

}  // namespace catalog
