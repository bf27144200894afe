// Which of many names of at least eight bytes occur in a text: each name is
// looked for only where the text holds one chosen eight-byte piece of it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vardix {

class AnchorIndex {
 public:
  static constexpr size_t kAnchor = 8;
  // More names than this on one anchor would make every hit costly; such names
  // are refused and left to the automaton.
  static constexpr size_t kMaxShare = 16;

  // Takes the names (each of kAnchor bytes or more) it can anchor well and
  // returns the indexes of those it refuses. The views must outlive the index.
  std::vector<uint32_t> Build(const std::vector<std::string_view>& names);

  // Looks at the text's eight-byte pieces that begin in [begin, end). Parts
  // may be scanned in any order; together they must cover the text once.
  void Scan(std::string_view text, size_t begin, size_t end);

  bool Found(size_t index) const { return found_[index] != 0; }

 private:
  struct Anchored {
    uint64_t key;
    uint32_t name;
    uint32_t offset;  // of the anchor inside the name
  };

  const Anchored* Lookup(uint64_t key, const Anchored** end) const;

  std::vector<std::string_view> names_;
  std::vector<uint8_t> found_;
  std::vector<Anchored> anchored_;  // sorted by key
  std::vector<uint64_t> filter_;    // one bit per hash value; set where some key hashes
  std::vector<uint32_t> slots_;     // open addressing: first place of a key in anchored_
  unsigned filter_shift_ = 63;
  size_t slot_mask_ = 0;
};

}  // namespace vardix
