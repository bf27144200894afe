#include "vardix/name_search.h"

#include <bit>
#include <functional>

#include "vardix/anchor_index.h"
#include "vardix/name_matcher.h"

namespace vardix {
namespace {

// Distinct views, open addressing, each slot with its hash so that most
// probes never touch the text behind the view.
class ViewSet {
 public:
  explicit ViewSet(size_t capacity) : slots_(std::bit_ceil(capacity * 2 + 2)), mask_(slots_.size() - 1) {
    views_.reserve(capacity);
  }

  // The place of `v` among the distinct views, added when new.
  uint32_t Add(std::string_view v) {
    const size_t h = std::hash<std::string_view>()(v);
    size_t s = h & mask_;
    for (; slots_[s].index != kEmpty; s = (s + 1) & mask_)
      if (slots_[s].hash == h && views_[slots_[s].index] == v) return slots_[s].index;
    slots_[s] = {h, static_cast<uint32_t>(views_.size())};
    views_.push_back(v);
    return slots_[s].index;
  }

  bool Contains(std::string_view v) const {
    const size_t h = std::hash<std::string_view>()(v);
    for (size_t s = h & mask_; slots_[s].index != kEmpty; s = (s + 1) & mask_)
      if (slots_[s].hash == h && views_[slots_[s].index] == v) return true;
    return false;
  }

  const std::vector<std::string_view>& views() const { return views_; }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  struct Slot {
    size_t hash = 0;
    uint32_t index = kEmpty;
  };
  std::vector<Slot> slots_;
  size_t mask_;
  std::vector<std::string_view> views_;
};

}  // namespace

std::vector<uint8_t> FindNames(const std::vector<std::string_view>& names, std::string_view text,
                               const std::vector<std::string_view>& known, const rp::RunControl& control) {
  // Each distinct name is looked for once.
  ViewSet distinct(names.size());
  std::vector<uint32_t> place(names.size());
  for (size_t i = 0; i < names.size(); ++i) place[i] = distinct.Add(names[i]);
  std::vector<uint8_t> found_distinct(distinct.views().size(), 0);

  // Names the second list's own lines hold need no search; empty names none
  // either. The rest go to the anchor index when long enough for an anchor,
  // else (and when it refuses them) to the automaton.
  std::vector<std::string_view> long_names, other_names;
  std::vector<uint32_t> long_place, other_place;
  {
    ViewSet known_set(known.size());
    for (std::string_view k : known) known_set.Add(k);
    for (uint32_t d = 0; d < distinct.views().size(); ++d) {
      const std::string_view n = distinct.views()[d];
      if (n.empty()) {
        found_distinct[d] = !text.empty();
      } else if (known_set.Contains(n)) {
        found_distinct[d] = 1;
      } else if (n.size() >= AnchorIndex::kAnchor) {
        long_names.push_back(n);
        long_place.push_back(d);
      } else {
        other_names.push_back(n);
        other_place.push_back(d);
      }
    }
  }
  AnchorIndex anchors;
  const std::vector<uint32_t> refused = anchors.Build(long_names);
  for (uint32_t r : refused) {
    other_names.push_back(long_names[r]);
    other_place.push_back(long_place[r]);
  }
  NameMatcher matcher(other_names);

  constexpr size_t kPiece = 1 << 20;
  for (size_t at = 0; at < text.size(); at += kPiece) {
    if (control.Cancelled()) return {};
    anchors.Scan(text, at, at + kPiece);
    if (!other_names.empty()) matcher.Scan(text, at, at + kPiece);
  }
  for (size_t k = 0; k < long_names.size(); ++k) found_distinct[long_place[k]] = anchors.Found(k);
  // A refused name is answered by the automaton, so this comes second.
  for (size_t k = 0; k < other_names.size(); ++k) found_distinct[other_place[k]] = matcher.Found(k);

  std::vector<uint8_t> found(names.size());
  for (size_t i = 0; i < names.size(); ++i) found[i] = found_distinct[place[i]];
  return found;
}

}  // namespace vardix
