// The blocks below a target folder put together from the records its walk left, top down.
#include "pelmak/engine/blocks_below.h"

#include <utility>

#include "pelmak/engine/subfolder_walk.h"

namespace pelmak {
namespace {

// The slash is added only where `folder` lacks one: "data" and "docs" give "data/docs", "/" and
// "a" give "/a".
std::string Joined(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

// A folder's subfolder lines, those still there.
class SubfolderLines final : public FolderEntries {
 public:
  SubfolderLines(const std::vector<BelowFolder*>& subfolders, const LocalDays* dates) : dates_(dates) {
    for (BelowFolder* f : subfolders) {
      // Dropping gone folders here keeps the header's folder count equal to the lines below it.
      if (!f->gone.load(std::memory_order_relaxed)) lines_.push_back(f);
    }
  }
  size_t SubfolderCount() const override { return lines_.size(); }
  // None, because the walk has already formatted the file lines; Write sends them after these.
  size_t FileCount() const override { return 0; }
  SubfolderEntry Subfolder(size_t i) const override {
    const BelowFolder& f = *lines_[i];
    SubfolderEntry e;
    e.name = f.text;
    e.file_count = f.files;
    e.total_size = f.size.load(std::memory_order_relaxed);
    if (dates_) e.created = dates_->At(f.created);
    return e;
  }
  FileEntry File(size_t) const override { return {}; }

 private:
  const LocalDays* dates_;
  std::vector<const BelowFolder*> lines_;
};

}  // namespace

BlocksBelow::BlocksBelow(unsigned depth, const LayoutOptions& layout) : depth_(depth), layout_(layout) {
  if (layout_.show_date) dates_ = std::make_unique<LocalDays>();
}

BelowFolder* BlocksBelow::Add(BelowFolder* parent, std::string_view name, std::string_view text, int64_t created,
                              bool entered) {
  // The lock covers both containers. A deque never moves its elements when it grows at the end, so
  // pointers handed out earlier stay valid.
  std::lock_guard lock(mutex_);
  BelowFolder& f = folders_.emplace_back();
  f.parent = parent;
  f.name = name;
  f.text = text;
  f.created = created;
  f.level = parent ? parent->level + 1 : 2;
  f.entered = entered;
  f.listed = entered && Lists(f.level);
  // Only top records are linked here; a deeper one is not put into its parent's `subfolders`.
  if (!parent) roots_.push_back(&f);
  return &f;
}

void BlocksBelow::Write(const std::string& shown, ListWriter& writer) {
  // Totals from the bottom up: each record lies after its parent. What a
  // folder gone meanwhile held before it went counts, as in the walk's own
  // figures of the target folder's subfolders.
  for (auto f = folders_.rbegin(); f != folders_.rend(); ++f) {
    if (f->parent) {
      std::atomic<int64_t>& total = f->parent->size;
      // With own sizes a=5, a/b=3, a/b/c=2, b becomes 5 first, then a becomes 10. The sums are
      // made in place, so a second Write would count them again.
      total.store(AddSizes(total.load(std::memory_order_relaxed), f->size.load(std::memory_order_relaxed)),
                  std::memory_order_relaxed);
    }
  }
  struct Next {
    BelowFolder* folder;
    std::string shown;
  };
  std::vector<Next> stack;
  auto push = [&stack](const std::vector<BelowFolder*>& subfolders, const std::string& above) {
    // Pushed last to first, so that the first subfolder is popped first.
    for (size_t i = subfolders.size(); i-- > 0;) {
      BelowFolder* f = subfolders[i];
      // Subfolders are pushed only once their parent is popped, so a folder skipped here takes
      // everything beneath it along.
      if (f->listed && !f->gone.load(std::memory_order_relaxed)) stack.push_back({f, Joined(above, f->text)});
    }
  };
  push(roots_, shown);
  std::string text;
  while (!stack.empty()) {
    const Next next = std::move(stack.back());
    stack.pop_back();
    BelowFolder& f = *next.folder;
    const SubfolderLines lines(f.subfolders, dates_.get());
    text.clear();
    AppendBlockHeader(text, next.shown, lines.SubfolderCount(), f.file_count);
    AppendEntryLines(text, layout_, lines, 0, lines.SubfolderCount());
    writer.Text(text);
    for (std::string& piece : f.file_lines) {
      writer.Text(piece);
      // The swap releases the piece's buffer at once, where clear() would keep its capacity.
      std::string().swap(piece);
    }
    text.clear();
    AppendBlockEnd(text);
    writer.Text(text);
    // These land above the waiting siblings, so data/photos/2023 is written before any folder that
    // follows data/photos.
    push(f.subfolders, next.shown);
  }
}

}  // namespace pelmak
