// Which of many names occur in one long text: an Aho-Corasick automaton built once, the text scanned once.
#pragma once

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

  // Scans the next piece of the text; an occurrence may span pieces.
  void Feed(std::string_view piece);

  // Whether name `index` (its place in the constructor's list) has occurred in
  // the text fed so far. An empty name occurs once the text is not empty.
  bool Found(size_t index) const;

 private:
  static constexpr uint32_t kNone = UINT32_MAX;

  struct Node {
    uint32_t edges;  // first edge; the node's edges end where the next node's begin
    uint32_t fail;   // longest proper suffix that is a node
    uint32_t out;    // nearest name end among this node and its fail chain, or kNone
  };

  uint32_t Next(uint32_t state, unsigned char byte) const;
  void Build(const std::vector<std::string_view>& names);

  std::vector<Node> nodes_;              // depth-first order, plus one end marker
  std::vector<unsigned char> labels_;    // edges, sorted by label within a node
  std::vector<uint32_t> targets_;
  uint32_t root_next_[256];
  std::vector<uint8_t> found_;           // per node
  std::vector<uint32_t> name_node_;      // per name given
  uint32_t state_ = 0;
  bool any_text_ = false;
};

}  // namespace vardix
