// Both questions read each volume once in id order and keep 64-bit hashes of
// the keys, not the keys: two million entries then take some 32 MB.
#include "catalog/compare.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "catalog/rows.h"
#include "pelmak/engine/list_layout.h"

namespace catalog {
namespace {

uint64_t Mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h;
}

uint64_t KeyHash(std::string_view a, std::string_view b = {}, int64_t n = 0) {
  const std::hash<std::string_view> hs;
  return Mix(Mix(hs(a), hs(b)), static_cast<uint64_t>(n));
}

}  // namespace

int64_t FindMissing(Catalog& catalog, const VolumeInfo& volume, const std::vector<VolumeInfo>& others, MatchBy by,
                    const std::function<void(const Hit&)>& f) {
  Database& db = catalog.db();
  std::unordered_set<uint64_t> exact, text_of_listed, text_of_exact;
  const bool need_text_of_exact = volume.from_list;
  for (const VolumeInfo& o : others) {
    ForEachRow(db, o, by == MatchBy::Path, [&](const Row& r, std::string_view path) {
      if (r.kind != Kind::File) return true;
      switch (by) {
        case MatchBy::Path: exact.insert(KeyHash(path)); return true;
        case MatchBy::Name: exact.insert(KeyHash(r.text)); return true;
        case MatchBy::NameAndSize: break;
      }
      if (!r.size_text.empty()) {
        text_of_listed.insert(KeyHash(r.text, r.size_text));
        return true;
      }
      exact.insert(KeyHash(r.text, {}, r.size));
      if (need_text_of_exact) text_of_exact.insert(KeyHash(r.text, pelmak::SizeText(r.size)));
      return true;
    });
  }
  int64_t missing = 0;
  ForEachRow(db, volume, true, [&](const Row& r, std::string_view path) {
    if (r.kind != Kind::File) return true;
    bool held;
    switch (by) {
      case MatchBy::Path: held = exact.count(KeyHash(path)) > 0; break;
      case MatchBy::Name: held = exact.count(KeyHash(r.text)) > 0; break;
      default:
        if (r.size_text.empty()) {
          held = exact.count(KeyHash(r.text, {}, r.size)) > 0 ||
                 (!text_of_listed.empty() && text_of_listed.count(KeyHash(r.text, pelmak::SizeText(r.size))) > 0);
        } else {
          held = text_of_listed.count(KeyHash(r.text, r.size_text)) > 0 ||
                 text_of_exact.count(KeyHash(r.text, r.size_text)) > 0;
        }
    }
    if (held) return true;
    ++missing;
    if (f) {
      const EntryView e = ViewOf(r, path);
      f(Hit{&volume, &e});
    }
    return true;
  });
  return missing;
}

std::vector<DuplicateGroup> FindDuplicates(Catalog& catalog, const std::vector<VolumeInfo>& volumes,
                                           int64_t min_size) {
  Database& db = catalog.db();
  std::vector<std::pair<uint64_t, int64_t>> keys;  // hash of name and size, id
  for (const VolumeInfo& v : volumes) {
    Statement s(db,
                "SELECT id, coalesce(text, name), size FROM entries WHERE id BETWEEN ? AND ? AND kind = 0 "
                "AND size_text IS NULL AND size >= ?");
    s.Bind(1, v.first_entry).Bind(2, v.last_entry).Bind(3, min_size);
    while (s.Step()) keys.push_back({KeyHash(s.Bytes(1), {}, s.Int(2)), s.Int(0)});
  }
  std::sort(keys.begin(), keys.end());
  auto volume_of = [&](int64_t id) -> const VolumeInfo* {
    for (const VolumeInfo& v : volumes)
      if (id >= v.first_entry && id <= v.last_entry) return &v;
    return nullptr;
  };
  std::vector<DuplicateGroup> groups;
  RowReader rows(db);
  Row r;
  for (size_t i = 0; i < keys.size();) {
    size_t j = i + 1;
    while (j < keys.size() && keys[j].first == keys[i].first) ++j;
    if (j - i >= 2) {
      // Equal hashes: grouped again by the real name and size.
      std::vector<DuplicateGroup> run;
      for (size_t k = i; k < j; ++k) {
        if (!rows.Read(keys[k].second, r)) continue;
        auto g = std::find_if(run.begin(), run.end(),
                              [&](const DuplicateGroup& d) { return d.name == r.text && d.size == r.size; });
        if (g == run.end()) {
          run.push_back({std::string(r.text), r.size, {}});
          g = run.end() - 1;
        }
        g->places.push_back({volume_of(r.id), rows.PathOf(r)});
      }
      for (DuplicateGroup& g : run)
        if (g.places.size() >= 2) groups.push_back(std::move(g));
    }
    i = j;
  }
  std::stable_sort(groups.begin(), groups.end(), [](const DuplicateGroup& a, const DuplicateGroup& b) {
    if (a.Wasted() != b.Wasted()) return a.Wasted() > b.Wasted();
    return a.name < b.name;
  });
  return groups;
}

}  // namespace catalog
