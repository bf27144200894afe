// One target folder's listing: its names in an arena, an item per entry, the
// names' texts and keys, and the entries in list order for the layout.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pelmak/engine/entry_order.h"
#include "pelmak/engine/list_layout.h"
#include "pelmak/engine/local_days.h"
#include "pelmak/engine/walk_bounds.h"
#include "pelmak/engine/walk_disk.h"

namespace pelmak {
namespace walk {

// The names of a target folder, NUL-terminated, in blocks that never move, so
// that workers read names while more are added. An offset fits 32 bits.
class NameArena {
 public:
  static constexpr size_t kBlockSize = size_t{1} << 20;
  static constexpr size_t kMaxBlocks = 4095;

  NameArena() : blocks_(new std::unique_ptr<char[]>[kMaxBlocks]) {}

  // The offset of the copy, or UINT32_MAX when the arena is full.
  uint32_t Add(const char* name, size_t len) {
    if (used_ == 0 || pos_ + len + 1 > kBlockSize) {
      if (used_ == kMaxBlocks) return UINT32_MAX;
      blocks_[used_++].reset(new char[kBlockSize]);
      pos_ = 0;
    }
    const size_t offset = (used_ - 1) * kBlockSize + pos_;
    std::memcpy(blocks_[used_ - 1].get() + pos_, name, len + 1);
    pos_ += len + 1;
    return static_cast<uint32_t>(offset);
  }
  const char* At(uint32_t offset) const { return blocks_[offset / kBlockSize].get() + offset % kBlockSize; }

 private:
  std::unique_ptr<std::unique_ptr<char[]>[]> blocks_;
  size_t used_ = 0, pos_ = 0;
};

enum ItemState : uint8_t { kUnknown, kFile, kFolder, kVanished, kFailed };
enum ItemFlags : uint8_t {
  kTextDecoded = 1,  // the name is not UTF-8: its text is in `decoded`
  kKeyDecoded = 2,   // its folded key is in `decoded`, after the text if that is there too
  kKeyLowered = 4,   // ASCII with capitals: the key is the name in small letters
  kCounted = 8,      // the archive's entries were counted
  kNotEntered = 16,  // a folder the walk keeps a line for but does not enter: its figures are 0
  kRegular = 32,     // a regular file (links followed where the walk follows them)
};

// One entry of the target folder, small because a folder may hold millions.
struct Item {
  uint32_t name = 0;     // offset in the arena
  uint8_t name_len = 0;  // 255 and more: 255, the name's own NUL ends it
  uint8_t state = kUnknown;
  uint8_t flags = 0;
  uint8_t archive_kind = 0;
  int64_t size = 0;
  int64_t time = 0;               // creation of a folder, modification of a file; errno when failed
  const char* decoded = nullptr;  // see the flags; none of them: the name is its own text and key
};

constexpr size_t kItemBlock = 4096;  // items per block; a stat task never spans two

// The text and the key of an item whose own bytes are `name`.
inline std::string_view ItemText(const Item& item, std::string_view name) {
  return item.flags & kTextDecoded ? std::string_view(item.decoded) : name;
}
inline KeyView ItemKey(const Item& item, std::string_view name) {
  if (item.flags & kKeyDecoded) {
    const char* key = item.decoded;
    if (item.flags & kTextDecoded) key += std::strlen(key) + 1;
    return {reinterpret_cast<const unsigned char*>(key), std::strlen(key), false};
  }
  return {reinterpret_cast<const unsigned char*>(name.data()), name.size(), (item.flags & kKeyLowered) != 0};
}
// List order: by case-folded name, ties by bytes.
inline bool ItemLess(const Item& a, std::string_view a_name, const Item& b, std::string_view b_name) {
  const KeyView ka = ItemKey(a, a_name), kb = ItemKey(b, b_name);
  const size_t n = std::min(ka.len, kb.len);
  for (size_t i = 0; i < n; ++i) {
    if (ka[i] != kb[i]) return ka[i] < kb[i];
  }
  if (ka.len != kb.len) return ka.len < kb.len;
  return a_name < b_name;
}

// A name's own bytes, its text and its key.
struct ItemNames {
  const NameArena& arena;

  std::string_view Name(const Item& item) const {
    const char* name = arena.At(item.name);
    return {name, item.name_len < 255 ? item.name_len : std::strlen(name)};
  }
  std::string_view Text(const Item& item) const { return ItemText(item, Name(item)); }
  KeyView Key(const Item& item) const { return ItemKey(item, Name(item)); }
  bool Less(const Item& a, const Item& b) const { return ItemLess(a, Name(a), b, Name(b)); }
};

// Fills the text and the key of a name that is not plain ASCII; what differs
// from the name's own bytes goes to `store`, its offset to `pending`.
void DecodeName(Item& item, std::string_view name, std::string& store, std::vector<std::pair<Item*, size_t>>& pending);

// Fills the state, size and time of the entry `name` of the open folder `fd`.
// With `follow`, a link is classified as what it points to.
void Classify(WalkDisk& disk, const WalkBounds& bounds, bool follow, int fd, Item& item, const char* name);

// What a listing holds, filled by the walk.
struct ListingData {
  NameArena names;
  std::vector<std::unique_ptr<Item[]>> items;
  std::vector<std::unique_ptr<int64_t[]>> counts;  // archive entry counts, beside the items
  std::vector<std::unique_ptr<std::string>> stores;
  EntryOrder order;  // subfolders, then files
  size_t subfolders = 0;
  std::vector<int64_t> file_counts, total_sizes;
  std::unique_ptr<LocalDays> dates;  // when the dates are shown

  const Item& At(uint32_t index) const { return items[index / kItemBlock][index % kItemBlock]; }
  Item& At(uint32_t index) { return items[index / kItemBlock][index % kItemBlock]; }
  ItemNames Names() const { return {names}; }
};

}  // namespace walk

// One target folder's listing: its entries in list order, as the layout asks
// for them. The names and texts stay in the buffers the walk filled, which
// move with the listing; it is never copied.
class FolderListing final : public FolderEntries {
 public:
  FolderListing();
  explicit FolderListing(std::unique_ptr<walk::ListingData> data);
  ~FolderListing() override;
  FolderListing(FolderListing&&) noexcept;
  FolderListing& operator=(FolderListing&&) noexcept;
  FolderListing(const FolderListing&) = delete;
  FolderListing& operator=(const FolderListing&) = delete;

  size_t SubfolderCount() const override;
  size_t FileCount() const override;
  SubfolderEntry Subfolder(size_t i) const override;
  FileEntry File(size_t i) const override;

  // A subfolder's name as the folder holds it, and whether the walk entered it.
  std::string_view SubfolderName(size_t i) const;
  bool SubfolderEntered(size_t i) const;

 private:
  std::unique_ptr<walk::ListingData> data_;
};

}  // namespace pelmak
