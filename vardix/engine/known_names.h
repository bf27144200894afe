// The names of the second list's own entry lines, which occur in its text by
// definition: most names of a first list are answered here, without a search.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/text_encoding.h"
#include "vardix/engine/page_buffer.h"

namespace vardix {

class KnownNames {
 public:
  // Room for the names of `entry_lines` lines of `list` (see CountEntryLines). The set keeps no
  // names, only where their lines begin: `list` must outlive it.
  KnownNames(std::string_view list, rp::TextEncoding encoding, size_t entry_lines);

  // Adds the names of the entry lines of `piece`, a piece of whole lines of
  // the list (see SplitAtLines); several threads may add at once. `room` and
  // `other` are scratch space of the caller's thread.
  void Add(std::string_view piece, std::string& room, std::string& other);

  static uint64_t Hash(std::string_view name);

  // Fetches the place where a name of this hash would be asked, ahead of
  // Contains; once that has come, FetchLine fetches the line it leads to.
  void Prefetch(uint64_t hash) const;
  void FetchLine(uint64_t hash) const;

  // Whether `name` (non-empty, decoded), whose Hash is `hash`, is the name of
  // an entry line of the list. `tail`, when it has data, holds the raw bytes
  // after the first "*" of a line whose name follows from them (see
  // NameFollowsFromTail): a line of the list that ends the same way needs no
  // decoding. `room` is scratch space of the caller's thread.
  bool Contains(std::string_view name, uint64_t hash, std::string_view tail, std::string& room) const;

 private:
  size_t Home(uint64_t hash) const { return static_cast<size_t>((static_cast<unsigned __int128>(hash) * size_) >> 64); }
  size_t Next(size_t slot) const { return slot + 1 == size_ ? 0 : slot + 1; }
  void Insert(uint64_t hash, uint64_t line, bool by_tail, std::string& room, std::string& other);
  std::string_view NameAt(uint64_t slot_value, std::string& room) const;
  bool EndsWith(uint64_t slot_value, std::string_view tail) const;

  std::string_view list_;
  rp::TextEncoding encoding_;
  // Open addressing, filled by all threads at once: each slot is 0 or a tag of
  // the hash above the place where the line of that name begins, plus 1.
  PageBuffer room_;
  uint64_t* slots_ = nullptr;
  size_t size_ = 0;
};

}  // namespace vardix
