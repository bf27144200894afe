// Both questions read each volume once in id order and keep 64-bit hashes of
// the keys, not the keys: two million entries then take some 32 MB. A hash
// only points at a match: the keys themselves decide.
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

namespace {

// The files of a volume in id order, without their paths.
template <typename F>
void ForEachFile(Database& db, const VolumeInfo& v, F&& f) {
  Statement s(db,
              "SELECT id, coalesce(text, name), size, coalesce(size_text, '') FROM entries "
              "WHERE id BETWEEN ? AND ? AND kind = 0");
  s.Bind(1, v.first_entry).Bind(2, v.last_entry);
  while (s.Step()) f(s.Int(0), s.Bytes(1), s.Int(2), s.Bytes(3));
}

}  // namespace

// Rows read by id, forward where it can: a backup holds its files in the
// order of the volume, so the next row asked for is mostly a few rows on,
// and stepping there costs less than looking it up.
class RowCursor {
 public:
  explicit RowCursor(Database& db)
      : sql_(std::string("SELECT ") + kRowColumns + " FROM entries WHERE id >= ? ORDER BY id"),
        scan_(db, sql_.c_str()) {}
  const Row* Read(int64_t id) {
    constexpr int64_t kStep = 64;  // rows stepped over before a lookup is cheaper
    if (!placed_ || id < row_.id || id - row_.id > kStep) {
      scan_.Reset();
      scan_.Bind(1, id);
      placed_ = scan_.Step();
      if (placed_) ReadRow(scan_, row_);
    }
    while (placed_ && row_.id < id) {
      placed_ = scan_.Step();
      if (placed_) ReadRow(scan_, row_);
    }
    return placed_ && row_.id == id ? &row_ : nullptr;
  }

 private:
  std::string sql_;
  Statement scan_;
  bool placed_ = false;
  Row row_;
};

// A file's key as the question compares it.
struct Key {
  std::string_view text;
  std::string_view size_text;  // empty: `size` is exact
  int64_t size = 0;
};

