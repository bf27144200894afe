/*
 * Splits the distinct names between an anchor index and an automaton, then asks the right one for
 * each answer. The constructor maps every given name to a distinct one in place_, and every
 * distinct one to its searcher in where_, where the top bit tells the two apart. Scan hands a part
 * to whichever of the two holds names, and Found follows the same two tables to the result.
 */
#include "vardix/engine/name_search.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <stdexcept>

namespace vardix {
namespace {

// Distinct views, open addressing, each slot with its hash so that most
// probes never touch the text behind the view; grows as views are added.
class ViewSet {
 public:
  // The slot count is a power of two so that a mask can wrap the probe: a capacity of 16 asks for
  // 34 and gets 64 slots.
  explicit ViewSet(size_t capacity) : slots_(std::bit_ceil(capacity * 2 + 2)), mask_(slots_.size() - 1) {
    views_.reserve(capacity);
  }

  static uint32_t Hash(std::string_view v) { return static_cast<uint32_t>(std::hash<std::string_view>()(v)); }

  // The place of `v` among the distinct views, added when new.
  uint32_t Add(std::string_view v) {
    // At least half the slots stay empty, which is what ends a probe for a new view. With 64 slots
    // and 32 views stored, 66 > 64 grows the table first.
    if ((views_.size() + 1) * 2 > slots_.size()) Grow();
    const uint32_t h = Hash(v);
    size_t s = h & mask_;
    for (; slots_[s].index != kEmpty; s = (s + 1) & mask_)
      if (slots_[s].hash == h && views_[slots_[s].index] == v) return slots_[s].index;
    slots_[s] = {h, static_cast<uint32_t>(views_.size())};
    views_.push_back(v);
    return slots_[s].index;
  }

  const std::vector<std::string_view>& views() const { return views_; }

 private:
  void Grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    // The stored hashes place the entries again without reading any text, and since they are
    // already distinct no compare is needed.
    for (const Slot& o : old) {
      if (o.index == kEmpty) continue;
      size_t s = o.hash & mask_;
      while (slots_[s].index != kEmpty) s = (s + 1) & mask_;
      slots_[s] = o;
    }
  }

  static constexpr uint32_t kEmpty = UINT32_MAX;
  struct Slot {
    uint32_t hash = 0;
    uint32_t index = kEmpty;
  };
  std::vector<Slot> slots_;
  size_t mask_;
  std::vector<std::string_view> views_;
};

}  // namespace

NameSearch::NameSearch(const std::vector<std::string_view>& names, const WindowCounts* sample, unsigned threads) {
  // Indexes must stay below the top bit, which where_ uses as its flag.
  if (names.size() >= kByMatcher) throw std::length_error("too many names to search");
  ViewSet distinct(names.size() / 2 + 16);
  place_.reserve(names.size());
  for (std::string_view n : names) place_.push_back(n.empty() ? kEmptyName : distinct.Add(n));
  std::vector<std::string_view> long_names, other_names;
  where_.resize(distinct.views().size());
  for (uint32_t d = 0; d < distinct.views().size(); ++d) {
    const std::string_view n = distinct.views()[d];
    if (n.size() >= AnchorIndex::kAnchor && n.size() <= UINT32_MAX) {
      where_[d] = static_cast<uint32_t>(long_names.size());
      long_names.push_back(n);
    } else {
      where_[d] = kByMatcher | static_cast<uint32_t>(other_names.size());
      other_names.push_back(n);
    }
  }
  // The inverse of where_ for the long names, leading from a refused index back to its distinct
  // name.
  std::vector<uint32_t> long_place(long_names.size());
  for (uint32_t d = 0; d < where_.size(); ++d)
    if (!(where_[d] & kByMatcher)) long_place[where_[d]] = d;
  anchored_ = !long_names.empty();
  // Refused names join the automaton's list, so this must finish before matcher_ is built from it.
  for (uint32_t r : anchors_.Build(std::move(long_names), sample, threads)) {
    where_[long_place[r]] = kByMatcher | static_cast<uint32_t>(other_names.size());
    other_names.push_back(anchors_.Name(r));
  }
  has_other_ = !other_names.empty();
  matcher_ = std::make_unique<NameMatcher>(other_names);
  searching_ = !distinct.views().empty();
}

void NameSearch::Scan(std::string_view text, size_t begin, size_t end) {
  end = std::min(end, text.size());
  // An empty part leaves before the flag is set, so it does not make empty names occur.
  if (begin >= end) return;
  any_text_.store(true, std::memory_order_relaxed);
  if (anchored_) anchors_.Scan(text, begin, end);
  if (has_other_) matcher_->Scan(text, begin, end);
}

bool NameSearch::Found(size_t index) const {
  const uint32_t d = place_[index];
  if (d == kEmptyName) return any_text_.load(std::memory_order_relaxed);
  return where_[d] & kByMatcher ? matcher_->Found(where_[d] & ~kByMatcher) : anchors_.Found(where_[d]);
}

}  // namespace vardix
