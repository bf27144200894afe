// Missing keeps the keys of the other volumes whole, in one buffer with an
// open-addressing table over them: a hash only finds where to look, the key
// itself decides, and no row is read a second time to check a match.
// Duplicates keeps 64-bit hashes of the keys, not the keys, and reads again
// only the rows whose hashes recur.
#include "catalog/compare.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <unordered_map>

#include "catalog/rows.h"
#include "pelmak/engine/work_pool.h"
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
  ForEachRowIn(
      db, v.first_entry, v.last_entry,
      [&](const Row& r) {
        if (r.kind == Kind::File) f(r.id, r.text, r.size, r.size_text);
        return true;
      },
      false);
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

namespace {

// A file that may have copies: its key's hash, its size, its name (in a
// buffer of names) and its folder (a number into the folders).
struct DuplicateFile {
  uint64_t hash;
  int64_t size;
  size_t name_at;  // also its place in catalogue order
  uint32_t name_size;
  uint32_t folder;
};

struct DuplicateFolder {
  uint32_t volume;
  std::string path;
};

struct Group {
  uint64_t hash;
  int64_t size;
  int64_t wasted;
  std::string_view name;
  size_t first;  // its folders in the places
  uint32_t count;
};

// Most bytes wasted first, then by name; the rest only makes the order whole.
bool Before(const Group& a, const Group& b) {
  if (a.wasted != b.wasted) return a.wasted > b.wasted;
  if (const int c = a.name.compare(b.name); c != 0) return c < 0;
  if (a.hash != b.hash) return a.hash < b.hash;
  return a.size < b.size;
}

// Runs f(0) ... f(n - 1) on the pool's threads.
template <typename F>
void ParallelFor(pelmak::WorkPool& pool, size_t n, F&& f) {
  for (size_t i = 0; i < n; ++i) pool.Submit([&f, i] { f(i); });
  pool.Wait();
}

}  // namespace

// Connections that read one state of the catalogue on several threads: the
// catalogue's own and some of their own, each in a read transaction. They
// read one state when no other connection wrote between the first of them
// beginning and the last: the catalogue's data version, read before and
// after, says so.
class SharedRead {
 public:
  SharedRead(Catalog& catalog, size_t wanted) : main_(catalog.db()) {
    if (wanted < 2 || !sqlite3_get_autocommit(main_.handle())) return;  // already in a transaction: that one alone
    const std::string& path = catalog.path();
    const int flags = SQLITE_OPEN_NOMUTEX | (::access(path.c_str(), W_OK) == 0 ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY);
    for (size_t i = 1; i < wanted; ++i) {
      own_.push_back(std::make_unique<Database>(path, flags));
      sqlite3_busy_timeout(own_.back()->handle(), 600000);
    }
    for (int attempt = 0; attempt < 8; ++attempt) {
      const int64_t before = DataVersion(main_);
      for (auto& db : own_) Begin(*db);
      Begin(main_);
      if (DataVersion(main_) == before) return;
      End();
    }
    own_.clear();  // written to all the time: the catalogue's connection alone
  }
  ~SharedRead() { End(); }
  SharedRead(const SharedRead&) = delete;
  SharedRead& operator=(const SharedRead&) = delete;

  size_t size() const { return own_.size() + 1; }
  Database& operator[](size_t i) { return i == 0 ? main_ : *own_[i - 1]; }

 private:
  static int64_t DataVersion(Database& db) {
    Statement s(db, "PRAGMA data_version");
    return s.Step() ? s.Int(0) : 0;
  }
  void Begin(Database& db) {
    db.Exec("BEGIN");
    Statement s(db, "SELECT count(*) FROM volumes");  // the read transaction starts at its first read
    s.Run();
    open_.push_back(&db);
  }
  void End() {
    for (Database* db : open_) sqlite3_exec(db->handle(), "COMMIT", nullptr, nullptr, nullptr);
    open_.clear();
  }

  Database& main_;
  std::vector<std::unique_ptr<Database>> own_;
  std::vector<Database*> open_;  // in a transaction begun here
};

struct DuplicateGroups::Impl {
  const std::vector<VolumeInfo>* volumes = nullptr;
  std::string names;
  std::vector<DuplicateFolder> folders;
  std::vector<Group> groups;     // in their order
  std::vector<uint32_t> places;  // each group's folders, in catalogue order
  int64_t wasted = 0;
};

DuplicateGroups::DuplicateGroups() : impl_(std::make_unique<Impl>()) {}
DuplicateGroups::DuplicateGroups(DuplicateGroups&&) noexcept = default;
DuplicateGroups::~DuplicateGroups() = default;
size_t DuplicateGroups::size() const { return impl_->groups.size(); }
int64_t DuplicateGroups::Wasted() const { return impl_->wasted; }

