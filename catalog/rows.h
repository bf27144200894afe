// Entry rows as the questions read them: one by id, or a volume in order, with paths built from parent links.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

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

// The columns a Row is read from, for statements that select them.
extern const char* const kRowColumns;
void ReadRow(const Statement& s, Row& row);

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
  Statement by_id_;
  Statement folder_by_id_;  // its own, so a row read stays valid while its path is built
  std::unordered_map<int64_t, Folder> folders_;
};

// A volume's rows in id order (folder order), each with its path when asked for.
void ForEachRow(Database& db, const VolumeInfo& v, bool paths,
                const std::function<bool(const Row&, std::string_view path)>& f);

}  // namespace catalog
