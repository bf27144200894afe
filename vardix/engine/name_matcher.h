// Which of many names occur in one long text: an Aho-Corasick automaton built once, the text scanned once.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vardix {

// Names and text are compared as bytes; for valid UTF-8 on both sides an
// occurrence of the bytes is an occurrence of the characters, since no
// character's bytes start inside another's.
class NameMatcher {
 public:
  // Duplicates and empty names are allowed; the views need not outlive the call.
  explicit NameMatcher(const std::vector<std::string_view>& names);

  // Finds the occurrences in `text` that end in [begin, end), looking back as
  // far as the longest name needs. Parts may be scanned in any order and on
  // several threads at once.
  void Scan(std::string_view text, size_t begin, size_t end);

  // Whether name `index` (its place in the constructor's list) has occurred in
  // the parts scanned so far. An empty name occurs once a non-empty part has
  // been scanned.
  bool Found(size_t index) const;

 private:
  static constexpr uint32_t kNone = UINT32_MAX;

  // In depth-first order a node's first child is the next node, so a step
  // along a name is one compare with `first_label`.
  struct Node {
    uint32_t edges;   // the node's other children, sorted, from labels_/targets_[edges]
    uint32_t fail;    // longest proper suffix that is a node
    uint32_t out;     // nearest name end among this node and its fail chain, or kNone
    uint16_t others;  // how many children besides the first; 0xFFFF: no child at all
    uint8_t first_label;
    uint8_t unused;
  };

  uint32_t Step(uint32_t state, unsigned char byte) const;
  uint32_t Child(uint32_t state, unsigned char byte) const;
  void Mark(uint32_t state);
  void Build(const std::vector<std::string_view>& names);

  std::vector<Node> nodes_;
  std::vector<unsigned char> labels_;
  std::vector<uint32_t> targets_;
  uint32_t root_next_[256];
  std::vector<uint8_t> found_;       // per node; written by every scanning thread
  std::vector<uint32_t> name_node_;  // per name given
  size_t longest_ = 0;
  std::atomic<bool> any_text_{false};
};

}  // namespace vardix
