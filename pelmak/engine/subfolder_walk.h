// The figures of a target folder's subfolders: file counts and sizes of every level beneath, walked on the pool.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/file_failure.h"
#include "common/unique_fd.h"
#include "pelmak/engine/walk_bounds.h"
#include "pelmak/engine/walk_disk.h"
#include "pelmak/engine/work_pool.h"

namespace pelmak {

// Updated by the workers while they walk; read from any thread.
struct WalkCounters {
  std::atomic<uint64_t> folders{0};  // folders read, at every level
  std::atomic<uint64_t> entries{0};  // entries seen, at every level
};

// Sizes add up without wrapping round: past 8 EiB, which a file system can
// report for sparse files it does not hold, a total stays at the most it shows.
inline int64_t AddSizes(int64_t a, int64_t b) {
  int64_t sum;
  return __builtin_add_overflow(a, b, &sum) ? INT64_MAX : sum;
}

struct BelowFolder;
class BlocksBelow;

// A folder's place beneath a target folder, kept as a chain of names so that
// its path is only built when a failure must name it.
struct PathNode {
  std::shared_ptr<const PathNode> parent;
  std::string name;
  // In lists of more than one level: the line its sizes count towards, and
  // whether that line is its own (its file count goes there too).
  BelowFolder* record = nullptr;
  bool own = false;
};

std::string JoinPath(const std::vector<std::string>& parts);

// The failure of entering a target folder: one that is not there is the
// registered-folder failure, whether or not its parent exists.
rp::Failure EnterFailure(int error, const std::string& path);

class SubfolderWalk {
 public:
  // `roots` subfolders, each walked by the task Root() gives.
  // `skip`: a failure beneath is noted in Skipped() and the walk goes on.
  SubfolderWalk(size_t roots, WorkPool& pool, WalkCounters& counters, const std::atomic<bool>* cancel,
                WalkDisk& disk, const WalkBounds& bounds, bool skip = false);

  // Lists, besides, each folder beneath that `below` gives a block, and
  // keeps a record of each folder with a line there: a root's node carries
  // its record.
  void ListBelow(BlocksBelow& below) { below_ = &below; }

  // Walks the subfolder `node` of the open target folder.
  WorkPool::Task Root(std::shared_ptr<rp::UniqueFd> target, std::shared_ptr<const PathNode> node, uint32_t root);

  // Read once the pool has run every task.
  int64_t Size(size_t root) const { return sizes_[root].load(std::memory_order_relaxed); }
  int64_t Files(size_t root) const { return files_[root].load(std::memory_order_relaxed); }
  bool Vanished(size_t root) const { return vanished_[root] != 0; }
  // Of several failures, the one of the first subfolder, first in name order beneath it.
  std::optional<rp::Failure> FirstFailure() const;
  // With `skip`: every failure beneath, in no order.
  const std::vector<rp::Failure>& Skipped() const { return skipped_; }

  // A folder with a block while it is read, its entries in chunks; defined where they are used.
  struct Listing;
  struct ListingChunk;

 private:
  struct Fault {
    uint32_t root;
    std::vector<std::string> components;
    int error;
  };

  void Visit(std::shared_ptr<rp::UniqueFd> parent, const std::shared_ptr<const PathNode>& node, uint32_t root,
             bool top);
  WorkPool::Task UnknownTypes(std::shared_ptr<rp::UniqueFd> dir, std::shared_ptr<const PathNode> node, uint32_t root,
                              bool top, std::vector<char> names);
  WorkPool::Task SizeBatch(std::shared_ptr<rp::UniqueFd> dir, std::shared_ptr<const PathNode> node, uint32_t root,
                           std::vector<char> names);
  // A folder with a block: every entry measured once, for its figures and its lines.
  void VisitListed(std::shared_ptr<rp::UniqueFd> parent, const std::shared_ptr<const PathNode>& node, uint32_t root,
                   bool top);
  void StatChunk(Listing& listing, ListingChunk& chunk);
  void Release(const std::shared_ptr<Listing>& listing);
  void Place(const std::shared_ptr<Listing>& listing);
  void Finish(const std::shared_ptr<Listing>& listing);
  std::string PatternPath(const PathNode* node) const;
  void NotOpened(const PathNode* node, uint32_t root, bool top, int error);
  void Vanished(const PathNode* node, uint32_t root, bool top);
  bool Skipped(uint32_t root) const;
  void Fail(uint32_t root, const PathNode* node, const char* name, int error);

  std::vector<std::atomic<int64_t>> sizes_;
  std::vector<std::atomic<int64_t>> files_;  // added to by the tasks that measure entries of unknown type too
  std::vector<char> vanished_;  // one task per root writes it
  WorkPool& pool_;
  WalkCounters& counters_;
  const std::atomic<bool>* cancel_;
  WalkDisk& disk_;
  const WalkBounds& bounds_;
  std::mutex mutex_;
  std::optional<Fault> first_;
  std::atomic<uint32_t> first_root_{UINT32_MAX};
  bool skip_;
  std::vector<rp::Failure> skipped_;  // under mutex_
  BlocksBelow* below_ = nullptr;
};

}  // namespace pelmak
