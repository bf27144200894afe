// Which of many names of at least eight bytes occur in a text: each name is
// looked for only where the text holds one chosen eight-byte piece of it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vardix {

// How often eight-byte windows occur in a sample of a text, roughly: windows
// of one hash share a counter, so that the table stays small. Only a guide to
// which piece of a name makes a good anchor.
class WindowCounts {
 public:
  WindowCounts();

  // Counts the windows of `text`; several threads may count at once.
  void Count(std::string_view text);
  unsigned Estimate(uint64_t window) const;

 private:
  std::vector<uint8_t> counts_;
};

class AnchorIndex {
 public:
  static constexpr size_t kAnchor = 8;
  // More names than this on one anchor would make every hit costly; such names
  // are refused and left to the automaton.
  static constexpr size_t kMaxShare = 16;

  // Takes the names (each of kAnchor bytes or more) it can anchor well and
  // returns the indexes of those it refuses. The views must outlive the index.
  // With a sample of the text, anchors are taken where the text seems to hold
  // their bytes least often. Built on `threads` threads (0: every core).
  std::vector<uint32_t> Build(std::vector<std::string_view> names, const WindowCounts* sample = nullptr,
                              unsigned threads = 1);

  // Looks at the text's eight-byte pieces that begin in [begin, end). Parts
  // may be scanned in any order and on several threads at once; together they
  // must cover the text.
  void Scan(std::string_view text, size_t begin, size_t end);

  bool Found(size_t index) const;
  std::string_view Name(size_t index) const { return names_[index]; }

 private:
  // Most hits of an anchor are other text around the same eight bytes: a
  // second piece of the name, compared where the text already is in the cache,
  // turns them away before the name itself is read.
  struct Anchored {
    uint64_t key;
    uint64_t check;     // the name's eight bytes at check_at
    uint32_t name;
    uint32_t size;      // of the name
    uint32_t offset;    // of the anchor inside the name
    uint32_t check_at;  // inside the name
  };

  // A key of anchored_, where its names begin there and how many share it.
  struct Slot {
    uint64_t key = 0;
    uint32_t first = 0;
    uint32_t count = 0;  // 0: an empty slot
  };

  // Two bits of one word of the filter per key, from the well mixed high bits
  // of the product below those that choose the word.
  static size_t FilterWord(uint64_t key, unsigned shift) { return static_cast<size_t>((key * kMix) >> shift); }
  static uint64_t FilterBits(uint64_t key, unsigned shift) {
    const uint64_t h = key * kMix;
    return (uint64_t{1} << ((h >> (shift - 6)) & 63)) | (uint64_t{1} << ((h >> (shift - 12)) & 63));
  }

  static constexpr uint64_t kMix = 0x9E3779B97F4A7C15ull;

  std::vector<std::string_view> names_;
  std::vector<uint8_t> found_;     // written by every scanning thread
  std::vector<Anchored> anchored_;  // sorted by key
  std::vector<uint64_t> filter_;
  std::vector<Slot> slots_;  // open addressing
  unsigned filter_shift_ = 58;
  size_t slot_mask_ = 0;
};

}  // namespace vardix
