// Entry rows as the questions read them: one by id, or a volume in order, with paths built from parent links.
// Entries are stored packed, many consecutive ids to a row of the table `blocks`, in the form below.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalog/catalog.h"

namespace catalog {

// One row; the views are valid until the next read.
struct Row {
  int64_t id = 0;
  int64_t parent = 0;
  std::string_view name;    // bytes
  std::string_view text;    // UTF-8
  std::string_view folded;  // what search matches on
  Kind kind = Kind::File;
  int64_t size = 0;
  std::string_view size_text;  // empty: the size is exact
  int64_t mtime = kNoTime;
  int64_t btime = kNoTime;
  int64_t archive_entries = -1;
  int64_t last = 0;  // last id beneath it (itself when none)
};

// The most bytes a block takes: one just fills a page of the catalogue, so
// that SQLite keeps it in the page itself, not in overflow pages that waste
// half a page a row. An entry bigger than that is a block of its own.
size_t BlockBytes(int64_t page_size);

// A block is consecutive entries one after another, each:
//   a byte: the kind (bits 0-1), then which of the optional fields follow
//   varint  id - parent (0: at the volume's root)
//   varint  last - id
//   varint  size (zigzag)
//   name: varint length, bytes; then text, folded text, size text where flagged
//   mtime (zigzag varint, the difference from the entry before's), btime
//   (zigzag, the difference from the entry's mtime), archive entries (varint),
//   each where flagged.
// The text is there only where the name is not UTF-8, the folded text only
// where it differs from the text, and empty where it is the plain Japanese
// folding of the name (fold.h), made again when read: most names are kept once.
// `plain`: `folded` is that plain folding.
void EncodeEntry(std::string& block, int64_t& previous_mtime, const NewEntry& e, int64_t index,
                 std::string_view text, std::string_view folded, bool plain);

// The rows of one block whose first entry is `first`; the views point into
// `bytes`, and into `made` for folded texts made again (none made, and those
// left empty, without it). Throws CatalogError when the block is damaged.
void DecodeBlock(int64_t first, std::string_view bytes, std::vector<Row>& rows, std::string* made);

// Reads rows by id, keeping the block it read last: reading forward costs
// one look-up a block, not one a row. Only the row asked for is decoded, the
// entries before it in its block passed over: a search checks a row or two
// of each block it reads.
class BlockCursor {
 public:
  explicit BlockCursor(Database& db);
  // The row, or null where there is none; valid until the next Find.
  const Row* Find(int64_t id);

 private:
  const Row* FindInBlock(int64_t id);  // null where the block held does not reach it

  Database& db_;
  std::optional<Statement> at_;
  int64_t first_ = 0;
  std::string bytes_;
  // Where each entry of the block passed over so far begins, and the mtime
  // its own counts from: a row asked for again, or one before, is read
  // from there.
  static constexpr size_t kNotMade = SIZE_MAX;
  struct Mark {
    size_t offset;
    int64_t mtime;
    size_t made;  // where its folded text made again is in made_, or kNotMade
  };
  std::vector<Mark> marks_;
  size_t scanned_ = 0;      // bytes of the block passed over
  int64_t scan_mtime_ = 0;  // the mtime of the last entry passed over
  std::string made_;        // folded texts made again, at most the block's size
  Row row_;                 // the row read last
  int64_t row_id_ = -1;
};

// Reads rows by id, and the paths of their parents, kept for folders seen.
class RowReader {
 public:
  explicit RowReader(Database& db);
  bool Read(int64_t id, Row& row);
  // "/a/b" of the folder with this id (0: the root, "").
  const std::string& FolderPath(int64_t id);
  // The path of the row inside its volume.
  std::string PathOf(const Row& row);
  // The folded names of the folders above the row, nearest first.
  template <typename F>
  bool AnyAbove(const Row& row, F&& f) {
    for (int64_t id = row.parent; id != 0;) {
      const Folder& folder = Lookup(id);
      if (f(std::string_view(folder.folded))) return true;
      id = folder.parent;
    }
    return false;
  }

 private:
  struct Folder {
    int64_t parent = 0;
    std::string path;
    std::string folded;
  };
  const Folder& Lookup(int64_t id);
  BlockCursor rows_;
  BlockCursor folder_rows_;  // its own, so a row read stays valid while its path is built
  std::unordered_map<int64_t, Folder> folders_;
};

// The rows of the ids first..last in id order; false from `f` stops.
// `folded` false: a reader that never looks at the folded texts does not
// have them made again, and finds those empty.
void ForEachRowIn(Database& db, int64_t first, int64_t last, const std::function<bool(const Row&)>& f,
                  bool folded = true);

// A volume's rows in id order (folder order), each with its path when asked for.
void ForEachRow(Database& db, const VolumeInfo& v, bool paths,
                const std::function<bool(const Row&, std::string_view path)>& f);

}  // namespace catalog
