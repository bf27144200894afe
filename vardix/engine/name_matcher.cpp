#include "vardix/engine/name_matcher.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace vardix {

NameMatcher::NameMatcher(const std::vector<std::string_view>& names) { Build(names); }

void NameMatcher::Build(const std::vector<std::string_view>& names) {
  size_t total = 0;
  for (std::string_view n : names) {
    total += n.size();
    longest_ = std::max(longest_, n.size());
  }
  if (total >= kNone - 1 || names.size() >= kNone) throw std::length_error("too many names to index");

  // Sorted names give the trie in depth-first order with each node's children
  // made in label order, so no edge ever has to be inserted in between.
  std::vector<uint32_t> order(names.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return names[a] < names[b]; });

  std::vector<uint32_t> parent{kNone};
  std::vector<unsigned char> label{0};
  std::vector<uint8_t> terminal{0};
  name_node_.assign(names.size(), 0);
  std::vector<uint32_t> path{0};
  std::string_view previous;
  for (uint32_t index : order) {
    const std::string_view name = names[index];
    size_t common = 0;
    const size_t limit = std::min(name.size(), previous.size());
    while (common < limit && name[common] == previous[common]) ++common;
    path.resize(common + 1);
    for (size_t k = common; k < name.size(); ++k) {
      const auto id = static_cast<uint32_t>(parent.size());
      parent.push_back(path.back());
      label.push_back(static_cast<unsigned char>(name[k]));
      terminal.push_back(0);
      path.push_back(id);
    }
    const uint32_t end = path.back();
    if (end != 0) terminal[end] = 1;  // the empty name is answered by any_text_
    name_node_[index] = end;
    previous = name;
  }
  const auto count = static_cast<uint32_t>(parent.size());

  // The first child of a node is the node after it; the others go to the edge
  // arrays, grouped by parent in node order, hence in label order.
  nodes_.assign(count, Node{0, 0, kNone, 0xFFFF, 0, 0});
  for (uint32_t id = 1; id < count; ++id) {
    Node& p = nodes_[parent[id]];
    if (id == parent[id] + 1) {
      p.others = 0;
      p.first_label = label[id];
    } else {
      ++p.others;
    }
  }
  uint32_t edges = 0;
  for (Node& n : nodes_) {
    n.edges = edges;
    if (n.others != 0xFFFF) edges += n.others;
  }
  labels_.resize(edges);
  targets_.resize(edges);
  {
    std::vector<uint32_t> fill(count);
    for (uint32_t id = 0; id < count; ++id) fill[id] = nodes_[id].edges;
    for (uint32_t id = 1; id < count; ++id) {
      if (id == parent[id] + 1) continue;
      const uint32_t slot = fill[parent[id]]++;
      labels_[slot] = label[id];
      targets_[slot] = id;
    }
  }
  std::fill(std::begin(root_next_), std::end(root_next_), kNone);
  for (uint32_t id = 1; id < count; ++id)
    if (parent[id] == 0) root_next_[label[id]] = id;

  // Fail links in breadth-first order, so every shorter suffix is done first.
  std::vector<uint32_t> queue;
  queue.reserve(count);
  for (unsigned b = 0; b < 256; ++b) {
    if (root_next_[b] == kNone) continue;
    const uint32_t child = root_next_[b];
    nodes_[child].fail = 0;
    nodes_[child].out = terminal[child] ? child : kNone;
    queue.push_back(child);
  }
  std::vector<uint32_t>().swap(parent);
  auto visit = [&](uint32_t u, uint32_t child, unsigned char b) {
    uint32_t f = nodes_[u].fail;
    uint32_t target;
    while ((target = Child(f, b)) == kNone && f != 0) f = nodes_[f].fail;
    nodes_[child].fail = target == kNone ? 0 : target;
    nodes_[child].out = terminal[child] ? child : nodes_[nodes_[child].fail].out;
    queue.push_back(child);
  };
  for (size_t head = 0; head < queue.size(); ++head) {
    const uint32_t u = queue[head];
    const Node n = nodes_[u];
    if (n.others == 0xFFFF) continue;
    visit(u, u + 1, n.first_label);
    for (uint32_t e = n.edges; e < n.edges + n.others; ++e) visit(u, targets_[e], labels_[e]);
  }
  found_.assign(count, 0);
}

inline uint32_t NameMatcher::Child(uint32_t state, unsigned char byte) const {
  if (state == 0) return root_next_[byte];
  const Node& n = nodes_[state];
  if (n.others == 0xFFFF) return kNone;
  if (n.first_label == byte) return state + 1;
  if (n.others == 0 || byte < n.first_label) return kNone;
  const unsigned char* first = labels_.data() + n.edges;
  const unsigned char* last = first + n.others;
  if (n.others <= 8) {
    for (const unsigned char* e = first; e < last && *e <= byte; ++e)
      if (*e == byte) return targets_[static_cast<size_t>(e - labels_.data())];
    return kNone;
  }
  const unsigned char* hit = std::lower_bound(first, last, byte);
  return (hit != last && *hit == byte) ? targets_[static_cast<size_t>(hit - labels_.data())] : kNone;
}

inline uint32_t NameMatcher::Step(uint32_t state, unsigned char byte) const {
  for (;;) {
    const uint32_t next = Child(state, byte);
    if (next != kNone) return next;
    if (state == 0) return 0;
    state = nodes_[state].fail;
  }
}

inline void NameMatcher::Mark(uint32_t state) {
  // Marking a name marks its whole suffix chain, so a marked name ends the walk.
  // Another thread that marked a name first marks its chain to the end as well.
  for (uint32_t r = nodes_[state].out; r != kNone; r = nodes_[nodes_[r].fail].out) {
    std::atomic_ref<uint8_t> found(found_[r]);
    if (found.load(std::memory_order_relaxed)) break;
    found.store(1, std::memory_order_relaxed);
  }
}

void NameMatcher::Scan(std::string_view text, size_t begin, size_t end) {
  end = std::min(end, text.size());
  if (begin >= end) return;
  any_text_.store(true, std::memory_order_relaxed);
  if (nodes_.size() <= 1) return;
  // Start early enough to see every occurrence that ends in the part.
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  uint32_t state = 0;
  for (const unsigned char* p = data + (begin - std::min(begin, longest_ - 1)); p < data + end; ++p) {
    state = Step(state, *p);
    Mark(state);
  }
}

bool NameMatcher::Found(size_t index) const {
  const uint32_t node = name_node_[index];
  if (node == 0) return any_text_.load(std::memory_order_relaxed);
  return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(found_[node])).load(std::memory_order_relaxed) != 0;
}

}  // namespace vardix
