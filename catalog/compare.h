// Backup coverage and duplicates across volumes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/search.h"

namespace catalog {

enum class MatchBy { NameAndSize, Path, Name };

// The files of `volume` that none of `others` holds, in folder order. By
// name and size: exact sizes where both sides know them, else the size text
// the list shows (an exact size as the list would show it).
// `hasher` replaces the keys' hash (nullptr: the usual one), so that a test can make keys collide.
using KeyHasher = uint64_t (*)(std::string_view a, std::string_view b, int64_t n);
int64_t FindMissing(Catalog& catalog, const VolumeInfo& volume, const std::vector<VolumeInfo>& others, MatchBy by,
                    const std::function<void(const Hit&)>& f, KeyHasher hasher = nullptr);

struct DuplicateGroup {
  std::string_view name;  // text
  int64_t size = 0;       // exact bytes of each
  // Where each copy is, in catalogue order: its path is the folder's path,
  // "/" and the name.
  struct Place {
    const VolumeInfo* volume;
    size_t folder;            // a number of DuplicateGroups::Folder
    std::string_view folder_path;  // "" at the volume's root
  };
  std::vector<Place> places;
  std::string Path(size_t i) const { return std::string(places[i].folder_path) + "/" + std::string(name); }
  int64_t Wasted() const { return size * static_cast<int64_t>(places.size() - 1); }
};

// Groups of files of the same name and the same exact size in two or more
// places, the groups that waste the most bytes first.
class DuplicateGroups {
 public:
  DuplicateGroups();
  DuplicateGroups(DuplicateGroups&&) noexcept;
  ~DuplicateGroups();

  size_t size() const;
  int64_t Wasted() const;  // bytes that removing all copies but one would free
  // The folders the places name, by number: its volume and its path.
  size_t Folders() const;
  DuplicateGroup::Place Folder(size_t number) const;
  // Group `i` into `out`, valid while the groups are; several threads may
  // each fill their own `out` at once. The volumes are those given to FindDuplicates.
  void Get(size_t i, DuplicateGroup& out) const;

 private:
  friend DuplicateGroups FindDuplicates(Catalog&, const std::vector<VolumeInfo>&, int64_t, int64_t);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// `volumes` must outlive the groups. The volumes are read in pieces of
// `piece_entries` entries on several connections at once.
DuplicateGroups FindDuplicates(Catalog& catalog, const std::vector<VolumeInfo>& volumes, int64_t min_size,
                               int64_t piece_entries = 262144);

}  // namespace catalog
