#include "catalog/volume_tree.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <thread>
#include <mutex>
#include <unordered_map>

#include "catalog/fold.h"
#include "catalog/postings.h"
#include "catalog/rows.h"
#include "common/text.h"
#include "pelmak/engine/work_pool.h"

namespace catalog {
namespace {

struct Keyed {
  std::string_view key;
  TreeNode* node;
};

}  // namespace

void SortLevel(std::vector<TreeNode>& v) {
  if (v.size() < 2) return;
  // Each name's key: the name itself where folding leaves it as it is, else
  // its folded form, kept in one buffer for the level, not a string a name.
  std::string folded;
  std::vector<std::pair<size_t, size_t>> spans(v.size(), {SIZE_MAX, 0});  // of a key in `folded`
  for (size_t i = 0; i < v.size(); ++i) {
    const std::string& name = v[i].name;
    bool ascii = true, upper = false;
    for (const char c : name) {
      ascii = ascii && static_cast<unsigned char>(c) < 0x80;
      upper = upper || (c >= 'A' && c <= 'Z');
    }
    if (ascii && !upper) continue;
    const size_t at = folded.size();
    if (AppendPlainJapanese(name, false, folded)) {
      if (std::string_view(folded).substr(at) == name) {  // no case to fold
        folded.resize(at);
        continue;
      }
    } else {
      folded += rp::FoldCase(rp::ToValidUtf8(name));
    }
    spans[i] = {at, folded.size() - at};
  }
  std::vector<Keyed> keyed;
  keyed.reserve(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    const auto [at, size] = spans[i];
    keyed.push_back({at == SIZE_MAX ? std::string_view(v[i].name) : std::string_view(folded).substr(at, size), &v[i]});
  }
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    const bool fa = a.node->kind == Kind::Folder, fb = b.node->kind == Kind::Folder;
    if (fa != fb) return fa;
    if (a.key != b.key) return a.key < b.key;
    return a.node->name < b.node->name;
  });
  std::vector<TreeNode> sorted;
  sorted.reserve(v.size());
  for (Keyed& k : keyed) sorted.push_back(std::move(*k.node));
  v = std::move(sorted);
}

namespace {

// An entry in preorder: its node, its parent's index and its last descendant's.
struct Placed {
  const TreeNode* node;
  int64_t parent;
  int64_t last;
};

// Appends `top` (an entry of the volume's top level) and everything beneath
// it in preorder; `base` is the index of its first, indexes are the volume's.
void PlaceTop(const TreeNode& top, int64_t base, std::vector<Placed>& out) {
  const size_t start = out.size();
  auto index_of = [&](size_t at) { return base + static_cast<int64_t>(at - start); };
  out.push_back({&top, -1, base});
  struct Frame {
    const TreeNode* node;
    size_t at;
    size_t next;
  };
  std::vector<Frame> stack{{&top, start, 0}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.node->children.size()) {
      out[f.at].last = index_of(out.size() - 1);
      stack.pop_back();
      continue;
    }
    const TreeNode* c = &f.node->children[f.next++];
    const size_t at = out.size();
    out.push_back({c, index_of(f.at), index_of(at)});
    if (!c->children.empty()) stack.push_back({c, at, 0});
  }
}

// The folded names go to the catalogue in pieces of about this many bytes.
constexpr size_t kNamesChunk = 256 * 1024;

// Folds, packs and indexes the entries of `order`, the first of them the volume's entry `begin`.
void EncodeRun(const std::vector<Placed>& order, int64_t begin, size_t block_bytes, EncodedRun& r,
               const std::atomic<bool>& stop) {
  const int64_t end = begin + static_cast<int64_t>(order.size());
  r.first = begin;
  r.count = end - begin;
  std::string block, entry, names;
  int64_t block_first = begin, previous_mtime = 0, names_first = begin;
  std::vector<Gram> grams;
  std::vector<char32_t> cps;
  for (int64_t i = begin; i < end; ++i) {
    const Placed& p = order[static_cast<size_t>(i - begin)];
    const TreeNode& c = *p.node;
    const FoldedName f = FoldName(c.name);
    NewEntry e;
    e.parent = p.parent;
    e.name = c.name;
    e.kind = c.kind;
    e.size = c.size;
    e.size_text = c.size_text;
    e.mtime = c.mtime;
    e.btime = c.btime;
    e.archive_entries = c.archive_entries;
    e.last = p.last;
    // Encoded on its own first: whether it still fits decides its block,
    // and a new block counts its times afresh.
    int64_t mtime = previous_mtime;
    entry.clear();
    EncodeEntry(entry, mtime, e, i, f.text, f.folded, f.plain);
    if (!block.empty() && block.size() + entry.size() > block_bytes) {
      if (stop.load(std::memory_order_relaxed)) return;
      r.blocks.push_back({block_first, std::move(block)});
      block.clear();
      block_first = i;
      mtime = 0;
      entry.clear();
      EncodeEntry(entry, mtime, e, i, f.text, f.folded, f.plain);
    }
    block += entry;
    previous_mtime = mtime;
    const std::string_view searched = !f.folded.empty() ? std::string_view(f.folded)
                                      : !f.text.empty() ? std::string_view(f.text)
                                                        : std::string_view(c.name);
    names.append(searched);
    names.push_back('\0');
    if (names.size() >= kNamesChunk) {
      r.names.push_back({names_first, std::move(names)});
      names.clear();
      names_first = i + 1;
    }
    // Unsorted: the builder lists a gram the name holds twice once.
    CodePoints(searched, cps);
    NameGramsUnsorted(cps, grams);
    for (Gram g : grams) r.grams.Add(g, static_cast<uint32_t>(i));
    switch (c.kind) {
      case Kind::File: ++r.files; r.bytes += c.size; break;
      case Kind::Folder: ++r.folders; break;
      case Kind::Member: ++r.members; break;
    }
  }
  if (!block.empty()) r.blocks.push_back({block_first, std::move(block)});
  if (!names.empty()) r.names.push_back({names_first, std::move(names)});
}

