/*
 * Finds which names occur in a text fed piece by piece, using a byte trie with fail links. Build
 * lays out the trie, groups its edges by parent and then links each node to its longest proper
 * suffix that is also a node. Feed walks the text through Next and the fail links and marks name
 * ends in found_, which Found reads through name_node_. The state carries over from one Feed to
 * the next, so pieces must come in text order.
 */
#include "vardix/name_matcher.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace vardix {

NameMatcher::NameMatcher(const std::vector<std::string_view>& names) { Build(names); }

void NameMatcher::Build(const std::vector<std::string_view>& names) {
  size_t total = 0;
  for (std::string_view n : names) total += n.size();
  // The trie has at most total + 1 nodes, so this keeps every id, and the extra entry in nodes_,
  // within 32 bits and distinct from kNone.
  if (total >= kNone - 1 || names.size() >= kNone) throw std::length_error("too many names to index");

  // Sorted names give the trie in depth-first order with each node's children
  // made in label order, so no edge ever has to be inserted in between.
  std::vector<uint32_t> order(names.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return names[a] < names[b]; });

  std::vector<uint32_t> parent{kNone};
  std::vector<unsigned char> label{0};
  std::vector<uint8_t> terminal{0};
  parent.reserve(total / 2 + 1);
  label.reserve(total / 2 + 1);
  terminal.reserve(total / 2 + 1);
  name_node_.assign(names.size(), 0);
  std::vector<uint32_t> path{0};
  std::string_view previous;
  for (uint32_t index : order) {
    const std::string_view name = names[index];
    size_t common = 0;
    const size_t limit = std::min(name.size(), previous.size());
    while (common < limit && name[common] == previous[common]) ++common;
    // path[k] is the node for the first k bytes of the previous name, so this keeps just the
    // shared prefix. After "he" made nodes 1 and 2, "hers" keeps {0, 1, 2} and adds 3 and 4. A
    // duplicate adds nothing and ends at the same node.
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

  // Edges grouped by parent; within a parent, node order is label order.
  nodes_.assign(count + 1, Node{0, 0, kNone});
  // Each child is counted one entry past its parent, so the running sum below turns counts into
  // start offsets. A node's edges end where the next node's begin, which is why nodes_ has one
  // entry more than there are nodes.
  for (uint32_t id = 1; id < count; ++id) ++nodes_[parent[id] + 1].edges;
  for (uint32_t id = 1; id <= count; ++id) nodes_[id].edges += nodes_[id - 1].edges;
  labels_.resize(count > 0 ? count - 1 : 0);
  targets_.resize(labels_.size());
  {
    // A separate write cursor per parent leaves the offsets in nodes_ intact.
    std::vector<uint32_t> fill(count);
    for (uint32_t id = 0; id < count; ++id) fill[id] = nodes_[id].edges;
    for (uint32_t id = 1; id < count; ++id) {
      const uint32_t slot = fill[parent[id]]++;
      labels_[slot] = label[id];
      targets_[slot] = id;
    }
  }
  std::fill(std::begin(root_next_), std::end(root_next_), kNone);
  for (uint32_t e = nodes_[0].edges; e < nodes_[1].edges; ++e) root_next_[labels_[e]] = targets_[e];
  // Swapping with an empty vector gives the memory back before the queue is allocated; clear()
  // would keep it.
  std::vector<uint32_t>().swap(parent);
  std::vector<unsigned char>().swap(label);

  // Fail links in breadth-first order, so every shorter suffix is done first.
  std::vector<uint32_t> queue;
  queue.reserve(count);
  // Depth-one nodes are set up apart: in the loop below, looking up their byte from the root would
  // find the node itself and make it its own fail link.
  for (uint32_t e = nodes_[0].edges; e < nodes_[1].edges; ++e) {
    const uint32_t child = targets_[e];
    nodes_[child].fail = 0;
    nodes_[child].out = terminal[child] ? child : kNone;
    queue.push_back(child);
  }
  for (size_t head = 0; head < queue.size(); ++head) {
    const uint32_t u = queue[head];
    for (uint32_t e = nodes_[u].edges; e < nodes_[u + 1].edges; ++e) {
      const uint32_t child = targets_[e];
      const unsigned char b = labels_[e];
      // With "she" and "he", the node "sh" fails to "h", which has a child for "e", so "she" fails
      // to "he".
      uint32_t f = nodes_[u].fail;
      uint32_t target;
      while ((target = Next(f, b)) == kNone && f != 0) f = nodes_[f].fail;
      nodes_[child].fail = target == kNone ? 0 : target;
      // The fail node is shorter and came earlier in the queue, so its out is already final.
      nodes_[child].out = terminal[child] ? child : nodes_[nodes_[child].fail].out;
      queue.push_back(child);
    }
  }
  found_.assign(count, 0);
}

// Follows a trie edge only and returns kNone when there is none; callers walk the fail links. Both
// the early break and the binary search rely on labels sorted within a node.
inline uint32_t NameMatcher::Next(uint32_t state, unsigned char byte) const {
  if (state == 0) return root_next_[byte];
  const uint32_t begin = nodes_[state].edges;
  const uint32_t end = nodes_[state + 1].edges;
  if (end - begin <= 8) {
    for (uint32_t e = begin; e < end; ++e) {
      if (labels_[e] == byte) return targets_[e];
      if (labels_[e] > byte) break;
    }
    return kNone;
  }
  const unsigned char* first = labels_.data() + begin;
  const unsigned char* last = labels_.data() + end;
  const unsigned char* hit = std::lower_bound(first, last, byte);
  return (hit != last && *hit == byte) ? targets_[static_cast<size_t>(hit - labels_.data())] : kNone;
}

void NameMatcher::Feed(std::string_view piece) {
  if (!piece.empty()) any_text_ = true;
  // Resuming from the last state finds "she" even when it arrives as "s" and "he".
  uint32_t state = state_;
  for (const char c : piece) {
    // A plain char may be negative, which would index outside root_next_ and break the label
    // order.
    const auto b = static_cast<unsigned char>(c);
    uint32_t next;
    while ((next = Next(state, b)) == kNone && state != 0) state = nodes_[state].fail;
    state = next == kNone ? 0 : next;
    // Marking a name marks its whole suffix chain, so a marked name ends the walk.
    for (uint32_t r = nodes_[state].out; r != kNone && !found_[r]; r = nodes_[nodes_[r].fail].out) found_[r] = 1;
  }
  state_ = state;
}

// Node 0 is the root, where only empty names end.
bool NameMatcher::Found(size_t index) const {
  const uint32_t node = name_node_[index];
  return node == 0 ? any_text_ : found_[node] != 0;
}

}  // namespace vardix
