/*
 * Packs catalogue entries into byte blocks and reads them back, by id or in id order. EncodeEntry
 * appends one entry and ReadEntry is its mirror: both must keep the same field order and the same
 * running mtime, which the readers start at 0 in each block. DecodeBlock expands a whole block for
 * ForEachRowIn and, through it, ForEachRow, while BlockCursor holds one block and decodes single
 * rows for RowReader, which builds and keeps folder paths. The texts of a row are views into the
 * block's bytes or a side buffer of folded texts, so they last no longer than those.
 */
#include "catalog/rows.h"

#include <algorithm>

#include "catalog/fold.h"

namespace catalog {
namespace {

enum : unsigned {
  kKindBits = 0x03,
  kHasText = 0x04,
  kHasFolded = 0x08,
  kHasSizeText = 0x10,
  kHasMtime = 0x20,
  kHasBtime = 0x40,
  kHasArchive = 0x80,
};

void PutVarint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

// The sign moves to the lowest bit, so that small negative numbers stay short as varints too: -1
// becomes 1, 1 becomes 2, -10 becomes 19.
uint64_t Zigzag(int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63); }
int64_t Unzigzag(uint64_t v) { return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1); }

void PutBytes(std::string& out, std::string_view bytes) {
  PutVarint(out, bytes.size());
  out.append(bytes);
}

[[noreturn]] void Damaged() { throw CatalogError("catalogue: a block of entries is damaged"); }

struct Input {
  const char* p;
  const char* end;

  uint64_t Varint() {
    uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (p == end) Damaged();
      const auto b = static_cast<unsigned char>(*p++);
      v |= static_cast<uint64_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) return v;
    }
    Damaged();
  }
  std::string_view Bytes() {
    const uint64_t n = Varint();
    // Checked against the bytes left before `p` moves, so an overlong length cannot carry it past
    // `end`.
    if (n > static_cast<uint64_t>(end - p)) Damaged();
    const std::string_view s(p, static_cast<size_t>(n));
    p += n;
    return s;
  }
};

}  // namespace

size_t BlockBytes(int64_t page_size) {
  // A table leaf keeps up to the page less 35 bytes in the page; the cell's
  // own lengths and key take some of that.
  return static_cast<size_t>(std::max<int64_t>(page_size, 512) - 35 - 16);
}

void EncodeEntry(std::string& block, int64_t& previous_mtime, const NewEntry& e, int64_t index,
                 std::string_view text, std::string_view folded, bool plain) {
  unsigned flags = static_cast<unsigned>(e.kind);
  if (!text.empty()) flags |= kHasText;
  if (!folded.empty()) flags |= kHasFolded;
  if (!e.size_text.empty()) flags |= kHasSizeText;
  if (e.mtime != kNoTime) flags |= kHasMtime;
  if (e.btime != kNoTime) flags |= kHasBtime;
  if (e.archive_entries >= 0) flags |= kHasArchive;
  // The folded text of plain Japanese (fold.h) is made again when read, in
  // place of the bytes it takes: an empty one stands for it.
  plain = plain && !folded.empty() && text.empty();
  block.push_back(static_cast<char>(flags));
  // Both links are stored as distances, so they hold whatever id the entry is given later. Index
  // 10 with parent 7 and last 12 writes 3 and 2; read back as id 110, they give parent 107 and
  // last 112.
  PutVarint(block, e.parent < 0 ? 0 : static_cast<uint64_t>(index - e.parent));
  PutVarint(block, e.last > index ? static_cast<uint64_t>(e.last - index) : 0);
  PutVarint(block, Zigzag(e.size));
  PutBytes(block, e.name);
  if (flags & kHasText) PutBytes(block, text);
  if (flags & kHasFolded) PutBytes(block, plain ? std::string_view() : folded);
  if (flags & kHasSizeText) PutBytes(block, e.size_text);
  if (flags & kHasMtime) {
    // Subtracted as unsigned, where overflow wraps instead of being undefined; ReadEntry adds the
    // same way. Only an entry with an mtime moves previous_mtime on, so entries without one do not
    // break the chain.
    PutVarint(block, Zigzag(static_cast<int64_t>(static_cast<uint64_t>(e.mtime) - static_cast<uint64_t>(previous_mtime))));
    previous_mtime = e.mtime;
  }
  if (flags & kHasBtime) {
    const int64_t base = e.mtime != kNoTime ? e.mtime : 0;
    PutVarint(block, Zigzag(static_cast<int64_t>(static_cast<uint64_t>(e.btime) - static_cast<uint64_t>(base))));
  }
  if (flags & kHasArchive) PutVarint(block, static_cast<uint64_t>(e.archive_entries));
}

