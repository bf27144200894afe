// Reading a catalogue: its volumes, and each volume's entries in folder order with their paths.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace catalog {

enum class Kind { File = 0, Folder = 1, Member = 2 };

// "file", "folder", "member".
std::string_view KindText(Kind kind);

constexpr int64_t kNoTime = std::numeric_limits<int64_t>::min();

struct VolumeInfo {
  int64_t id = 0;
  std::string name;
  std::string root;            // the folders scanned (or the lists read), one a line
  int64_t scanned = kNoTime;   // seconds since 1970: the scan, or when the list was written
  std::string fs_type;         // "ext4", ...; "" for a list
  int64_t total_bytes = -1;    // of the file system; -1 unknown
  int64_t free_bytes = -1;
  std::string label;           // the file system's label, "" when none
  std::string uuid;            // the file system's UUID, "" when none
  int64_t files = 0, folders = 0, members = 0;
  int64_t bytes = 0;           // sum of the files' sizes (about, for a list)
  bool from_list = false;      // imported from a list file, not scanned
  int64_t first_entry = 0, last_entry = -1;  // the rows of its entries
};

// One entry as stored. Views are valid during the callback only.
struct EntryView {
  int64_t id = 0;
  int64_t parent = 0;          // 0 at the volume's root
  std::string_view path;       // "/folder/name" inside the volume, UTF-8 (invalid bytes as U+FFFD)
  std::string_view name;       // the name's bytes as on disk (a list's names: their text)
  std::string_view text;       // the name as UTF-8 text
  Kind kind = Kind::File;
  int64_t size = 0;            // exact, or about (size_exact false)
  bool size_exact = true;
  std::string_view size_text;  // the list's size text when not exact
  int64_t mtime = kNoTime;
  int64_t btime = kNoTime;
  int64_t archive_entries = -1;  // -1: not an archive, or not counted
};

class Catalog;

// A catalogue opened for reading only; it is never written through this.
class CatalogReader {
 public:
  explicit CatalogReader(const std::string& path);
  ~CatalogReader();

  std::vector<VolumeInfo> Volumes();
  // The volume's entries in folder order (a folder right before what it
  // holds, each folder's entries in list order: its folders, then its files,
  // each by name); false from `f` stops.
  void ForEachEntry(const VolumeInfo& volume, const std::function<bool(const EntryView&)>& f);

 private:
  std::unique_ptr<Catalog> catalog_;
};

}  // namespace catalog
