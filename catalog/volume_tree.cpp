#include "catalog/volume_tree.h"

#include <algorithm>
#include <unordered_map>

#include "catalog/postings.h"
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

constexpr size_t kChunk = 8192;

}  // namespace

void StoreTree(VolumeWriter& writer, const TreeNode& root, const std::atomic<bool>* cancel) {
  const std::vector<Placed> order = Preorder(root);
  const size_t n = order.size();
  pelmak::WorkPool pool;
  const pelmak::WorkPool::WaitOnExit settle{pool};
  // Folding on every core first; then the rows go in on this thread while
  // the workers build the posting lists, each of its share of the grams, so
  // that no list is touched by two of them.
  std::vector<FoldedName> folded(n);
  for (size_t begin = 0; begin < n; begin += kChunk)
    pool.Submit([&, begin] {
      for (size_t i = begin; i < std::min(n, begin + kChunk); ++i) folded[i] = FoldName(order[i].node->name);
    });
  pool.Wait();
  const size_t parts = pool.size();
  std::vector<PostingsBuilder> postings(parts);
  std::atomic<bool> stop{false};
  for (size_t p = 0; p < parts; ++p)
    pool.Submit([&, p] {
      std::vector<Gram> grams;
      for (size_t i = 0; i < n && !stop.load(std::memory_order_relaxed); ++i) {
        const FoldedName& f = folded[i];
        NameGrams(CodePoints(!f.folded.empty() ? std::string_view(f.folded)
                                               : !f.text.empty() ? std::string_view(f.text)
                                                                 : std::string_view(order[i].node->name)),
                  grams);
        for (Gram g : grams)
          if (GramPart(g, parts) == p) postings[p].Add(g, static_cast<uint32_t>(i));
      }
    });
  struct StopOnExit {
    std::atomic<bool>& stop;
    ~StopOnExit() { stop.store(true); }
  } stop_on_exit{stop};
  for (size_t i = 0; i < n; ++i) {
    if (cancel && (i & 0xFFFF) == 0 && cancel->load()) throw Cancelled{};
    const TreeNode& c = *order[i].node;
    NewEntry e;
    e.parent = order[i].parent;
    e.name = c.name;
    e.kind = c.kind;
    e.size = c.size;
    e.size_text = c.size_text;
    e.mtime = c.mtime;
    e.btime = c.btime;
    e.archive_entries = c.archive_entries;
    e.last = order[i].last;
    writer.AddFolded(e, folded[i]);
  }
  pool.Wait();
  writer.AddPostings(std::move(postings));
}

}  // namespace catalog
