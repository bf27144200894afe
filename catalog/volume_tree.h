// A volume held in memory between reading it (a walk or a list) and storing it in preorder.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "catalog/catalog.h"

namespace catalog {

struct TreeNode {
  std::string name;  // bytes
  Kind kind = Kind::File;
  int64_t size = 0;
  std::string size_text;  // a list's size text; "" when exact
  int64_t mtime = kNoTime;
  int64_t btime = kNoTime;
  int64_t archive_entries = -1;
  std::vector<TreeNode> children;  // a folder's entries, an archive's members
};

// Sorts one level's entries into list order: the folders, then the rest,
// each ascending without regard to case (Unicode case folding), ties by bytes.
void SortLevel(std::vector<TreeNode>& entries);

// Stores the entries beneath `root` (not root itself) in preorder, folding
// names and building the index on every core; throws Cancelled when
// `cancel` is seen set.
void StoreTree(VolumeWriter& writer, const TreeNode& root, const std::atomic<bool>* cancel);

// Thrown when a cancel flag was seen; nothing is committed then.
struct Cancelled {};

}  // namespace catalog
