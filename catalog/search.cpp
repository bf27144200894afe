// Candidates come from the posting lists of the words' grams, intersected
// from the shortest list up, and each is checked against its folded name, as
// plocate checks its candidates against the real paths. Keys are exact, so a
// word that is one gram (three code points, or one or two of a Japanese
// word) needs no check at all when only counting.
#include "catalog/search.h"

#include <string.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "catalog/fold.h"
#include "catalog/postings.h"
#include "catalog/rows.h"

namespace catalog {
namespace {

bool IsSpaceAt(std::string_view s, size_t i, size_t& len) {
  if (s[i] == ' ' || s[i] == '\t') {
    len = 1;
    return true;
  }
  if (s.substr(i, 3) == "\xE3\x80\x80") {  // U+3000
    len = 3;
    return true;
  }
  return false;
}

struct Word {
  std::string text;  // folded, or as typed with --exact
  std::vector<Gram> grams;
  bool one_gram = false;  // the gram's list is exactly the names holding the word
};

Word MakeWord(const std::string& typed, bool exact) {
  Word w;
  w.text = exact ? typed : FoldForSearch(typed);
  const std::vector<char32_t> cps = CodePoints(exact ? FoldForSearch(typed) : w.text);
  w.grams = WordGrams(cps);
  w.one_gram = !exact && w.grams.size() == 1 && cps.size() <= 3;
  return w;
}

bool Holds(std::string_view name, const Word& w) { return name.find(w.text) != std::string_view::npos; }

std::string_view Extension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// ids becomes its intersection with set, or set itself the first time.
void IntersectInto(std::vector<uint32_t>& ids, std::vector<uint32_t>& set, bool& first) {
  if (first) {
    ids.swap(set);
    first = false;
    return;
  }
  std::vector<uint32_t> both;
  std::set_intersection(ids.begin(), ids.end(), set.begin(), set.end(), std::back_inserter(both));
  ids.swap(both);
}

using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;  // [first, last] entry numbers, ascending

Ranges Intersect(const Ranges& a, const Ranges& b) {
  Ranges out;
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const uint32_t lo = std::max(a[i].first, b[j].first), hi = std::min(a[i].second, b[j].second);
    if (lo <= hi) out.push_back({lo, hi});
    if (a[i].second < b[j].second) {
      ++i;
    } else {
      ++j;
    }
  }
  return out;
}

class VolumeSearch {
 public:
  VolumeSearch(Catalog& c, const SearchQuery& q, const std::vector<Word>& words, const std::vector<Word>& excluded)
      : db_(c.db()),
        q_(q),
        words_(words),
        excluded_(excluded),
        gram_(db_, "SELECT postings FROM grams WHERE volume = ? AND gram = ?"),
        rows_(db_) {}

  int64_t Run(const VolumeInfo& v, const std::function<void(const Hit&)>& f, int64_t budget) {
    const int64_t count = v.last_entry - v.first_entry + 1;
    if (count <= 0) return 0;
    const Ranges all{{0, static_cast<uint32_t>(count - 1)}};
    Ranges candidates = all;
    std::vector<uint32_t> ids;
    bool explicit_ids = false;
    // Each word gives a set: exact from its one gram or from a scan of the
    // folded names, or candidates from several grams that are checked when
    // they are few. Words are taken one gram words first, so that a scan
    // runs only where the sets so far are large.
    bool checked_later = false;
    std::vector<const Word*> order;
    for (const Word& w : words_) order.push_back(&w);
    std::stable_sort(order.begin(), order.end(),
                     [](const Word* a, const Word* b) { return a->one_gram > b->one_gram; });
    for (const Word* wp : order) {
      const Word& w = *wp;
      if (q_.path) {
        if (!w.grams.empty()) candidates = Intersect(candidates, WordRanges(v, w));
        if (candidates.empty()) return 0;
        continue;
      }
      std::vector<uint32_t> set;
      bool exact = w.one_gram;
      if (!w.grams.empty() && !GramSet(v, w, set)) return 0;
      const size_t known = explicit_ids ? ids.size() : static_cast<size_t>(count);
      const size_t check_rows = q_.check_rows.value_or(static_cast<size_t>(count) / 1024);
      if (!exact && !q_.exact && (w.grams.empty() || std::min(set.size(), known) > check_rows)) {
        set = ScanNames(v, w);  // cheaper than reading that many rows
        exact = true;
      }
      checked_later = checked_later || !exact;
      if (!w.grams.empty() || exact) {
        bool none_yet = !explicit_ids;
        IntersectInto(ids, set, none_yet);
        explicit_ids = true;
        if (ids.empty()) return 0;
      }
    }
    const bool filtered = !excluded_.empty() || !q_.extensions.empty() || q_.min_size >= 0 || q_.max_size >= 0 ||
                          q_.newer != kNoTime || q_.older != kNoTime || q_.kind || q_.path;
    if (!f && explicit_ids && !checked_later && !filtered)
      return std::min<int64_t>(static_cast<int64_t>(ids.size()), budget);
    int64_t hits = 0;
    auto consider = [&](const Row& r) {
      if (!Matches(r)) return true;
      ++hits;
      if (f) {
        const std::string path = rows_.PathOf(r);
        const EntryView e = ViewOf(r, path);
        f(Hit{&v, &e});
      }
      return hits < budget;
    };
    Row row;
    if (explicit_ids) {
      for (uint32_t n : ids) {
        if (!rows_.Read(v.first_entry + n, row)) continue;
        if (!consider(row)) break;
      }
    } else {
      for (const auto& [lo, hi] : candidates) {
        bool more = true;
        ForEachRowIn(db_, v.first_entry + lo, v.first_entry + hi, [&](const Row& r) { return more = consider(r); });
        if (!more) break;
      }
    }
    return hits;
  }

