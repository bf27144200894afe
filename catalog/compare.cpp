// Missing keeps the keys of the other volumes whole, in one buffer with an
// open-addressing table over them: a hash only finds where to look, the key
// itself decides, and no row is read a second time to check a match.
// Duplicates keeps 64-bit hashes of the keys, not the keys, and reads again
// only the rows whose hashes recur.
#include "catalog/compare.h"

#include <algorithm>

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

// The files of a volume in id order, without their paths.
template <typename F>
void ForEachFile(Database& db, const VolumeInfo& v, F&& f) {
  ForEachRowIn(db, v.first_entry, v.last_entry, [&](const Row& r) {
    if (r.kind == Kind::File) f(r.id, r.text, r.size, r.size_text);
    return true;
  });
}

// Keys (a, b, n) held whole. A key goes into the buffer at once and into
// the table some keys later, its slot fetched meanwhile, so that the table's
// cache misses overlap; a key already there takes no slot.
class KeySet {
 public:
  explicit KeySet(size_t expected = 0) {
    Grow(expected);
    records_.reserve(expected);
    bytes_.reserve(expected * 24);  // names are mostly shorter; pages not reached cost nothing
  }

  void Insert(uint64_t h, std::string_view a, std::string_view b, int64_t n) {
    records_.push_back({h, bytes_.size(), static_cast<uint32_t>(a.size()), static_cast<uint32_t>(b.size()), n});
    bytes_.append(a);
    bytes_.append(b);
    __builtin_prefetch(&slots_[h & mask_]);
    if (records_.size() > kAhead) Place(records_.size() - 1 - kAhead);
  }

  // After the last Insert, before the first Contains.
  void Seal() {
    while (placed_ < records_.size()) Place(placed_);
  }

  // Keys are mostly asked for in the order they came in (a backup holds its
  // files in the volume's order): the key after the last one found is tried
  // before the table.
  bool Contains(uint64_t h, std::string_view a, std::string_view b, int64_t n) {
    if (next_ < records_.size() && Same(records_[next_], h, a, b, n)) {
      ++next_;
      return true;
    }
    for (size_t i = h & mask_; slots_[i] != 0; i = (i + 1) & mask_) {
      const size_t k = Index(slots_[i]);
      if (Tag(slots_[i]) == Tag(h) && Same(records_[k], h, a, b, n)) {
        next_ = k + 1;
        return true;
      }
    }
    return false;
  }

  bool empty() const { return records_.empty(); }

 private:
  static constexpr size_t kAhead = 16;

  struct Record {
    uint64_t hash;
    size_t at;  // a's bytes, then b's, in bytes_
    uint32_t a_size, b_size;
    int64_t n;
  };
  // A slot holds the hash's high half beside the record's number plus one:
  // most probes that miss end without touching a record.
  static uint64_t Tag(uint64_t h) { return h >> 32; }
  static size_t Index(uint64_t slot) { return static_cast<size_t>(slot & 0xFFFFFFFFu) - 1; }
  static uint64_t Slot(uint64_t h, size_t index) { return (h & ~0xFFFFFFFFull) | (index + 1); }

  std::string_view A(const Record& r) const { return std::string_view(bytes_).substr(r.at, r.a_size); }
  std::string_view B(const Record& r) const { return std::string_view(bytes_).substr(r.at + r.a_size, r.b_size); }
  bool Same(const Record& r, uint64_t h, std::string_view a, std::string_view b, int64_t n) const {
    return r.hash == h && r.n == n && A(r) == a && B(r) == b;
  }

  // Gives record k a slot unless an equal key has one.
  void Place(size_t k) {
    if ((used_ + 1) * 2 > slots_.size()) Grow(used_ + 1);
    const Record& r = records_[k];
    size_t i = r.hash & mask_;
    for (; slots_[i] != 0; i = (i + 1) & mask_)
      if (Tag(slots_[i]) == Tag(r.hash) && Same(records_[Index(slots_[i])], r.hash, A(r), B(r), r.n)) break;
    if (slots_[i] == 0) {
      slots_[i] = Slot(r.hash, k);
      ++used_;
    }
    placed_ = k + 1;
  }

