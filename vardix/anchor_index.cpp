/*
 * Finds which of a set of names occur somewhere in a text by hashing one eight-byte piece, the
 * anchor, of each name. Build picks the anchors, sorts them by key, hands back the names whose
 * anchor is too crowded, and fills a bit filter and a hash table over the rest. Scan then slides
 * over the text one byte at a time: the filter drops most positions, Lookup finds the names behind
 * a key, and a full compare sets their flag in found_. Build has to come before Scan, which relies
 * on the filter, table and sorted anchors agreeing.
 */
#include "vardix/anchor_index.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vardix {
namespace {

// Marks a free slot; other values are positions in anchored_.
constexpr uint32_t kEmpty = UINT32_MAX;

// Copies the bytes because p may have any alignment; eight bytes must be readable there.
uint64_t Load(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The high bits of the product are well mixed; the filter takes those.
uint64_t Mix(uint64_t key) { return key * 0x9E3779B97F4A7C15ull; }

// For the tables, whose places come from the low bits.
size_t Place(uint64_t key) {
  const uint64_t h = Mix(key);
  // The low bits of a product depend only on the low bits of the key, so without this folding keys
  // that differ higher up would share a place.
  return static_cast<size_t>(h ^ (h >> 29) ^ (h >> 47));
}

// Counts of keys, open addressing; sized once for a known number of keys.
class KeyCounts {
 public:
  // At least twice as many places as keys, so a probe always meets a free one and ends.
  explicit KeyCounts(size_t keys) : keys_(std::bit_ceil(keys * 2 + 2)), counts_(keys_.size(), 0) {}
  uint32_t& operator[](uint64_t key) {
    const size_t mask = keys_.size() - 1;
    size_t s = Place(key) & mask;
    while (counts_[s] != 0 && keys_[s] != key) s = (s + 1) & mask;
    // A count of 0 means a free place, so a new key holds its place only once the caller raises
    // the count.
    keys_[s] = key;
    return counts_[s];
  }

 private:
  std::vector<uint64_t> keys_;
  std::vector<uint32_t> counts_;
};

}  // namespace

std::vector<uint32_t> AnchorIndex::Build(const std::vector<std::string_view>& names) {
  names_ = names;
  found_.assign(names.size(), 0);
  // A few places per name are candidates: its end, its start, its middle. The
  // one fewest names share becomes its anchor.
  auto candidates = [](std::string_view n, size_t out[3]) {
    // A 20-byte name gives 12, 0 and 6; an eight-byte name gives 0 three times.
    const size_t last = n.size() - kAnchor;
    out[0] = last;
    out[1] = 0;
    out[2] = last / 2;
  };
  std::vector<uint32_t> refused;
  {
    KeyCounts counts(names.size() * 3);
    for (std::string_view n : names) {
      size_t at[3];
      candidates(n, at);
      for (size_t k = 0; k < 3; ++k)
        if (k == 0 || at[k] != at[0]) ++counts[Load(n.data() + at[k])];
    }
    anchored_.reserve(names.size());
    for (uint32_t i = 0; i < names.size(); ++i) {
      size_t at[3];
      candidates(names[i], at);
      size_t best = at[0];
      uint32_t best_count = counts[Load(names[i].data() + best)];
      for (size_t k = 1; k < 3; ++k) {
        const uint32_t c = counts[Load(names[i].data() + at[k])];
        // On a tie the earlier candidate stays, the end of the name first.
        if (c < best_count) best = at[k], best_count = c;
      }
      anchored_.push_back({Load(names[i].data() + best), i, static_cast<uint32_t>(best)});
    }
  }
  std::sort(anchored_.begin(), anchored_.end(),
            [](const Anchored& a, const Anchored& b) { return a.key < b.key || (a.key == b.key && a.name < b.name); });
  // Refuse the names of crowded anchors.
  size_t kept = 0;
  for (size_t i = 0; i < anchored_.size();) {
    size_t j = i;
    while (j < anchored_.size() && anchored_[j].key == anchored_[i].key) ++j;
    // 16 names on one key are kept, 17 are all refused.
    if (j - i > kMaxShare) {
      for (size_t k = i; k < j; ++k) refused.push_back(anchored_[k].name);
    } else {
      // kept never passes i, so moving entries down overwrites none still to be read.
      for (size_t k = i; k < j; ++k) anchored_[kept++] = anchored_[k];
    }
    i = j;
  }
  anchored_.resize(kept);

  size_t keys = 0;
  for (size_t i = 0; i < anchored_.size(); ++i) keys += (i == 0 || anchored_[i].key != anchored_[i - 1].key);
  // 32 to 64 filter bits per key: false hits stay rare and the filter small
  // enough for the nearer caches.
  const size_t bits = std::max<size_t>(64, std::bit_ceil(keys * 32));
  // Leaves just enough high bits to number the filter's bits: 100 keys give 4096 bits and a shift
  // of 52.
  filter_shift_ = 64 - static_cast<unsigned>(std::countr_zero(bits));
  filter_.assign(bits / 64, 0);
  slots_.assign(std::bit_ceil(keys * 2 + 2), kEmpty);
  slot_mask_ = slots_.size() - 1;
  for (uint32_t i = 0; i < anchored_.size(); ++i) {
    // Only the first entry of a run of equal keys gets a slot; Lookup walks the rest.
    if (i > 0 && anchored_[i].key == anchored_[i - 1].key) continue;
    const uint64_t h = Mix(anchored_[i].key);
    const uint64_t bit = h >> filter_shift_;
    filter_[bit >> 6] |= 1ull << (bit & 63);
    size_t s = Place(anchored_[i].key) & slot_mask_;
    while (slots_[s] != kEmpty) s = (s + 1) & slot_mask_;
    slots_[s] = i;
  }
  // They were gathered in key order; callers get them ascending by index.
  std::sort(refused.begin(), refused.end());
  return refused;
}

const AnchorIndex::Anchored* AnchorIndex::Lookup(uint64_t key, const Anchored** end) const {
  for (size_t s = Place(key) & slot_mask_; slots_[s] != kEmpty; s = (s + 1) & slot_mask_) {
    const Anchored* first = anchored_.data() + slots_[s];
    // Another key that landed in this probe chain.
    if (first->key != key) continue;
    const Anchored* last = first;
    const Anchored* stop = anchored_.data() + anchored_.size();
    while (last < stop && last->key == key) ++last;
    *end = last;
    return first;
  }
  return nullptr;
}

void AnchorIndex::Scan(std::string_view text, size_t begin, size_t end) {
  if (anchored_.empty() || text.size() < kAnchor) return;
  // The last position with eight bytes left to load is size - 8.
  end = std::min(end, text.size() - kAnchor + 1);
  const char* data = text.data();
  const uint64_t* filter = filter_.data();
  const unsigned shift = filter_shift_;
  for (size_t q = begin; q < end; ++q) {
    const uint64_t key = Load(data + q);
    const uint64_t bit = Mix(key) >> shift;
    if (!(filter[bit >> 6] >> (bit & 63) & 1)) continue;
    const Anchored* last = nullptr;
    for (const Anchored* a = Lookup(key, &last); a && a < last; ++a) {
      // With q below the offset the name would begin before the text.
      if (found_[a->name] || q < a->offset) continue;
      const std::string_view name = names_[a->name];
      const size_t start = q - a->offset;
      // The compare may reach outside [begin, end), so a name crossing a part's border is still
      // found.
      if (start + name.size() <= text.size() && std::memcmp(data + start, name.data(), name.size()) == 0)
        found_[a->name] = 1;
    }
  }
}

}  // namespace vardix
