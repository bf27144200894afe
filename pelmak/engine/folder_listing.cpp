// The entries of a listing: names decoded and folded, entries classified by statx, handed to the layout.
#include "pelmak/engine/folder_listing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>

#include "common/text.h"

namespace pelmak {
namespace walk {

void DecodeName(Item& item, std::string_view name, std::string& store, std::vector<std::pair<Item*, size_t>>& pending) {
  bool ascii = true, upper = false;
  for (unsigned char c : name) {
    if (c >= 0x80) {
      ascii = false;
      break;
    }
    if (c >= 'A' && c <= 'Z') upper = true;
  }
  if (ascii) {
    if (upper) item.flags |= kKeyLowered;
    return;
  }
  const size_t at = store.size();
  std::string text;
  std::string key;
  if (rp::IsValidUtf8(name)) {
    key = rp::FoldCase(name);
    if (key == name) return;
  } else {
    text = rp::ToValidUtf8(name);
    key = rp::FoldCase(text);
    item.flags |= kTextDecoded;
    store.append(text);
    store.push_back('\0');
  }
  item.flags |= kKeyDecoded;
  store.append(key);
  store.push_back('\0');
  pending.emplace_back(&item, at);
}

void Classify(WalkDisk& disk, const WalkBounds& bounds, bool follow, int fd, Item& item, const char* name) {
  constexpr unsigned kMask = STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME | STATX_INO;
  constexpr int kFlags = AT_NO_AUTOMOUNT;
  struct statx sx;
  if (StatxEntry(disk, bounds, fd, name, kFlags | (follow ? 0 : AT_SYMLINK_NOFOLLOW), kMask, sx) != 0) {
    // A broken link is a file line with the link's own figures.
    const int error = errno;
    if (StatxEntry(disk, bounds, fd, name, kFlags | AT_SYMLINK_NOFOLLOW, kMask, sx) != 0) {
      if (errno == ENOENT) {
        item.state = kVanished;
      } else {
        item.state = kFailed;
        item.time = errno;
      }
      return;
    }
    if (!S_ISLNK(sx.stx_mode)) {
      item.state = kFailed;
      item.time = error;
      return;
    }
  }
  item.size = static_cast<int64_t>(sx.stx_size);
  if (S_ISDIR(sx.stx_mode)) {
    item.state = kFolder;
    // A birth time of exactly the epoch is a file system that keeps none
    // (images made with fixed times); modification time stands in then.
    const bool born = (sx.stx_mask & STATX_BTIME) && (sx.stx_btime.tv_sec != 0 || sx.stx_btime.tv_nsec != 0);
    item.time = born ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
    if (bounds.Stops(makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino)) item.flags |= kNotEntered;
    return;
  }
  item.state = kFile;
  if (S_ISREG(sx.stx_mode)) item.flags |= kRegular;
  item.time = sx.stx_mtime.tv_sec;
}

}  // namespace walk

using walk::Item;

FolderListing::FolderListing() = default;
FolderListing::FolderListing(std::unique_ptr<walk::ListingData> data) : data_(std::move(data)) {}
FolderListing::~FolderListing() = default;
FolderListing::FolderListing(FolderListing&&) noexcept = default;
FolderListing& FolderListing::operator=(FolderListing&&) noexcept = default;

size_t FolderListing::SubfolderCount() const { return data_ ? data_->subfolders : 0; }
size_t FolderListing::FileCount() const { return data_ ? data_->order.size() - data_->subfolders : 0; }

SubfolderEntry FolderListing::Subfolder(size_t i) const {
  const Item& item = data_->At(data_->order[i]);
  SubfolderEntry e;
  e.name = data_->Names().Text(item);
  e.file_count = data_->file_counts[i];
  e.total_size = data_->total_sizes[i];
  if (data_->dates) e.created = data_->dates->At(item.time);
  return e;
}

std::string_view FolderListing::SubfolderName(size_t i) const {
  return data_->Names().Name(data_->At(data_->order[i]));
}

bool FolderListing::SubfolderEntered(size_t i) const {
  return !(data_->At(data_->order[i]).flags & walk::kNotEntered);
}

FileEntry FolderListing::File(size_t i) const {
  const size_t at = data_->subfolders + i;
  // The layout asks in order, and the entries lie in the order the folder
  // was read: fetch ahead the entries and names soon to be asked for.
  if (at + 16 < data_->order.size()) __builtin_prefetch(&data_->At(data_->order[at + 16]));
  if (at + 8 < data_->order.size()) __builtin_prefetch(data_->names.At(data_->At(data_->order[at + 8]).name));
  const uint32_t index = data_->order[at];
  const Item& item = data_->At(index);
  FileEntry e;
  e.name = data_->Names().Text(item);
  e.size = item.size;
  if (data_->dates) e.modified = data_->dates->At(item.time);
  e.archive.kind = static_cast<ArchiveKind>(item.archive_kind);
  if (item.flags & walk::kCounted) {
    e.archive.counted = true;
    e.archive.count = data_->counts[index / walk::kItemBlock][index % walk::kItemBlock];
  }
  return e;
}

}  // namespace pelmak