 private:
  // The entries whose names hold every gram of the word: the shortest list
  // read whole, the others only as far as it goes. False when none does.
  bool GramSet(const VolumeInfo& v, const Word& w, std::vector<uint32_t>& set) {
    lists_.resize(w.grams.size());
    for (size_t i = 0; i < w.grams.size(); ++i) {
      gram_.Reset();
      gram_.Bind(1, v.id).Bind(2, w.grams[i]);
      const bool there = gram_.Step();
      if (there) lists_[i].assign(gram_.Bytes(0));
      gram_.Reset();
      if (!there) return false;  // no name holds that gram
    }
    std::vector<size_t> order(lists_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return lists_[a].size() < lists_[b].size(); });
    DecodePostings(lists_[order[0]], set);
    for (size_t k = 1; k < order.size() && !set.empty(); ++k) IntersectPostings(lists_[order[k]], set);
    return !set.empty();
  }

  void Postings(const VolumeInfo& v, Gram g, std::vector<uint32_t>& out) {
    gram_.Reset();
    gram_.Bind(1, v.id).Bind(2, g);
    out.clear();
    if (gram_.Step()) DecodePostings(gram_.Bytes(0), out);
    gram_.Reset();
  }

  // The entries whose folded name holds the word, from the folded names in
  // entry order, each ended by a NUL.
  std::vector<uint32_t> ScanNames(const VolumeInfo& v, const Word& w) {
    std::vector<uint32_t> out;
    // Prepared on first need: most searches never scan, and preparing is a
    // good part of a search that the index answers in a few milliseconds.
    if (!names_) names_.emplace(db_, "SELECT first, folded FROM names WHERE volume = ? ORDER BY first");
    Statement& names = *names_;
    names.Reset();
    names.Bind(1, v.id);
    const std::string_view word = w.text;
    while (names.Step()) {
      auto number = static_cast<uint32_t>(names.Int(0) - 0);
      const std::string_view chunk = names.Bytes(1);
      const char* p = chunk.data();
      const char* const end = p + chunk.size();
      while (p < end) {
        const void* hit = word.empty() ? p : memmem(p, static_cast<size_t>(end - p), word.data(), word.size());
        if (!hit) break;
        const char* at = static_cast<const char*>(hit);
        for (const char* nul; (nul = static_cast<const char*>(std::memchr(p, '\0', static_cast<size_t>(at - p))));) {
          ++number;
          p = nul + 1;
        }
        out.push_back(number);
        const char* nul = static_cast<const char*>(std::memchr(at, '\0', static_cast<size_t>(end - at)));
        if (!nul) break;
        ++number;
        p = nul + 1;
      }
    }
    names.Reset();
    return out;
  }