  void Grow(size_t keys) {
    size_t size = 16;
    while (size < keys * 2) size *= 2;
    if (size <= slots_.size()) return;
    std::vector<uint64_t> old(size, 0);
    old.swap(slots_);
    mask_ = size - 1;
    for (uint64_t slot : old) {
      if (slot == 0) continue;
      size_t i = records_[Index(slot)].hash & mask_;
      while (slots_[i] != 0) i = (i + 1) & mask_;
      slots_[i] = slot;
    }
  }

  std::vector<Record> records_;
  std::string bytes_;
  std::vector<uint64_t> slots_;
  size_t mask_ = 0;
  size_t used_ = 0;    // slots taken
  size_t placed_ = 0;  // records given a slot or found there already
  size_t next_ = 0;    // the record after the last one found
};

}  // namespace

int64_t FindMissing(Catalog& catalog, const VolumeInfo& volume, const std::vector<VolumeInfo>& others, MatchBy by,
                    const std::function<void(const Hit&)>& f, KeyHasher hasher) {
  Database& db = catalog.db();
  const KeyHasher hash =
      hasher ? hasher : [](std::string_view a, std::string_view b, int64_t n) { return KeyHash(a, b, n); };
  size_t files = 0;
  for (const VolumeInfo& o : others) files += static_cast<size_t>(std::max<int64_t>(o.files, 0));
  if (by == MatchBy::Path) {
    // Paths are built from the parent links, so every row is read.
    KeySet paths(files);
    for (const VolumeInfo& o : others)
      ForEachRow(db, o, true, [&](const Row& r, std::string_view path) {
        if (r.kind == Kind::File) paths.Insert(hash(path, {}, 0), path, {}, 0);
        return true;
      });
    paths.Seal();
    int64_t missing = 0;
    ForEachRow(db, volume, true, [&](const Row& r, std::string_view path) {
      if (r.kind != Kind::File || paths.Contains(hash(path, {}, 0), path, {}, 0)) return true;
      ++missing;
      if (f) {
        const EntryView e = ViewOf(r, path);
        f(Hit{&volume, &e});
      }
      return true;
    });
    return missing;
  }
  // By name: (text). By name and size: exact sizes as (text, size), a list's
  // as (text, size text); and where this volume came from a list, the exact
  // sizes also as the list would show them.
  const bool need_text_of_exact = volume.from_list && by == MatchBy::NameAndSize;
  KeySet exact(files), text_of_listed, text_of_exact(need_text_of_exact ? files : 0);
  for (const VolumeInfo& o : others) {
    ForEachFile(db, o, [&](int64_t, std::string_view text, int64_t size, std::string_view size_text) {
      if (by == MatchBy::Name) {
        exact.Insert(hash(text, {}, 0), text, {}, 0);
      } else if (!size_text.empty()) {
        text_of_listed.Insert(hash(text, size_text, 0), text, size_text, 0);
      } else {
        exact.Insert(hash(text, {}, size), text, {}, size);
        if (need_text_of_exact) {
          const std::string shown = pelmak::SizeText(size);
          text_of_exact.Insert(hash(text, shown, 0), text, shown, 0);
        }
      }
    });
  }
  exact.Seal();
  text_of_listed.Seal();
  text_of_exact.Seal();
  // Only the files found missing are read again, with their paths.
  std::vector<int64_t> missing;
  ForEachFile(db, volume, [&](int64_t id, std::string_view text, int64_t size, std::string_view size_text) {
    bool held;
    if (by == MatchBy::Name) {
      held = exact.Contains(hash(text, {}, 0), text, {}, 0);
    } else if (size_text.empty()) {
      held = exact.Contains(hash(text, {}, size), text, {}, size);
      if (!held && !text_of_listed.empty()) {
        const std::string shown = pelmak::SizeText(size);
        held = text_of_listed.Contains(hash(text, shown, 0), text, shown, 0);
      }
    } else {
      const uint64_t h = hash(text, size_text, 0);
      held = text_of_listed.Contains(h, text, size_text, 0) || text_of_exact.Contains(h, text, size_text, 0);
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

DuplicateTotals FindDuplicates(Catalog& catalog, const std::vector<VolumeInfo>& volumes, int64_t min_size,
                               const std::function<void(const DuplicateGroup&)>& f) {
  Database& db = catalog.db();
  // One pass over the files: each with the hash of its key, its folder and
  // its name, the names in one buffer.
  struct File {
    uint64_t hash;
    int64_t size;
    int64_t id;
    int64_t parent;
    size_t name_at;
    uint32_t name_size;
    uint32_t volume;
  };
  std::vector<File> files;
  std::string names;
  size_t expected = 0;
  for (const VolumeInfo& v : volumes) expected += static_cast<size_t>(std::max<int64_t>(v.files, 0));
  files.reserve(expected);
  names.reserve(expected * 24);
  for (size_t vi = 0; vi < volumes.size(); ++vi) {
    const VolumeInfo& v = volumes[vi];
    ForEachRowIn(db, v.first_entry, v.last_entry, [&](const Row& r) {
      if (r.kind != Kind::File || !r.size_text.empty() || r.size < min_size) return true;
      files.push_back({KeyHash(r.text, {}, r.size), r.size, r.id, r.parent, names.size(),
                       static_cast<uint32_t>(r.text.size()), static_cast<uint32_t>(vi)});
      names.append(r.text);
      return true;
    });
  }
  auto name_of = [&](const File& x) { return std::string_view(names).substr(x.name_at, x.name_size); };
  // Equal hashes side by side, each run in catalogue order; a run is then
  // split by the keys themselves.
  std::vector<std::pair<uint64_t, uint32_t>> order(files.size());
  for (size_t i = 0; i < files.size(); ++i) order[i] = {files[i].hash, static_cast<uint32_t>(i)};
  std::sort(order.begin(), order.end());
  struct Group {
    uint64_t hash;
    int64_t size;
    int64_t wasted;
    std::string_view name;
    uint32_t first, count;  // its files in `places`
  };
  std::vector<Group> groups;
  std::vector<uint32_t> places;
  for (size_t i = 0; i < order.size();) {
    size_t j = i + 1;
    while (j < order.size() && order[j].first == order[i].first) ++j;
    if (j - i >= 2) {
      // Rare keys of one hash apart: by size, then name, then catalogue order.
      std::sort(order.begin() + static_cast<ptrdiff_t>(i), order.begin() + static_cast<ptrdiff_t>(j),
                [&](const auto& x, const auto& y) {
                  const File& a = files[x.second];
                  const File& b = files[y.second];
                  if (a.size != b.size) return a.size < b.size;
                  if (const int c = name_of(a).compare(name_of(b)); c != 0) return c < 0;
                  return a.id < b.id;
                });
      for (size_t k = i; k < j;) {
        const File& first = files[order[k].second];
        size_t l = k + 1;
        while (l < j && files[order[l].second].size == first.size && name_of(files[order[l].second]) == name_of(first))
          ++l;
        if (l - k >= 2) {
          groups.push_back({first.hash, first.size, first.size * static_cast<int64_t>(l - k - 1), name_of(first),
                            static_cast<uint32_t>(places.size()), static_cast<uint32_t>(l - k)});
          for (size_t m = k; m < l; ++m) places.push_back(order[m].second);
        }
        k = l;
      }
    }
    i = j;
  }
  std::vector<std::pair<uint64_t, uint32_t>>().swap(order);
  std::sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
    if (a.wasted != b.wasted) return a.wasted > b.wasted;
    if (const int c = a.name.compare(b.name); c != 0) return c < 0;
    if (a.hash != b.hash) return a.hash < b.hash;
    return a.size < b.size;
  });
  DuplicateTotals totals;
  totals.groups = static_cast<int64_t>(groups.size());
  for (const Group& g : groups) totals.wasted += g.wasted;
  if (!f) return totals;
  // Paths from the folders' paths, each folder's looked up once.
  RowReader folders(db);
  DuplicateGroup out;
  for (const Group& g : groups) {
    out.name = g.name;
    out.size = g.size;
    out.places.resize(g.count);
    for (uint32_t k = 0; k < g.count; ++k) {
      const File& file = files[places[g.first + k]];
      auto& [volume, path] = out.places[k];
      volume = &volumes[file.volume];
      path = folders.FolderPath(file.parent);
      path.push_back('/');
      path.append(g.name);
    }
    f(out);
  }
  return totals;
}

}  // namespace catalog
