#include "vardix/engine/anchor_index.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "common/parallel_tasks.h"

namespace vardix {
namespace {

uint64_t Load(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// For the table of keys, whose places come from the low bits: the high bits
// of the product, which are well mixed, are folded down.
size_t Place(uint64_t key) {
  const uint64_t h = key * 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(h ^ (h >> 29) ^ (h >> 47));
}

}  // namespace

constexpr unsigned kCountBits = 21;

WindowCounts::WindowCounts() : counts_(size_t{1} << kCountBits, 0) {}

void WindowCounts::Count(std::string_view text) {
  // Increments that two threads make at once may count once: good enough for
  // an estimate, and no costlier than plain ones.
  for (size_t q = 0; q + AnchorIndex::kAnchor <= text.size(); ++q) {
    std::atomic_ref<uint8_t> c(counts_[Place(Load(text.data() + q)) >> (64 - kCountBits) & (counts_.size() - 1)]);
    const uint8_t v = c.load(std::memory_order_relaxed);
    if (v < UINT8_MAX) c.store(v + 1, std::memory_order_relaxed);
  }
}

unsigned WindowCounts::Estimate(uint64_t window) const {
  return std::atomic_ref<uint8_t>(
             const_cast<uint8_t&>(counts_[Place(window) >> (64 - kCountBits) & (counts_.size() - 1)]))
      .load(std::memory_order_relaxed);
}

std::vector<uint32_t> AnchorIndex::Build(std::vector<std::string_view> given, const WindowCounts* sample,
                                         unsigned threads) {
  names_ = std::move(given);
  const std::vector<std::string_view>& names = names_;
  found_.assign(names.size(), 0);
  // Candidates are windows spread over the name, its start and end among them.
  // Of those few enough names share, the one the text seems to hold least
  // often becomes its anchor; without a sample, the one fewest names share.
  // The shares are only counted roughly, in a table small enough for the
  // caches: crowded anchors are found exactly below.
  constexpr size_t kCandidates = 8;
  auto candidates = [](std::string_view n, size_t out[kCandidates]) {
    const size_t windows = n.size() - kAnchor + 1;
    if (windows <= kCandidates) {
      for (size_t k = 0; k < windows; ++k) out[k] = k;
      return windows;
    }
    for (size_t k = 0; k < kCandidates; ++k) out[k] = k * (windows - 1) / (kCandidates - 1);
    return kCandidates;
  };
  std::vector<uint32_t> refused;
  {
    std::vector<uint16_t> shares(std::bit_ceil(names.size() * 4 + 1), 0);
    const size_t mask = shares.size() - 1;
    auto share = [&](std::string_view n, size_t at) -> uint16_t& { return shares[Place(Load(n.data() + at)) & mask]; };
    for (std::string_view n : names) {
      size_t at[kCandidates] = {};
      const size_t count = candidates(n, at);
      for (size_t k = 0; k < count; ++k) {
        uint16_t& c = share(n, at[k]);
        if (c < UINT16_MAX) ++c;
      }
    }
    // The choices, which only read the counts, on `threads` threads, a block of names each.
    constexpr size_t kBlock = 4096;
    const size_t blocks = (names.size() + kBlock - 1) / kBlock;
    anchored_.resize(names.size());
    rp::RunTasks(blocks, threads, [&](size_t b, unsigned) {
      for (size_t i = b * kBlock; i < std::min(names.size(), (b + 1) * kBlock); ++i) {
        const std::string_view n = names[i];
        size_t at[kCandidates] = {};
        const size_t count = candidates(n, at);
        size_t best = at[0];
        uint64_t best_score = UINT64_MAX;
        for (size_t k = 0; k < count; ++k) {
          const uint64_t shared = share(n, at[k]);
          const uint64_t seen = sample ? sample->Estimate(Load(n.data() + at[k])) : 0;
          const uint64_t score = shared > kMaxShare / 2 ? (uint64_t{1} << 40) + shared : (seen << 8) + shared;
          if (score < best_score) best = at[k], best_score = score;
        }
        // The check is the window farthest from the anchor, so that the two overlap least.
        const size_t check_at = best >= n.size() - kAnchor - best ? 0 : n.size() - kAnchor;
        anchored_[i] = {Load(n.data() + best), Load(n.data() + check_at), static_cast<uint32_t>(i),
                        static_cast<uint32_t>(n.size()), static_cast<uint32_t>(best), static_cast<uint32_t>(check_at)};
      }
    });
  }
  std::sort(anchored_.begin(), anchored_.end(),
            [](const Anchored& a, const Anchored& b) { return a.key < b.key || (a.key == b.key && a.name < b.name); });
  // Refuse the names of crowded anchors.
  size_t kept = 0;
  for (size_t i = 0; i < anchored_.size();) {
    size_t j = i;
    while (j < anchored_.size() && anchored_[j].key == anchored_[i].key) ++j;
    if (j - i > kMaxShare) {
      for (size_t k = i; k < j; ++k) refused.push_back(anchored_[k].name);
    } else {
      for (size_t k = i; k < j; ++k) anchored_[kept++] = anchored_[k];
    }
    i = j;
  }
  anchored_.resize(kept);
  anchored_.shrink_to_fit();

  size_t keys = 0;
  for (size_t i = 0; i < anchored_.size(); ++i) keys += (i == 0 || anchored_[i].key != anchored_[i - 1].key);
  // 32 to 64 filter bits per key, two of them set in one word: false hits stay
  // rare and the filter small enough for the nearer caches.
  const size_t words = std::max<size_t>(64, std::bit_ceil(keys * 32) / 64);
  filter_shift_ = 64 - static_cast<unsigned>(std::countr_zero(words));
  filter_.assign(words, 0);
  slots_.assign(std::bit_ceil(keys + keys / 2 + 2), Slot{});
  slot_mask_ = slots_.size() - 1;
  for (size_t i = 0; i < anchored_.size();) {
    size_t j = i;
    while (j < anchored_.size() && anchored_[j].key == anchored_[i].key) ++j;
    const uint64_t key = anchored_[i].key;
    filter_[FilterWord(key, filter_shift_)] |= FilterBits(key, filter_shift_);
    size_t s = Place(key) & slot_mask_;
    while (slots_[s].count != 0) s = (s + 1) & slot_mask_;
    slots_[s] = {key, static_cast<uint32_t>(i), static_cast<uint32_t>(j - i)};
    i = j;
  }
  std::sort(refused.begin(), refused.end());
  return refused;
}

bool AnchorIndex::Found(size_t index) const {
  return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(found_[index])).load(std::memory_order_relaxed) != 0;
}

void AnchorIndex::Scan(std::string_view text, size_t begin, size_t end) {
  if (anchored_.empty() || text.size() < kAnchor) return;
  end = std::min(end, text.size() - kAnchor + 1);
  const char* data = text.data();
  const uint64_t* filter = filter_.data();
  const unsigned shift = filter_shift_;
  const Slot* slots = slots_.data();
  const size_t mask = slot_mask_;
  for (size_t q = begin; q < end; ++q) {
    const uint64_t key = Load(data + q);
    const uint64_t bits = FilterBits(key, shift);
    if ((filter[FilterWord(key, shift)] & bits) != bits) continue;
    const Slot* slot = slots + (Place(key) & mask);
    while (slot->count != 0 && slot->key != key) slot = slots + ((slot - slots + 1) & mask);
    if (slot->count == 0) continue;
    for (const Anchored* a = anchored_.data() + slot->first, *last = a + slot->count; a < last; ++a) {
      if (q < a->offset) continue;
      const size_t start = q - a->offset;
      if (start + a->size > text.size() || Load(data + start + a->check_at) != a->check) continue;
      std::atomic_ref<uint8_t> found(found_[a->name]);
      if (found.load(std::memory_order_relaxed)) continue;
      if (std::memcmp(data + start, names_[a->name].data(), a->size) == 0) found.store(1, std::memory_order_relaxed);
    }
  }
}

}  // namespace vardix