int64_t FindMissing(Catalog& catalog, const VolumeInfo& volume, const std::vector<VolumeInfo>& others, MatchBy by,
                    const std::function<void(const Hit&)>& f, KeyHasher hasher) {
  Database& db = catalog.db();
  const KeyHasher hash =
      hasher ? hasher : [](std::string_view a, std::string_view b, int64_t n) { return KeyHash(a, b, n); };
  // Each hash with the first entry of the others that has it: a hit is
  // checked against that entry's real key, and only where it differs (two
  // keys of one hash) are the others searched for the key itself.
  std::unordered_map<uint64_t, int64_t> exact, text_of_listed, text_of_exact;
  RowCursor candidates(db);
  RowReader folders(db);
  auto candidate_path = [&](int64_t id) -> std::string {
    const Row* r = candidates.Read(id);
    return r ? folders.PathOf(*r) : std::string();
  };
  if (by == MatchBy::Path) {
    // Paths are built from the parent links, so every row is read.
    for (const VolumeInfo& o : others)
      ForEachRow(db, o, true, [&](const Row& r, std::string_view path) {
        if (r.kind == Kind::File) exact.emplace(hash(path, {}, 0), r.id);
        return true;
      });
    auto held = [&](std::string_view path) {
      const auto it = exact.find(hash(path, {}, 0));
      if (it == exact.end()) return false;
      if (candidate_path(it->second) == path) return true;
      bool found = false;
      for (const VolumeInfo& o : others) {
        if (found) break;
        ForEachRow(db, o, true, [&](const Row& r, std::string_view p) {
          found = r.kind == Kind::File && p == path;
          return !found;
        });
      }
      return found;
    };
    int64_t missing = 0;
    ForEachRow(db, volume, true, [&](const Row& r, std::string_view path) {
      if (r.kind != Kind::File || held(path)) return true;
      ++missing;
      if (f) {
        const EntryView e = ViewOf(r, path);
        f(Hit{&volume, &e});
      }
      return true;
    });
    return missing;
  }
  const bool need_text_of_exact = volume.from_list;
  for (const VolumeInfo& o : others) {
    exact.reserve(exact.size() + static_cast<size_t>(o.files));
    ForEachFile(db, o, [&](int64_t id, std::string_view text, int64_t size, std::string_view size_text) {
      if (by == MatchBy::Name) {
        exact.emplace(hash(text, {}, 0), id);
      } else if (!size_text.empty()) {
        text_of_listed.emplace(hash(text, size_text, 0), id);
      } else {
        exact.emplace(hash(text, {}, size), id);
        if (need_text_of_exact) text_of_exact.emplace(hash(text, pelmak::SizeText(size), 0), id);
      }
    });
  }
  // Whether `other` (a file of the others) holds what `mine` is, as `set` matches them.
  enum class Set { Name, Exact, Listed, TextOfExact };
  auto same = [&](Set set, const Key& mine, const Key& other) {
    if (mine.text != other.text) return false;
    switch (set) {
      case Set::Name:
        return true;
      case Set::Exact:
        return other.size_text.empty() && other.size == mine.size;
      case Set::Listed:
        return !other.size_text.empty() && other.size_text == mine.size_text;
      case Set::TextOfExact:
        return other.size_text.empty() && pelmak::SizeText(other.size) == mine.size_text;
    }
    return false;
  };
  auto held_in = [&](const std::unordered_map<uint64_t, int64_t>& in, Set set, uint64_t h, const Key& mine) {
    const auto it = in.find(h);
    if (it == in.end()) return false;
    if (const Row* r = candidates.Read(it->second); r && same(set, mine, {r->text, r->size_text, r->size})) return true;
    bool found = false;
    for (const VolumeInfo& o : others)
      ForEachFile(db, o, [&](int64_t, std::string_view text, int64_t size, std::string_view size_text) {
        found = found || same(set, mine, {text, size_text, size});
      });
    return found;
  };
  // Only the files found missing are read again, with their paths.
  std::vector<int64_t> missing;
  ForEachFile(db, volume, [&](int64_t id, std::string_view text, int64_t size, std::string_view size_text) {
    bool held;
    if (by == MatchBy::Name) {
      held = held_in(exact, Set::Name, hash(text, {}, 0), {text, {}, 0});
    } else if (size_text.empty()) {
      held = held_in(exact, Set::Exact, hash(text, {}, size), {text, {}, size});
      if (!held && !text_of_listed.empty()) {
        const std::string shown = pelmak::SizeText(size);
        held = held_in(text_of_listed, Set::Listed, hash(text, shown, 0), {text, shown, size});
      }
    } else {
      const uint64_t h = hash(text, size_text, 0);
      held = held_in(text_of_listed, Set::Listed, h, {text, size_text, size}) ||
             held_in(text_of_exact, Set::TextOfExact, h, {text, size_text, size});
    }
    if (!held) missing.push_back(id);
  });
  if (f) {
    RowReader rows(db);
    Row r;
    for (int64_t id : missing) {
      if (!rows.Read(id, r)) continue;
      const std::string path = rows.PathOf(r);
      const EntryView e = ViewOf(r, path);
      f(Hit{&volume, &e});
    }
  }
  return static_cast<int64_t>(missing.size());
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
  // The ids of equal hashes, numbered by run; then one pass over each volume
  // in id order fetches their names, sizes and paths.
  std::vector<std::pair<int64_t, uint32_t>> wanted;
  uint32_t runs = 0;
  for (size_t i = 0; i < keys.size();) {
    size_t j = i + 1;
    while (j < keys.size() && keys[j].first == keys[i].first) ++j;
    if (j - i >= 2) {
      for (size_t k = i; k < j; ++k) wanted.push_back({keys[k].second, runs});
      ++runs;
    }
    i = j;
  }
  std::vector<std::pair<uint64_t, int64_t>>().swap(keys);
  std::sort(wanted.begin(), wanted.end());
  struct Place {
    uint32_t run;
    const VolumeInfo* volume;
    std::string name;
    int64_t size;
    std::string path;
  };
  std::vector<Place> places;
  places.reserve(wanted.size());
  std::vector<const VolumeInfo*> by_id;
  for (const VolumeInfo& v : volumes) by_id.push_back(&v);
  std::sort(by_id.begin(), by_id.end(),
            [](const VolumeInfo* a, const VolumeInfo* b) { return a->first_entry < b->first_entry; });
  size_t next = 0;
  for (const VolumeInfo* v : by_id) {
    if (next < wanted.size() && wanted[next].first > v->last_entry) continue;
    ForEachRow(db, *v, true, [&](const Row& r, std::string_view path) {
      while (next < wanted.size() && wanted[next].first < r.id) ++next;
      if (next < wanted.size() && wanted[next].first == r.id)
        places.push_back({wanted[next++].second, v, std::string(r.text), r.size, std::string(path)});
      return next < wanted.size();
    });
  }
  // Sorted by number, not moved: the places hold their strings.
  std::vector<uint32_t> order(places.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
    const Place& a = places[x];
    const Place& b = places[y];
    if (a.run != b.run) return a.run < b.run;
    if (a.size != b.size) return a.size < b.size;
    if (a.name != b.name) return a.name < b.name;
    return x < y;
  });
  std::vector<DuplicateGroup> groups;
  for (size_t i = 0; i < order.size();) {
    const Place& first = places[order[i]];
    size_t j = i + 1;
    while (j < order.size() && places[order[j]].run == first.run && places[order[j]].size == first.size &&
           places[order[j]].name == first.name)
      ++j;
    if (j - i >= 2) {
      DuplicateGroup g{first.name, first.size, {}};
      for (size_t k = i; k < j; ++k) g.places.push_back({places[order[k]].volume, std::move(places[order[k]].path)});
      groups.push_back(std::move(g));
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
