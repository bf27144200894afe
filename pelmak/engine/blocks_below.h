// The blocks of the folders below a target folder, for lists of more than one level.
#pragma once

#include <functional>
#include <string>

#include "common/file_failure.h"
#include "pelmak/engine/folder_walk.h"
#include "pelmak/engine/list_layout.h"

namespace pelmak {

// After the block of the target folder `target` (level 1, listed as `top`),
// a block for each folder below it down to level `depth` (0: every level),
// depth first: each folder's block, then its subfolders' blocks in the order
// of its subfolder lines. Each is listed as a target folder is, its links
// file lines as beneath; its header is its path in path form, else its path
// from the target folder's name. A folder gone meanwhile has no block. One
// folder's listing is held at a time: `top` is emptied once its subfolders
// are taken. The figures of a folder's subfolders are those the walk below
// the nearest level-2 folder found, so each folder is read a few times
// whatever its depth.
rp::Failure WriteBlocksBelow(const std::string& target, bool path_form, FolderListing& top, unsigned depth,
                             const WalkOptions& walk, WorkPool& pool, WalkCounters& counters,
                             const std::function<void()>& tick, ListWriter& writer, WalkDisk& disk = SystemDisk());

}  // namespace pelmak