namespace {

// The entry at `in`, whose id is `id`, into `r`, or only passed over where
// `r` is null; `mtime` is the one before's and becomes its own. True where
// its folded text is to be made again from its text (then empty in `r`).
bool ReadEntry(Input& in, int64_t id, int64_t& mtime, Row* r) {
  // Read without a check: callers come here only with at least one byte left.
  const auto flags = static_cast<unsigned char>(*in.p++);
  const uint64_t up = in.Varint();
  const uint64_t below = in.Varint();
  const uint64_t size = in.Varint();
  const std::string_view name = in.Bytes();
  const std::string_view text = flags & kHasText ? in.Bytes() : name;
  const std::string_view folded = flags & kHasFolded ? in.Bytes() : text;
  const bool make = (flags & kHasFolded) && folded.empty();
  const std::string_view size_text = flags & kHasSizeText ? in.Bytes() : std::string_view();
  // Advanced even when `r` is null, since the mtimes of later entries are counted from it.
  if (flags & kHasMtime)
    mtime = static_cast<int64_t>(static_cast<uint64_t>(mtime) + static_cast<uint64_t>(Unzigzag(in.Varint())));
  const uint64_t btime = flags & kHasBtime ? in.Varint() : 0;
  const uint64_t archive = flags & kHasArchive ? in.Varint() : 0;
  if (!r) return make;
  r->id = id;
  r->kind = static_cast<Kind>(flags & kKindBits);
  r->parent = up == 0 ? 0 : id - static_cast<int64_t>(up);
  r->last = id + static_cast<int64_t>(below);
  r->size = Unzigzag(size);
  r->name = name;
  r->text = text;
  r->folded = folded;
  r->size_text = size_text;
  r->mtime = flags & kHasMtime ? mtime : kNoTime;
  const int64_t base = flags & kHasMtime ? mtime : 0;
  r->btime = flags & kHasBtime
                 ? static_cast<int64_t>(static_cast<uint64_t>(base) + static_cast<uint64_t>(Unzigzag(btime)))
                 : kNoTime;
  r->archive_entries = flags & kHasArchive ? static_cast<int64_t>(archive) : -1;
  return make;
}

// The plain folding of `text` made again at the end of `made`, whose room
// was reserved for the whole block, so that the views into it stay valid.
std::string_view MakeFolded(std::string_view text, std::string& made) {
  const size_t at = made.size();
  // Growing the string could move it and leave earlier views dangling, so too little room is
  // treated as damage.
  if (made.capacity() - at < text.size() || !AppendPlainJapanese(text, true, made)) Damaged();
  return std::string_view(made).substr(at);
}

}  // namespace

void DecodeBlock(int64_t first, std::string_view bytes, std::vector<Row>& rows, std::string* made) {
  rows.clear();
  if (made) {
    made->clear();
    // Room for the whole block: the texts to fold are separate parts of `bytes`, so together they
    // are no longer than it.
    made->reserve(bytes.size());
  }
  Input in{bytes.data(), bytes.data() + bytes.size()};
  int64_t mtime = 0;
  for (int64_t id = first; in.p < in.end; ++id) {
    Row& r = rows.emplace_back();
    if (ReadEntry(in, id, mtime, &r) && made) r.folded = MakeFolded(r.text, *made);
  }
}

BlockCursor::BlockCursor(Database& db) : db_(db) {}

const Row* BlockCursor::Find(int64_t id) {
  if (const Row* r = FindInBlock(id)) return r;
  // Prepared on first need: a reader of paths often reads none.
  if (!at_) at_.emplace(db_, "SELECT first, entries FROM blocks WHERE first <= ? ORDER BY first DESC LIMIT 1");
  Statement& at = *at_;
  at.Reset();
  at.Bind(1, id);
  // The old block's state goes before the look-up: a row_id_ left standing would let FindInBlock
  // return a row whose views point into replaced bytes.
  marks_.clear();
  bytes_.clear();
  scanned_ = 0;
  scan_mtime_ = 0;
  row_id_ = -1;
  if (!at.Step()) return nullptr;
  first_ = at.Int(0);
  // Copied before Reset, since SQLite's column data does not outlive it.
  bytes_.assign(at.Bytes(1));
  at.Reset();
  made_.clear();
  made_.reserve(bytes_.size());
  return FindInBlock(id);
}