// Entries a run holds (the last one fewer): enough that a run's overhead
// counts for little, few enough that the runs keep every core busy.
constexpr size_t kRunEntries = 16384;

}  // namespace

void StoreTree(VolumeWriter& writer, const TreeNode& root, const std::atomic<bool>* cancel,
               TreeProgress* progress) {
  // One thread puts the entries in preorder as the top folders become
  // whole and hands them out a run at a time; the runs are packed on every
  // core; this thread stores the ones ready, in order.
  struct Slot {
    EncodedRun run;
    bool ready = false;
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Slot> slots;  // from the next one to store on
  bool placed_all = false, reading_failed = false;
  std::atomic<bool> stop{false};
  const size_t block_bytes = writer.BlockBytes();
  pelmak::WorkPool pool;
  auto submit = [&](std::vector<Placed>&& order, int64_t first) {
    Slot* slot;
    {
      std::lock_guard lock(mutex);
      slot = &slots.emplace_back();
    }
    pool.Submit([&, slot, first, order = std::move(order)] {
      EncodeRun(order, first, block_bytes, slot->run, stop);
      std::lock_guard lock(mutex);
      slot->ready = true;
      changed.notify_all();
    });
  };
  auto place = [&] {
    bool whole = !progress || progress->WaitTop();
    std::vector<Placed> pending;
    int64_t next = 0;  // index of pending's first entry
    for (size_t i = 0; whole && i < root.children.size() && !stop.load(); ++i) {
      const TreeNode& top = root.children[i];
      if (progress && top.kind == Kind::Folder && !progress->WaitWhole(i)) {
        whole = false;
        break;
      }
      PlaceTop(top, next + static_cast<int64_t>(pending.size()), pending);
      size_t taken = 0;
      for (; pending.size() - taken >= kRunEntries; taken += kRunEntries) {
        submit(std::vector<Placed>(pending.begin() + static_cast<std::ptrdiff_t>(taken),
                                   pending.begin() + static_cast<std::ptrdiff_t>(taken + kRunEntries)),
               next);
        next += static_cast<int64_t>(kRunEntries);
      }
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(taken));
    }
    if (whole && !pending.empty()) submit(std::move(pending), next);
    std::lock_guard lock(mutex);
    placed_all = true;
    reading_failed = !whole;
    changed.notify_all();
  };
  std::exception_ptr place_error;
  std::thread placer([&] {
    try {
      place();
    } catch (...) {
      place_error = std::current_exception();
      std::lock_guard lock(mutex);
      placed_all = true;
      reading_failed = true;
      changed.notify_all();
    }
  });
  // On the way out, also by an exception: the placing and packing stop,
  // and the reading too when the store gave up on it.
  struct Settle {
    std::atomic<bool>& stop;
    TreeProgress* progress;
    std::thread& placer;
    pelmak::WorkPool& pool;
    bool done = false;
    ~Settle() {
      stop.store(true);
      if (!done && progress) progress->Abandon();
      placer.join();
      pool.Wait();
    }
  } settle{stop, progress, placer, pool};
  for (;;) {
    EncodedRun run;
    {
      // A cancel comes from a signal, which wakes nobody: looked at now and then.
      std::unique_lock lock(mutex);
      while (!(!slots.empty() && slots.front().ready) && !(placed_all && slots.empty()) &&
             !(cancel && cancel->load()))
        changed.wait_for(lock, std::chrono::milliseconds(50));
      if (cancel && cancel->load()) throw Cancelled{};
      if (slots.empty()) {
        if (reading_failed) {
          if (place_error) std::rethrow_exception(place_error);
          throw Cancelled{};
        }
        break;
      }
      run = std::move(slots.front().run);
      slots.pop_front();
    }
    writer.AddRun(std::move(run));
  }
  settle.done = true;
}

}  // namespace catalog
