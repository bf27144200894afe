#include "catalog/volume_tree.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <unordered_map>

#include "catalog/postings.h"
#include "catalog/rows.h"
#include "common/text.h"
#include "pelmak/engine/work_pool.h"

namespace catalog {
namespace {

struct Keyed {
  std::string key;
  TreeNode* node;
};

std::string SortKey(const std::string& name) {
  bool ascii = true;
  for (char c : name) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (!ascii) return rp::FoldCase(rp::ToValidUtf8(name));
  std::string k = name;
  for (char& c : k)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return k;
}

}  // namespace

void SortLevel(std::vector<TreeNode>& v) {
  if (v.size() < 2) return;
  std::vector<Keyed> keyed;
  keyed.reserve(v.size());
  for (TreeNode& n : v) keyed.push_back({SortKey(n.name), &n});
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

std::vector<Placed> Preorder(const TreeNode& root) {
  std::vector<Placed> out;
  struct Frame {
    const TreeNode* node;
    int64_t index;
    size_t next;
  };
  std::vector<Frame> stack{{&root, -1, 0}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.node->children.size()) {
      if (f.index >= 0) out[static_cast<size_t>(f.index)].last = static_cast<int64_t>(out.size()) - 1;
      stack.pop_back();
      continue;
    }
    const TreeNode* c = &f.node->children[f.next++];
    const int64_t index = static_cast<int64_t>(out.size());
    out.push_back({c, f.index, index});
    if (!c->children.empty()) stack.push_back({c, index, 0});
  }
  return out;
}

// The folded names go to the catalogue in pieces of about this many bytes.
constexpr size_t kNamesChunk = 256 * 1024;

// Folds, packs and indexes the entries begin..end of `order`.
void EncodeRun(const std::vector<Placed>& order, int64_t begin, int64_t end, size_t block_bytes, EncodedRun& r,
               const std::atomic<bool>& stop) {
  r.first = begin;
  r.count = end - begin;
  std::string block, entry, names;
  int64_t block_first = begin, previous_mtime = 0, names_first = begin;
  std::vector<Gram> grams;
  for (int64_t i = begin; i < end; ++i) {
    const Placed& p = order[static_cast<size_t>(i)];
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
    EncodeEntry(entry, mtime, e, i, f.text, f.folded);
    if (!block.empty() && block.size() + entry.size() > block_bytes) {
      if (stop.load(std::memory_order_relaxed)) return;
      r.blocks.push_back({block_first, std::move(block)});
      block.clear();
      block_first = i;
      mtime = 0;
      entry.clear();
      EncodeEntry(entry, mtime, e, i, f.text, f.folded);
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
    NameGrams(CodePoints(searched), grams);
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

}  // namespace

void StoreTree(VolumeWriter& writer, const TreeNode& root, const std::atomic<bool>* cancel) {
  const std::vector<Placed> order = Preorder(root);
  const auto n = static_cast<int64_t>(order.size());
  // Runs are packed on every core while this thread stores the ones ready,
  // in order; a few runs a worker keep them all busy to the end.
  std::mutex mutex;
  std::condition_variable done;
  std::atomic<bool> stop{false};
  std::vector<EncodedRun> runs;
  std::vector<char> ready;
  pelmak::WorkPool pool;
  const pelmak::WorkPool::WaitOnExit settle{pool};
  struct StopOnExit {
    std::atomic<bool>& stop;
    ~StopOnExit() { stop.store(true); }
  } stop_on_exit{stop};
  const int64_t share = n / (static_cast<int64_t>(pool.size()) * 4);
  const int64_t per = std::max<int64_t>(4096, share);
  const size_t block_bytes = writer.BlockBytes();
  const auto count = static_cast<size_t>((n + per - 1) / per);
  runs.resize(count);
  ready.assign(count, 0);
  // Newest first: the first run is submitted last, so it is taken first.
  for (size_t k = count; k-- > 0;)
    pool.Submit([&, k] {
      const int64_t begin = static_cast<int64_t>(k) * per;
      EncodeRun(order, begin, std::min(n, begin + per), block_bytes, runs[k], stop);
      std::lock_guard lock(mutex);
      ready[k] = 1;
      done.notify_all();
    });
  for (size_t k = 0; k < count; ++k) {
    {
      // A cancel comes from a signal, which wakes nobody: looked at now and then.
      std::unique_lock lock(mutex);
      while (!ready[k] && !(cancel && cancel->load())) done.wait_for(lock, std::chrono::milliseconds(50));
    }
    if (cancel && cancel->load()) throw Cancelled{};
    writer.AddRun(std::move(runs[k]));
    runs[k] = EncodedRun();
  }
}

}  // namespace catalog
