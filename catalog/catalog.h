// The catalogue file: its schema, its volumes, and the writer that stores one volume in one transaction.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalog/catalog_read.h"
#include "catalog/postings.h"
#include "catalog/sqlite_db.h"
#include "common/unique_fd.h"

namespace catalog {

// The schema this program writes; a file of a newer one is refused.
constexpr int kSchemaVersion = 3;

// $XDG_DATA_HOME/pelorin-suite/catalog.sqlite, or under ~/.local/share.
std::string DefaultCatalogPath();

class Catalog {
 public:
  // Opens the catalogue. Writable: made with its schema when missing (its
  // folder too); read-only: it must exist and nothing is ever written. A file
  // that is not a catalogue of ours, or of a newer schema, throws
  // CatalogError naming the file and the cause, and is left as it was.
  Catalog(const std::string& path, bool writable);
  ~Catalog();

  Database& db() { return *db_; }
  const std::string& path() const { return path_; }
  // The catalogue file open for reading, closed only after SQLite closes it:
  // closing a descriptor of it while SQLite holds its locks would drop them.
  // -1 when it cannot be opened.
  int data_fd();

  std::vector<VolumeInfo> Volumes();
  std::optional<VolumeInfo> FindVolume(std::string_view name);
  // Removes the volume and everything in it; false when there is none.
  bool Remove(std::string_view name);

 private:
  void CheckSchema(bool writable);
  std::string path_;
  bool writable_;
  rp::UniqueFd data_fd_;  // before db_: closed after it
  bool data_fd_tried_ = false;
  std::unique_ptr<Database> db_;
};

// One entry handed to the writer. Entries come in preorder: a folder (or an
// archive whose members are stored) right before everything beneath it.
struct NewEntry {
  int64_t parent = -1;  // index of the parent among this volume's entries; -1: the root
  std::string_view name;       // bytes
  Kind kind = Kind::File;
  int64_t size = 0;            // exact bytes, or about that many when size_text is given
  std::string_view size_text;  // the list's size text where only that is known
  int64_t mtime = kNoTime;
  int64_t btime = kNoTime;
  int64_t archive_entries = -1;
  int64_t last = -1;  // index of the last entry beneath this one (itself when none)
};

// A name's text where its bytes are not UTF-8, and its folded text where
// that differs from the text; empty where they do not. `plain`: the folded
// text is the plain Japanese folding of the name (fold.h).
struct FoldedName {
  std::string text;
  std::string folded;
  bool plain = false;
};
FoldedName FoldName(std::string_view name);

// A run of a volume's consecutive entries made ready to store by any
// thread: its blocks of rows, its folded names, the grams of its names.
struct EncodedRun {
  int64_t first = 0;  // index of its first entry in the volume
  int64_t count = 0;
  std::vector<std::pair<int64_t, std::string>> blocks;  // with the index of each one's first entry
  // Pieces of the folded names, each name ended by a NUL, with the index of the piece's first.
  std::vector<std::pair<int64_t, std::string>> names;
  PostingsBuilder grams;  // entry indexes in the volume
  int64_t files = 0, folders = 0, members = 0, bytes = 0;
};

// Stores one volume, one writer at a time. A volume that replaces one of the
// same name is stored in one transaction; a new one in several, its row in
// the volumes table last. Either way nothing is seen by readers unless
// Commit() runs, and nothing stays: a writer dropped without it takes away
// what it stored, and one killed leaves rows that no reader sees and that
// the next writer takes away.
class VolumeWriter {
 public:
  VolumeWriter(Catalog& catalog, VolumeInfo info);
  ~VolumeWriter();
  VolumeWriter(const VolumeWriter&) = delete;
  VolumeWriter& operator=(const VolumeWriter&) = delete;

  // The most bytes a block of entries should take (rows.h).
  size_t BlockBytes() const;
  // Runs come in order, each beginning where the one before ended.
  void AddRun(EncodedRun&& run);
  int64_t Count() const { return count_; }
  // Stores the search index and the volume's figures, then commits.
  void Commit();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int64_t count_ = 0;
};

}  // namespace catalog
