// Which of many names occur in a text that is scanned in parts, on any number of threads at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "vardix/engine/anchor_index.h"
#include "vardix/engine/name_matcher.h"

namespace vardix {

class NameSearch {
 public:
  // Duplicates and empty names are allowed; the views must outlive the search.
  // Each distinct name is looked for once: in the anchor index when long
  // enough for an anchor, else (and when the index refuses it) by the automaton.
  // A sample of the text, when there is one, guides the choice of anchors.
  // Built on `threads` threads (0: every core).
  explicit NameSearch(const std::vector<std::string_view>& names, const WindowCounts* sample = nullptr,
                      unsigned threads = 1);

  // Looks for the occurrences of the names whose anchors begin, or which end,
  // in [begin, end) of `text`. Parts may be scanned in any order and on
  // several threads at once; together they must cover the text, or each part
  // be a text of its own that no occurrence reaches past.
  void Scan(std::string_view text, size_t begin, size_t end);
  void Scan(std::string_view text) { Scan(text, 0, text.size()); }

  // Whether names[index] has occurred in what was scanned. An empty name
  // occurs once any non-empty text has been.
  bool Found(size_t index) const;

  // False when there is nothing to look for but empty names.
  bool Searching() const { return searching_; }

 private:
  static constexpr uint32_t kEmptyName = UINT32_MAX;
  static constexpr uint32_t kByMatcher = uint32_t{1} << 31;

  std::vector<uint32_t> place_;  // per name given: its distinct name, or kEmptyName
  std::vector<uint32_t> where_;  // per distinct name: its index in anchors_, or kByMatcher | its index in matcher_
  AnchorIndex anchors_;
  std::unique_ptr<NameMatcher> matcher_;
  bool anchored_ = false;  // the index holds names
  bool has_other_ = false;  // so does the automaton
  bool searching_ = false;
  std::atomic<bool> any_text_{false};
};

}  // namespace vardix
