// Folders below a target folder walked depth first from open folders, so that no path length limits the depth.
#include "pelmak/engine/blocks_below.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "common/unique_fd.h"
#include "pelmak/engine/display_name.h"

namespace pelmak {
namespace {

struct Pending {
  std::shared_ptr<rp::UniqueFd> parent;  // the open folder that holds it
  std::string name;                      // its own bytes
  std::string path;                      // its whole path
  std::string shown;                     // its header
  std::string from_target;               // its path from the target folder, ending in '/'
  unsigned level;                        // the target folder's subfolders are level 2
  // Its figures and its subfolders' from the walk of a folder above it,
  // kept while a folder of that walk waits for its block.
  std::shared_ptr<const FiguresTree> tree;
  const FolderFigures* figures = nullptr;
};

std::string Joined(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

// The subfolders of `listing`, last first, so that the stack gives them in order.
void PushSubfolders(std::vector<Pending>& stack, const FolderListing& listing, const Pending& folder) {
  for (size_t i = listing.SubfolderCount(); i-- > 0;) {
    if (!listing.SubfolderEntered(i)) continue;  // another file system, or /proc and its like
    const std::string_view text = listing.Subfolder(i).name;
    const std::string_view name = listing.SubfolderName(i);
    const FolderFigures* figures = folder.figures ? folder.figures->Child(name) : nullptr;
    stack.push_back({folder.parent, std::string(name), Joined(folder.path, text), Joined(folder.shown, text),
                     folder.from_target + std::string(name) + "/", folder.level + 1,
                     figures ? folder.tree : nullptr, figures});
  }
}

}  // namespace

rp::Failure WriteBlocksBelow(const std::string& target, bool path_form, FolderListing& top, unsigned depth,
                             const WalkOptions& walk, WorkPool& pool, WalkCounters& counters,
                             const std::function<void()>& tick, ListWriter& writer, WalkDisk& disk) {
  if (depth == 1 || top.SubfolderCount() == 0) return {};
  const int fd = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {};  // gone since its block: nothing more below it
  std::vector<Pending> stack;
  PushSubfolders(
      stack, top,
      {std::make_shared<rp::UniqueFd>(fd), {}, target, path_form ? target : DisplayName(target, false), {}, 1, {}, {}});
  top = FolderListing();
  WalkOptions options = walk;
  options.below_target = true;
  while (!stack.empty()) {
    if (walk.cancel && walk.cancel->load(std::memory_order_relaxed)) return {};
    Pending folder = std::move(stack.back());
    stack.pop_back();
    const int self =
        ::openat(folder.parent->get(), folder.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (self < 0) {
      // A folder gone, or no longer a folder, since its parent was read.
      if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) continue;
      // Left out where the walk leaves out what it cannot read: the walk of
      // its parent's figures has noted it.
      if (walk.skipped) continue;
      return {rp::ClassifyErrno(errno, folder.path) == rp::FailureKind::AccessError ? rp::FailureKind::AccessError
                                                                                    : rp::FailureKind::Other,
              std::strerror(errno), folder.path};
    }
    folder.parent = std::make_shared<rp::UniqueFd>(self);
    options.path_from_target = folder.from_target;
    // A folder with no figures from above has its own walk keep every
    // folder's below it, for the blocks that follow.
    std::unique_ptr<FiguresTree> kept;
    const bool deeper = depth == 0 || folder.level < depth;
    options.known = folder.figures;
    options.keep = !folder.figures && deeper ? &kept : nullptr;
    FolderListing listing;
    if (rp::Failure f = ListFolderAt(self, ".", folder.path, options, pool, counters, listing, tick, disk)) {
      if (f.kind == rp::FailureKind::PathNotFound) continue;  // removed once opened
      if (walk.skipped) {
        walk.skipped->push_back(std::move(f));
        continue;
      }
      return f;
    }
    if (walk.cancel && walk.cancel->load(std::memory_order_relaxed)) return {};
    writer.FolderBlock(folder.shown, listing);  // a failed write is told where the list ends
    if (!deeper) continue;
    if (kept) {
      folder.tree = std::move(kept);
      folder.figures = &folder.tree->top;
    }
    PushSubfolders(stack, listing, folder);
  }
  return {};
}

}  // namespace pelmak
