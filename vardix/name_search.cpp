#include "vardix/name_search.h"

#include <bit>
#include <cstring>
#include <functional>

#include "vardix/anchor_index.h"
#include "vardix/name_matcher.h"

namespace vardix {
namespace {

// Distinct views, open addressing, each slot with its hash so that most
// probes never touch the text behind the view; grows as views are added.
class ViewSet {
 public:
  explicit ViewSet(size_t capacity) : slots_(std::bit_ceil(capacity * 2 + 2)), mask_(slots_.size() - 1) {
    views_.reserve(capacity);
  }

  static uint32_t Hash(std::string_view v) { return static_cast<uint32_t>(std::hash<std::string_view>()(v)); }

  // The place of `v` among the distinct views, added when new.
  uint32_t Add(std::string_view v) {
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

// The known parts of the text, asked about many names at once. Slots hold the
// views themselves and the work runs a few names ahead with prefetches, since
// nearly every probe lands somewhere new in the table and then in the text.
class KnownSet {
 public:
  explicit KnownSet(const std::vector<std::string_view>& known)
      : slots_(std::bit_ceil(known.size() * 2 + 2)), mask_(slots_.size() - 1) {
    std::vector<uint32_t> hashes(known.size());
    for (size_t i = 0; i < known.size(); ++i) hashes[i] = Hash(known[i]);
    for (size_t i = 0; i < known.size(); ++i) {
      if (i + kAhead < known.size()) __builtin_prefetch(&slots_[hashes[i + kAhead] & mask_], 1);
      if (known[i].size() > UINT32_MAX) continue;  // no name is that long
      // A name many lines share is kept once: copies would pile up into one
      // run of slots that every later probe landing there has to walk.
      size_t s = hashes[i] & mask_;
      bool copy = false;
      for (; slots_[s].data && !copy; s = (s + 1) & mask_)
        copy = slots_[s].hash == hashes[i] && slots_[s].size == known[i].size() &&
               std::memcmp(slots_[s].data, known[i].data(), known[i].size()) == 0;
      if (!copy) slots_[s] = {known[i].data(), static_cast<uint32_t>(known[i].size()), hashes[i]};
    }
  }

  // Sets found[i] for each non-empty names[i] that is known.
  void Mark(const std::vector<std::string_view>& names, std::vector<uint8_t>& found) const {
    std::vector<uint32_t> hashes(names.size());
    for (size_t i = 0; i < names.size(); ++i) hashes[i] = Hash(names[i]);
    std::vector<const char*> candidate(names.size(), nullptr);
    for (size_t i = 0; i < names.size(); ++i) {
      if (i + kAhead < names.size()) __builtin_prefetch(&slots_[hashes[i + kAhead] & mask_]);
      for (size_t s = hashes[i] & mask_; slots_[s].data; s = (s + 1) & mask_) {
        if (slots_[s].hash == hashes[i] && slots_[s].size == names[i].size()) {
          candidate[i] = slots_[s].data;
          __builtin_prefetch(candidate[i]);
          break;
        }
      }
    }
    for (size_t i = 0; i < names.size(); ++i) {
      if (!candidate[i] || names[i].empty()) continue;
      if (std::memcmp(candidate[i], names[i].data(), names[i].size()) == 0) {
        found[i] = 1;
        continue;
      }
      // A hash shared by different texts: ask the whole chain.
      for (size_t s = hashes[i] & mask_; slots_[s].data; s = (s + 1) & mask_) {
        if (slots_[s].hash == hashes[i] && slots_[s].size == names[i].size() &&
            std::memcmp(slots_[s].data, names[i].data(), names[i].size()) == 0) {
          found[i] = 1;
          break;
        }
      }
    }
  }

 private:
  static constexpr size_t kAhead = 16;
  static uint32_t Hash(std::string_view v) { return static_cast<uint32_t>(std::hash<std::string_view>()(v)); }

  struct Slot {
    const char* data = nullptr;
    uint32_t size = 0;
    uint32_t hash = 0;
  };
  std::vector<Slot> slots_;
  size_t mask_;
};

}  // namespace

std::vector<uint8_t> FindNames(const std::vector<std::string_view>& names, std::string_view text,
                               const std::vector<std::string_view>& known, const rp::RunControl& control) {
  // Names the second list's own lines hold need no search; empty names none
  // either. Each distinct other name is looked for once: in the anchor index
  // when long enough for an anchor, else (and when it refuses them) by the
  // automaton.
  std::vector<uint8_t> found(names.size(), 0);
  std::vector<uint32_t> rest;  // of names, and for each the place of its distinct name
  std::vector<uint32_t> place;
  ViewSet distinct(names.size() / 8 + 16);
  KnownSet(known).Mark(names, found);
  for (uint32_t i = 0; i < names.size(); ++i) {
    if (names[i].empty()) {
      found[i] = !text.empty();
    } else if (!found[i]) {
      rest.push_back(i);
      place.push_back(distinct.Add(names[i]));
    }
  }
  std::vector<std::string_view> long_names, other_names;
  std::vector<uint32_t> long_place, other_place;
  for (uint32_t d = 0; d < distinct.views().size(); ++d) {
    const std::string_view n = distinct.views()[d];
    (n.size() >= AnchorIndex::kAnchor ? long_names : other_names).push_back(n);
    (n.size() >= AnchorIndex::kAnchor ? long_place : other_place).push_back(d);
  }
  std::vector<uint8_t> found_distinct(distinct.views().size(), 0);
  AnchorIndex anchors;
  const std::vector<uint32_t> refused = anchors.Build(long_names);
  for (uint32_t r : refused) {
    other_names.push_back(long_names[r]);
    other_place.push_back(long_place[r]);
  }
  NameMatcher matcher(other_names);

  constexpr size_t kPiece = 1 << 20;
  for (size_t at = 0; at < text.size(); at += kPiece) {
    control.Report(at, text.size());
    if (control.Cancelled()) return {};
    anchors.Scan(text, at, at + kPiece);
    if (!other_names.empty()) matcher.Scan(text, at, at + kPiece);
  }
  for (size_t k = 0; k < long_names.size(); ++k) found_distinct[long_place[k]] = anchors.Found(k);
  // A refused name is answered by the automaton, so this comes second.
  for (size_t k = 0; k < other_names.size(); ++k) found_distinct[other_place[k]] = matcher.Found(k);

  for (size_t k = 0; k < rest.size(); ++k) found[rest[k]] = found_distinct[place[k]];
  return found;
}

}  // namespace vardix