const Row* BlockCursor::FindInBlock(int64_t id) {
  if (id < first_) return nullptr;
  if (id == row_id_) return &row_;
  Input in{bytes_.data() + scanned_, bytes_.data() + bytes_.size()};
  for (int64_t next = first_ + static_cast<int64_t>(marks_.size()); next <= id && in.p < in.end; ++next) {
    // Marked before it is read, as offset and mtime have to be those at the entry's start. With
    // first_ 100 and three marks, a call for 105 marks 103 to 105, and a later one for 101 goes
    // straight to marks_[1].
    marks_.push_back({static_cast<size_t>(in.p - bytes_.data()), scan_mtime_, kNotMade});
    ReadEntry(in, next, scan_mtime_, nullptr);
  }
  scanned_ = static_cast<size_t>(in.p - bytes_.data());
  if (id >= first_ + static_cast<int64_t>(marks_.size())) return nullptr;
  const Mark& m = marks_[static_cast<size_t>(id - first_)];
  Input at{bytes_.data() + m.offset, bytes_.data() + bytes_.size()};
  int64_t mtime = m.mtime;
  if (ReadEntry(at, id, mtime, &row_)) {
    // Made once for the block: the rows read before keep their views.
    Mark& made = marks_[static_cast<size_t>(id - first_)];
    // Without this mark, rereading a row would fold it again and use up the reserved room.
    if (made.made == kNotMade) {
      made.made = made_.size();
      MakeFolded(row_.text, made_);
    }
    // Cut by the text's length, so this counts on the plain folding taking as many bytes as its
    // text.
    row_.folded = std::string_view(made_).substr(made.made, row_.text.size());
  }
  row_id_ = id;
  return &row_;
}

RowReader::RowReader(Database& db) : rows_(db), folder_rows_(db) {}

bool RowReader::Read(int64_t id, Row& row) {
  const Row* r = rows_.Find(id);
  if (!r) return false;
  row = *r;
  return true;
}

const RowReader::Folder& RowReader::Lookup(int64_t id) {
  auto it = folders_.find(id);
  if (it != folders_.end()) return it->second;
  // Up to a folder already known, then the paths built back down.
  std::vector<std::pair<int64_t, Folder>> chain;
  int64_t at = id;
  // With "/a" known, a look-up of the folder "/a/b/c" climbs through c and b and stops at a. The
  // loop below then runs the chain backwards, making "/a/b" and from it "/a/b/c", and keeps both.
  while (at != 0 && !folders_.count(at)) {
    const Row* r = folder_rows_.Find(at);
    if (!r) break;
    Folder f;
    f.parent = r->parent;
    f.path.push_back('/');
    f.path.append(r->text);
    f.folded.assign(r->folded);
    const int64_t up = f.parent;
    chain.push_back({at, std::move(f)});
    at = up;
  }
  std::string base = at != 0 && folders_.count(at) ? folders_[at].path : "";
  for (auto c = chain.rbegin(); c != chain.rend(); ++c) {
    c->second.path = base + c->second.path;
    base = c->second.path;
    folders_.emplace(c->first, std::move(c->second));
  }
  // An id without a row gets an empty folder here, whose parent 0 ends the climb in AnyAbove.
  // References into an unordered_map survive later insertions, so the one returned stays good.
  return folders_[id];
}

const std::string& RowReader::FolderPath(int64_t id) {
  static const std::string root;
  if (id == 0) return root;
  return Lookup(id).path;
}

std::string RowReader::PathOf(const Row& row) { return FolderPath(row.parent) + "/" + std::string(row.text); }

void ForEachRowIn(Database& db, int64_t first, int64_t last, const std::function<bool(const Row&)>& f,
                  bool folded) {
  if (last < first) return;
  // From the block that holds `first` to the one that holds `last`.
  Statement s(db,
              "SELECT first, entries FROM blocks WHERE first >= coalesce((SELECT max(first) FROM blocks "
              "WHERE first <= ?1), ?1) AND first <= ?2 ORDER BY first");
  // With blocks starting at 1, 40 and 90, the range 50 to 95 reads those at 40 and 90; the loop
  // skips 40 to 49 and stops at 96. Where no block starts at or before `first`, coalesce falls
  // back to `first` itself.
  s.Bind(1, first).Bind(2, last);
  std::vector<Row> rows;
  std::string made;
  while (s.Step()) {
    DecodeBlock(s.Int(0), s.Bytes(1), rows, folded ? &made : nullptr);
    for (const Row& r : rows) {
      if (r.id < first) continue;
      if (r.id > last) return;
      if (!f(r)) return;
    }
  }
}

void ForEachRow(Database& db, const VolumeInfo& v, bool paths,
                const std::function<bool(const Row&, std::string_view path)>& f) {
  std::unordered_map<int64_t, std::string> folders;  // preorder: a parent is always seen first
  std::string path;
  ForEachRowIn(db, v.first_entry, v.last_entry, [&](const Row& r) {
    if (paths) {
      const auto parent = folders.find(r.parent);
      path = parent == folders.end() ? std::string() : parent->second;
      path.push_back('/');
      path.append(r.text);
      // Only rows with something beneath them are kept, as no other id is looked up as a parent.
      if (r.last > r.id) folders.emplace(r.id, path);
    }
    // The path is a view of a string reused for the next row, so `f` has to copy what it keeps.
    return f(r, std::string_view(path));
  });
}

}  // namespace catalog
