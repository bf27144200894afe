#include "vardix/engine/known_names.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "common/list_vocabulary.h"
#include "vardix/engine/entry_name.h"
#include "vardix/engine/line_pieces.h"

namespace vardix {
namespace {

constexpr unsigned kPlaceBits = 40;
constexpr uint64_t kPlaceMask = (uint64_t{1} << kPlaceBits) - 1;
constexpr size_t kAhead = 16;  // lines hashed, and their slots fetched, before the first is inserted

uint64_t Tag(uint64_t hash) { return hash << kPlaceBits; }
uint64_t TagOf(uint64_t value) { return value & ~kPlaceMask; }

// The name of the entry line beginning at `line` of `list`, empty when it has none to offer.
std::string_view EntryNameAt(std::string_view list, uint64_t line, rp::TextEncoding encoding, std::string& room) {
  std::string_view rest = list.substr(line);
  const void* cr = std::memchr(rest.data(), '\r', rest.size());
  if (cr) rest = rest.substr(0, static_cast<size_t>(static_cast<const char*>(cr) - rest.data()));
  const EntryName cut = CutEntryName(DecodedLine(rest, encoding, room));
  return cut.status == CutStatus::Name ? cut.name : std::string_view();
}

// The raw bytes after the first "*" of the line at `line`, which holds one.
std::string_view RawTail(std::string_view list, uint64_t line) {
  const char* end = list.data() + list.size();
  const char* star =
      static_cast<const char*>(std::memchr(list.data() + line, rp::list::kMarkerStar, list.size() - line)) + 1;
  const void* cr = std::memchr(star, '\r', static_cast<size_t>(end - star));
  return {star, static_cast<size_t>((cr ? static_cast<const char*>(cr) : end) - star)};
}

}  // namespace

uint64_t KnownNames::Hash(std::string_view name) { return std::hash<std::string_view>()(name); }

KnownNames::KnownNames(std::string_view list, rp::TextEncoding encoding, size_t entry_lines)
    : list_(list), encoding_(encoding), size_(2 * entry_lines + 1) {
  if (list.size() >= kPlaceMask) throw std::length_error("list too long");
  // Touched first by the threads that fill it.
  room_ = PageBuffer(size_ * sizeof(uint64_t));
  slots_ = reinterpret_cast<uint64_t*>(room_.data());
}

void KnownNames::Add(std::string_view piece, std::string& room, std::string& other) {
  struct Pending {
    uint64_t hash;
    uint64_t line;
    bool by_tail;
  } pending[kAhead];
  size_t count = 0;
  auto flush = [&] {
    for (size_t k = 0; k < count; ++k) Insert(pending[k].hash, pending[k].line, pending[k].by_tail, room, other);
    count = 0;
  };
  EntryLines lines(piece, encoding_);
  while (lines.Next(room)) {
    const EntryName& cut = lines.Cut();
    if (cut.status != CutStatus::Name || cut.name.empty()) continue;
    const uint64_t hash = Hash(cut.name);
    Prefetch(hash);
    pending[count++] = {hash, static_cast<uint64_t>(lines.Bytes().data() - list_.data()),
                        NameFollowsFromTail(lines.Decoded())};
    if (count == kAhead) flush();
  }
  flush();
}

void KnownNames::Prefetch(uint64_t hash) const { __builtin_prefetch(&slots_[Home(hash)]); }

void KnownNames::FetchLine(uint64_t hash) const {
  const uint64_t tag = TagOf(Tag(hash));
  for (size_t s = Home(hash);; s = Next(s)) {
    const uint64_t value = std::atomic_ref<uint64_t>(slots_[s]).load(std::memory_order_relaxed);
    if (value == 0) return;
    if (TagOf(value) == tag) {
      const char* line = list_.data() + (value & kPlaceMask) - 1;
      __builtin_prefetch(line);
      __builtin_prefetch(line + 64);
      return;
    }
  }
}

std::string_view KnownNames::NameAt(uint64_t slot_value, std::string& room) const {
  return EntryNameAt(list_, (slot_value & kPlaceMask) - 1, encoding_, room);
}

bool KnownNames::EndsWith(uint64_t slot_value, std::string_view tail) const {
  const size_t line = (slot_value & kPlaceMask) - 1;
  const char* star =
      static_cast<const char*>(std::memchr(list_.data() + line, rp::list::kMarkerStar, list_.size() - line)) + 1;
  const size_t room = static_cast<size_t>(list_.data() + list_.size() - star);
  return room >= tail.size() && std::memcmp(star, tail.data(), tail.size()) == 0 &&
         (room == tail.size() || star[tail.size()] == '\r');
}

void KnownNames::Insert(uint64_t hash, uint64_t line, bool by_tail, std::string& room, std::string& other) {
  const uint64_t mine = Tag(hash) | (line + 1);
  std::string_view name;  // cut again only when a slot's tag agrees
  for (size_t s = Home(hash);; s = Next(s)) {
    std::atomic_ref<uint64_t> slot(slots_[s]);
    uint64_t value = slot.load(std::memory_order_relaxed);
    if (value == 0) {
      if (slot.compare_exchange_strong(value, mine, std::memory_order_relaxed)) return;
      // Another thread took the slot meanwhile; `value` is what it put there.
    }
    if (TagOf(value) != TagOf(mine)) continue;
    // A name many lines share is kept once: copies would make one long run of
    // slots that every later probe landing there has to walk.
    if (by_tail && EndsWith(value, RawTail(list_, line))) return;
    if (name.empty()) name = EntryNameAt(list_, line, encoding_, room);
    if (NameAt(value, other) == name) return;
  }
}

bool KnownNames::Contains(std::string_view name, uint64_t hash, std::string_view tail, std::string& room) const {
  const uint64_t tag = TagOf(Tag(hash));
  for (size_t s = Home(hash);; s = Next(s)) {
    const uint64_t value = std::atomic_ref<uint64_t>(slots_[s]).load(std::memory_order_relaxed);
    if (value == 0) return false;
    if (TagOf(value) != tag) continue;
    if ((tail.data() && EndsWith(value, tail)) || NameAt(value, room) == name) return true;
  }
}

}  // namespace vardix