  // Every entry whose name or a folder above it may hold the word: the
  // subtrees of the candidates of its rarest gram.
  Ranges WordRanges(const VolumeInfo& v, const Word& w) {
    std::vector<uint32_t> best;
    bool first = true;
    for (Gram g : w.grams) {
      Postings(v, g, scratch_);
      if (first || scratch_.size() < best.size()) best = scratch_;
      first = false;
    }
    Ranges out;
    Row row;
    for (uint32_t n : best) {
      if (!out.empty() && n <= out.back().second) continue;  // inside a subtree taken already
      if (!rows_.Read(v.first_entry + n, row)) continue;
      out.push_back({n, static_cast<uint32_t>(row.last - v.first_entry)});
    }
    return out;
  }

  bool Matches(const Row& r) {
    const std::string_view name = q_.exact ? r.text : r.folded;
    for (const Word& w : words_) {
      if (Holds(name, w)) continue;
      if (!q_.path || !rows_.AnyAbove(r, [&](std::string_view above) { return Holds(above, w); })) return false;
    }
    for (const Word& w : excluded_) {
      if (Holds(name, w)) return false;
      if (q_.path && rows_.AnyAbove(r, [&](std::string_view above) { return Holds(above, w); })) return false;
    }
    if (q_.kind && r.kind != *q_.kind) return false;
    if (!q_.extensions.empty()) {
      const std::string_view ext = Extension(r.text);
      if (std::none_of(q_.extensions.begin(), q_.extensions.end(),
                       [&](const std::string& e) { return SameIgnoringAsciiCase(ext, e); }))
        return false;
    }
    if (q_.min_size >= 0 && r.size < q_.min_size) return false;
    if (q_.max_size >= 0 && r.size > q_.max_size) return false;
    const int64_t t = r.mtime != kNoTime ? r.mtime : r.btime;
    if (q_.newer != kNoTime && (t == kNoTime || t < q_.newer)) return false;
    if (q_.older != kNoTime && (t == kNoTime || t >= q_.older)) return false;
    return true;
  }

  Database& db_;
  const SearchQuery& q_;
  const std::vector<Word>& words_;
  const std::vector<Word>& excluded_;
  Statement gram_;
  std::optional<Statement> names_;
  RowReader rows_;
  std::vector<uint32_t> scratch_;
  std::vector<std::string> lists_;  // the word's lists, read before any is decoded
};

}  // namespace

std::string ParseQuery(std::string_view s, SearchQuery& q) {
  size_t i = 0;
  while (i < s.size()) {
    size_t len;
    if (IsSpaceAt(s, i, len)) {
      i += len;
      continue;
    }
    bool exclude = false;
    if (s[i] == '-') {
      exclude = true;
      ++i;
    }
    std::string word;
    if (i < s.size() && s[i] == '"') {
      const size_t close = s.find('"', i + 1);
      if (close == std::string_view::npos) return "a quotation mark is not closed";
      word = std::string(s.substr(i + 1, close - i - 1));
      i = close + 1;
    } else {
      while (i < s.size() && !IsSpaceAt(s, i, len)) word.push_back(s[i++]);
    }
    if (word.empty()) {
      if (exclude) return "'-' stands alone";
      continue;
    }
    (exclude ? q.excluded : q.words).push_back(word);
  }
  return "";
}

EntryView ViewOf(const Row& r, std::string_view path) {
  EntryView e;
  e.id = r.id;
  e.parent = r.parent;
  e.path = path;
  e.name = r.name;
  e.text = r.text;
  e.kind = r.kind;
  e.size = r.size;
  e.size_exact = r.size_text.empty();
  e.size_text = r.size_text;
  e.mtime = r.mtime;
  e.btime = r.btime;
  e.archive_entries = r.archive_entries;
  return e;
}

int64_t Search(Catalog& catalog, const SearchQuery& q, const std::function<void(const Hit&)>& f) {
  std::vector<Word> words, excluded;
  for (const std::string& w : q.words) words.push_back(MakeWord(w, q.exact));
  for (const std::string& w : q.excluded) excluded.push_back(MakeWord(w, q.exact));
  ReadTransaction snapshot(catalog.db());
  std::vector<VolumeInfo> volumes = catalog.Volumes();
  if (!q.volumes.empty())
    std::erase_if(volumes, [&](const VolumeInfo& v) {
      return std::find(q.volumes.begin(), q.volumes.end(), v.name) == q.volumes.end();
    });
  VolumeSearch search(catalog, q, words, excluded);
  int64_t hits = 0;
  for (const VolumeInfo& v : volumes) {
    const int64_t budget = q.limit < 0 ? INT64_MAX : q.limit - hits;
    if (budget <= 0) break;
    hits += search.Run(v, f, budget);
  }
  return hits;
}

}  // namespace catalog
