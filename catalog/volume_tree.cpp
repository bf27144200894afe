#include "catalog/volume_tree.h"

#include <algorithm>
#include <unordered_map>

#include "common/text.h"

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

}  // namespace

void SortTree(TreeNode& root) {
  std::vector<TreeNode*> stack{&root};
  while (!stack.empty()) {
    TreeNode* n = stack.back();
    stack.pop_back();
    SortLevel(n->children);
    for (TreeNode& c : n->children) stack.push_back(&c);
  }
}

namespace {

// The number of entries of each subtree that has any, itself counted:
// children are visited before their parent, without recursion.
std::unordered_map<const TreeNode*, int64_t> SubtreeSizes(const TreeNode& root) {
  std::unordered_map<const TreeNode*, int64_t> sizes;
  std::vector<std::pair<const TreeNode*, bool>> stack{{&root, false}};
  while (!stack.empty()) {
    auto [t, children_done] = stack.back();
    stack.pop_back();
    if (t->children.empty()) continue;
    if (!children_done) {
      stack.push_back({t, true});
      for (const TreeNode& c : t->children) stack.push_back({&c, false});
      continue;
    }
    int64_t n = 1;
    for (const TreeNode& c : t->children) {
      const auto it = sizes.find(&c);
      n += it == sizes.end() ? 1 : it->second;
    }
    sizes[t] = n;
  }
  return sizes;
}

}  // namespace

void StoreTree(VolumeWriter& writer, const TreeNode& root, const std::atomic<bool>* cancel) {
  // Preorder with an explicit stack: a frame is a node whose children are
  // being stored, with its index and the next child to store.
  struct Frame {
    const TreeNode* node;
    int64_t index;
    size_t next;
  };
  const std::unordered_map<const TreeNode*, int64_t> sizes = SubtreeSizes(root);
  std::vector<Frame> stack{{&root, -1, 0}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.node->children.size()) {
      stack.pop_back();
      continue;
    }
    const TreeNode& c = f.node->children[f.next++];
    if (cancel && (writer.Count() & 0xFFFF) == 0 && cancel->load()) throw Cancelled{};
    NewEntry e;
    e.parent = f.index;
    e.name = c.name;
    e.kind = c.kind;
    e.size = c.size;
    e.size_text = c.size_text;
    e.mtime = c.mtime;
    e.btime = c.btime;
    e.archive_entries = c.archive_entries;
    const int64_t index = writer.Count();
    e.last = c.children.empty() ? index : index + sizes.at(&c) - 1;
    writer.Add(e);
    if (!c.children.empty()) stack.push_back({&c, index, 0});
  }
}

}  // namespace catalog
