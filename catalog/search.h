// Search of the catalogue: the entries whose names hold every word, through the gram index.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"

namespace catalog {

struct SearchQuery {
  std::vector<std::string> words;     // each must be in the name
  std::vector<std::string> excluded;  // none may be
  bool exact = false;                 // match the name's own text, not its folded form
  bool path = false;                  // a word may be in a folder above instead
  std::vector<std::string> volumes;   // empty: all
  std::vector<std::string> extensions;  // lower case, without the dot; empty: any
  int64_t min_size = -1, max_size = -1;
  int64_t newer = kNoTime, older = kNoTime;  // modified at or after / before
  std::optional<Kind> kind;
  int64_t limit = -1;
  // Candidates of a word of several grams are checked row by row up to this
  // many; beyond, the word is looked for in the folded names, which is
  // faster. Unset: one in 1024 of the volume's entries.
  std::optional<size_t> check_rows;
};

// Splits QUERY into words on ASCII and ideographic spaces; "two words" is one
// word with its space; a word that begins with "-" excludes. Returns "" or
// what is wrong with the query.
std::string ParseQuery(std::string_view query, SearchQuery& q);

// A hit with its volume and its path inside the volume.
struct Hit {
  const VolumeInfo* volume;
  const EntryView* entry;
};

// Calls `f` for each hit, volumes by name, entries in folder order, until
// the limit; returns the number of hits (counted without `f` when it is
// empty, which lets the index alone answer where it can).
int64_t Search(Catalog& catalog, const SearchQuery& q, const std::function<void(const Hit&)>& f);

// The row as an EntryView, for output.
struct Row;
EntryView ViewOf(const Row& row, std::string_view path);

}  // namespace catalog
