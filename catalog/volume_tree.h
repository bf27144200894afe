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

// What of a tree still being read is whole, for a store that goes on beside the reading.
class TreeProgress {
 public:
  virtual ~TreeProgress() = default;
  // Until the top level is read and in its order; false when the reading failed or stopped.
  virtual bool WaitTop() = 0;
  // Until everything beneath the top level's entry `i` is read; false as above.
  virtual bool WaitWhole(size_t i) = 0;
  // The store gave up: the reading stops, and every wait returns false.
  virtual void Abandon() = 0;
};

// Stores the entries beneath `root` (not root itself) in preorder, folding
// names and building the index on every core; throws Cancelled when
// `cancel` is seen set. Given `progress`, the tree is still being read:
// each top folder is stored as soon as it is whole, and Cancelled is thrown
// when the reading fails or stops.
void StoreTree(VolumeWriter& writer, const TreeNode& root, const std::atomic<bool>* cancel,
               TreeProgress* progress = nullptr);

// Thrown when a cancel flag was seen; nothing is committed then.
struct Cancelled {};

}  // namespace catalog
