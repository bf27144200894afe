// The blocks of the folders below a target folder, for lists of more than one level.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_failure.h"
#include "pelmak/engine/list_layout.h"
#include "pelmak/engine/local_days.h"

namespace pelmak {

// A folder below a target folder that has a line in a block, as the walk of
// the target folder found it.
struct BelowFolder {
  BelowFolder* parent = nullptr;  // none: a subfolder of the target folder
  std::string name;               // its own bytes
  std::string text;               // its name as listed
  int64_t created = 0;            // the time its line shows
  unsigned level = 2;             // the target folder's subfolders are 2
  bool entered = true;            // false: another file system, or /proc and its like
  bool listed = false;            // it gets a block: entered, read, within the depth
  std::atomic<bool> gone{false};  // no longer there: no line, no block
  int64_t files = 0;              // non-folder entries directly inside, hidden ones too
  // Its own files' sizes and those of the folders beneath that have no line
  // of their own; once the walk is done, everything beneath.
  std::atomic<int64_t> size{0};
  // Of a listed folder: its subfolders in list order, and its file lines as
  // the list has them, formatted by the walk once the folder was read.
  std::vector<BelowFolder*> subfolders;
  std::vector<std::string> file_lines;  // in pieces
  size_t file_count = 0;
};

// What the walk of one target folder leaves for the blocks below it: a record
// for each folder with a line, and the file lines of each folder with a block.
// Every folder is read once, by that walk; the blocks are written after the
// target folder's own, each folder's before its subfolders', in the order of
// their lines. Beyond the records, only the formatted file lines are held.
class BlocksBelow {
 public:
  // Blocks down to level `depth` (the target folder is 1; 0: every level).
  BlocksBelow(unsigned depth, const LayoutOptions& layout);

  bool Lists(unsigned level) const { return depth_ == 0 || level <= depth_; }
  const LayoutOptions& layout() const { return layout_; }
  const LocalDays* dates() const { return dates_.get(); }

  // A record kept until the blocks are written; from any worker.
  BelowFolder* Add(BelowFolder* parent, std::string_view name, std::string_view text, int64_t created, bool entered);
  // The target folder's subfolders, in the order of its lines.
  std::vector<BelowFolder*>& roots() { return roots_; }

  // Once the walk is done: the blocks, each header the folder's path from
  // `shown`, the target folder's header. A failed write is told where the
  // list ends.
  void Write(const std::string& shown, ListWriter& writer);

 private:
  const unsigned depth_;
  const LayoutOptions layout_;
  std::unique_ptr<LocalDays> dates_;
  std::mutex mutex_;
  std::deque<BelowFolder> folders_;  // each after its parent
  std::vector<BelowFolder*> roots_;
};

}  // namespace pelmak