void DuplicateGroups::Get(size_t i, DuplicateGroup& out) const {
  const Group& g = impl_->groups[i];
  out.name = g.name;
  out.size = g.size;
  out.places.resize(g.count);
  for (uint32_t k = 0; k < g.count; ++k) out.places[k] = Folder(impl_->places[g.first + k]);
}

size_t DuplicateGroups::Folders() const { return impl_->folders.size(); }

DuplicateGroup::Place DuplicateGroups::Folder(size_t number) const {
  const DuplicateFolder& folder = impl_->folders[number];
  return {&(*impl_->volumes)[folder.volume], number, folder.path};
}

DuplicateGroups FindDuplicates(Catalog& catalog, const std::vector<VolumeInfo>& volumes, int64_t min_size,
                               int64_t piece_entries) {
  DuplicateGroups result;
  DuplicateGroups::Impl& d = *result.impl_;
  d.volumes = &volumes;
  // The volumes in catalogue order, in pieces read on several connections
  // at once: each piece's files and the paths of the folders they are in, a
  // folder coming before what it holds. The files go into parts by their
  // hash's high bits, in catalogue order, and every part is then grouped on
  // its own, on every core.
  size_t expected = 0;
  for (const VolumeInfo& v : volumes) expected += static_cast<size_t>(std::max<int64_t>(v.files, 0));
  int bits = 0;
  while (bits < 12 && (expected >> bits) > 32768) ++bits;  // a part's files some 1 MB: sorted in the cache
  const size_t parts = size_t{1} << bits;
  std::vector<uint32_t> by_id(volumes.size());
  for (uint32_t i = 0; i < by_id.size(); ++i) by_id[i] = i;
  std::sort(by_id.begin(), by_id.end(),
            [&](uint32_t a, uint32_t b) { return volumes[a].first_entry < volumes[b].first_entry; });
  struct Piece {
    uint32_t volume;
    int64_t first, last;
    std::string names;
    std::vector<DuplicateFolder> folders;
    std::vector<std::vector<DuplicateFile>> parted;
  };
  std::vector<Piece> pieces;
  piece_entries = std::max<int64_t>(piece_entries, 1);
  for (const uint32_t vi : by_id) {
    const VolumeInfo& v = volumes[vi];
    for (int64_t first = v.first_entry; first <= v.last_entry; first += piece_entries)
      pieces.push_back({vi, first, std::min(v.last_entry, first + piece_entries - 1), {}, {}, {}});
  }
  pelmak::WorkPool pool;
  const pelmak::WorkPool::WaitOnExit settle{pool};
  SharedRead connections(catalog, std::min<size_t>({pool.size(), 4, pieces.size()}));
  std::atomic<size_t> next{0};
  ParallelFor(pool, connections.size(), [&](size_t c) {
    Database& db = connections[c];
    RowReader rows(db);  // the folders above a piece's first entries
    for (size_t k; (k = next.fetch_add(1)) < pieces.size();) {
      Piece& piece = pieces[k];
      piece.parted.resize(parts);
      const size_t share = static_cast<size_t>(piece.last - piece.first + 1) / parts + 16;
      for (auto& part : piece.parted) part.reserve(share);
      piece.names.reserve(static_cast<size_t>(piece.last - piece.first + 1) * 24);
      std::unordered_map<int64_t, uint32_t> numbers;  // of the piece's folders by id
      auto number = [&](int64_t id) {
        const auto [it, added] = numbers.emplace(id, static_cast<uint32_t>(piece.folders.size()));
        if (added) piece.folders.push_back({piece.volume, rows.FolderPath(id)});
        return it->second;
      };
      int64_t last_parent = -1;
      uint32_t last_folder = 0;
      ForEachRowIn(db, piece.first, piece.last, [&](const Row& r) {
        if (r.kind == Kind::Folder) {
          const auto up = numbers.find(r.parent);
          if (up == numbers.end() && r.parent != 0) return true;  // looked up when a file needs it
          std::string path = r.parent == 0 ? std::string() : piece.folders[up->second].path;
          path.push_back('/');
          path.append(r.text);
          numbers.emplace(r.id, static_cast<uint32_t>(piece.folders.size()));
          piece.folders.push_back({piece.volume, std::move(path)});
          return true;
        }
        if (r.kind != Kind::File || !r.size_text.empty() || r.size < min_size) return true;
        if (r.parent != last_parent) {  // a folder's files come together
          last_parent = r.parent;
          last_folder = number(r.parent);
        }
        const uint64_t hash = KeyHash(r.text, {}, r.size);
        piece.parted[bits == 0 ? 0 : static_cast<size_t>(hash >> (64 - bits))].push_back(
            {hash, r.size, piece.names.size(), static_cast<uint32_t>(r.text.size()), last_folder});
        piece.names.append(r.text);
        return true;
      }, false);
    }
  });
  // The pieces' names and folders one after another, in catalogue order.
  std::vector<size_t> name_base, folder_base;
  size_t name_bytes = 0, folder_count = 0;
  for (const Piece& piece : pieces) {
    name_base.push_back(name_bytes);
    folder_base.push_back(folder_count);
    name_bytes += piece.names.size();
    folder_count += piece.folders.size();
  }
  std::string& names = d.names;
  names.reserve(name_bytes);
  d.folders.reserve(folder_count);
  for (Piece& piece : pieces) {
    names.append(piece.names);
    std::string().swap(piece.names);
    for (DuplicateFolder& f : piece.folders) d.folders.push_back(std::move(f));
    std::vector<DuplicateFolder>().swap(piece.folders);
  }
  std::vector<std::vector<DuplicateFile>> parted(parts);
  ParallelFor(pool, parts, [&](size_t p) {
    size_t n = 0;
    for (const Piece& piece : pieces) n += piece.parted[p].size();
    parted[p].reserve(n);
    for (size_t k = 0; k < pieces.size(); ++k) {
      for (DuplicateFile x : pieces[k].parted[p]) {
        x.name_at += name_base[k];
        x.folder += static_cast<uint32_t>(folder_base[k]);
        parted[p].push_back(x);
      }
      std::vector<DuplicateFile>().swap(pieces[k].parted[p]);
    }
  });
  auto name_of = [&](const DuplicateFile& x) { return std::string_view(names).substr(x.name_at, x.name_size); };
  struct Part {
    std::vector<Group> groups;
    std::vector<uint32_t> places;
  };
  std::vector<Part> found(parts);
  ParallelFor(pool, parts, [&](size_t p) {
    const auto begin = parted[p].begin();
    const auto end = parted[p].end();
    // Equal hashes side by side, in catalogue order among them; each run is
    // then split by the keys themselves.
    std::sort(begin, end, [](const DuplicateFile& a, const DuplicateFile& b) {
      return a.hash != b.hash ? a.hash < b.hash : a.name_at < b.name_at;
    });
    auto same = [&](const DuplicateFile& a, const DuplicateFile& b) {
      return a.size == b.size && name_of(a) == name_of(b);
    };
    Part& out = found[p];
    for (auto i = begin; i != end;) {
      auto j = i + 1;
      while (j != end && j->hash == i->hash) ++j;
      if (j - i >= 2) {
        bool one_key = true;
        for (auto k = i + 1; k != j && one_key; ++k) one_key = same(*k, *i);
        // Keys of one hash apart (rare): by size, then name, else catalogue order.
        if (!one_key)
          std::stable_sort(i, j, [&](const DuplicateFile& a, const DuplicateFile& b) {
            if (a.size != b.size) return a.size < b.size;
            return name_of(a) < name_of(b);
          });
        for (auto k = i; k != j;) {
          auto l = k + 1;
          while (l != j && (one_key || same(*l, *k))) ++l;
          if (l - k >= 2) {
            out.groups.push_back({k->hash, k->size, k->size * static_cast<int64_t>(l - k - 1), name_of(*k),
                                  out.places.size(), static_cast<uint32_t>(l - k)});
            for (auto m = k; m != l; ++m) out.places.push_back(m->folder);
          }
          k = l;
        }
      }
      i = j;
    }
    std::sort(out.groups.begin(), out.groups.end(), Before);
    std::vector<DuplicateFile>().swap(parted[p]);
  });
  // The parts' groups one after another, then merged pairwise into one order.
  std::vector<size_t> bounds{0}, place_bounds{0};
  for (const Part& part : found) {
    bounds.push_back(bounds.back() + part.groups.size());
    place_bounds.push_back(place_bounds.back() + part.places.size());
  }
  d.groups.resize(bounds.back());
  d.places.resize(place_bounds.back());
  ParallelFor(pool, parts, [&](size_t p) {
    Part& part = found[p];
    std::copy(part.places.begin(), part.places.end(), d.places.begin() + static_cast<ptrdiff_t>(place_bounds[p]));
    for (size_t i = 0; i < part.groups.size(); ++i) {
      Group& g = d.groups[bounds[p] + i];
      g = part.groups[i];
      g.first += place_bounds[p];
    }
    part = Part();
  });
  for (const Group& g : d.groups) d.wasted += g.wasted;
  while (bounds.size() > 2) {
    const size_t pairs = (bounds.size() - 1) / 2;
    ParallelFor(pool, pairs, [&](size_t k) {
      const auto at = [&](size_t b) { return d.groups.begin() + static_cast<ptrdiff_t>(bounds[b]); };
      std::inplace_merge(at(2 * k), at(2 * k + 1), at(2 * k + 2), Before);
    });
    std::vector<size_t> merged;
    for (size_t b = 0; b < bounds.size(); b += 2) merged.push_back(bounds[b]);
    if (merged.back() != bounds.back()) merged.push_back(bounds.back());
    bounds.swap(merged);
  }
  return result;
}

}  // namespace catalog
