// Posting lists of the search index: the ascending entry numbers of a gram, as varint deltas.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/fold.h"

namespace catalog {

// Gathers the lists while a volume is stored; numbers come in ascending
// order, and a number given again at once (a gram a name holds twice) is
// listed once.
// A name adds a score of grams, and a volume's names share a few thousand:
// the lists are found through a table of open addressing, not a node a gram.
class PostingsBuilder {
 public:
  void Add(Gram gram, uint32_t number) {
    List& l = Find(gram);
    if (number == l.last && !l.bytes.empty()) return;
    uint32_t delta = number - l.last;
    l.last = number;
    while (delta >= 0x80) {
      l.bytes.push_back(static_cast<char>(delta | 0x80));
      delta >>= 7;
    }
    l.bytes.push_back(static_cast<char>(delta));
  }
  // Takes over the lists of `later`, whose numbers all come after this one's.
  void Append(PostingsBuilder&& later) {
    if (lists_.empty()) {
      *this = std::move(later);
      return;
    }
    for (List& list : later.lists_) {
      const size_t before = lists_.size();
      List& l = Find(list.gram);
      if (lists_.size() != before) {
        l = std::move(list);
        continue;
      }
      // Its first delta counted from one below zero: counted again from here.
      size_t i = 0;
      uint32_t delta = 0;
      for (int shift = 0; i < list.bytes.size(); shift += 7) {
        const auto b = static_cast<unsigned char>(list.bytes[i++]);
        delta |= static_cast<uint32_t>(b & 0x7F) << shift;
        if (!(b & 0x80)) break;
      }
      const uint32_t first = delta - 1;
      uint32_t d = first - l.last;
      while (d >= 0x80) {
        l.bytes.push_back(static_cast<char>(d | 0x80));
        d >>= 7;
      }
      l.bytes.push_back(static_cast<char>(d));
      l.bytes.append(list.bytes, i, std::string::npos);
      l.last = list.last;
    }
    later = PostingsBuilder();
  }
  size_t size() const { return lists_.size(); }
  template <typename F>
  void ForEach(F&& f) const {
    for (const List& list : lists_) f(list.gram, std::string_view(list.bytes));
  }

 private:
  struct List {
    Gram gram = 0;
    // Starts one below zero, so the first delta is the number plus one.
    uint32_t last = static_cast<uint32_t>(-1);
    std::string bytes;
  };
  static constexpr uint32_t kEmpty = UINT32_MAX;

  static size_t Slot(Gram g, size_t mask) {
    return static_cast<size_t>((static_cast<uint64_t>(g) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
  }
  // The gram's list, a new one at the end of lists_ when it had none.
  List& Find(Gram gram) {
    if (lists_.size() * 2 >= slots_.size()) Grow();
    const size_t mask = slots_.size() - 1;
    for (size_t s = Slot(gram, mask);; s = (s + 1) & mask) {
      const uint32_t at = slots_[s];
      if (at == kEmpty) {
        slots_[s] = static_cast<uint32_t>(lists_.size());
        List& l = lists_.emplace_back();
        l.gram = gram;
        return l;
      }
      if (lists_[at].gram == gram) return lists_[at];
    }
  }
  void Grow() {
    slots_.assign(std::max<size_t>(64, slots_.size() * 2), kEmpty);
    const size_t mask = slots_.size() - 1;
    for (size_t i = 0; i < lists_.size(); ++i) {
      size_t s = Slot(lists_[i].gram, mask);
      while (slots_[s] != kEmpty) s = (s + 1) & mask;
      slots_[s] = static_cast<uint32_t>(i);
    }
  }

  std::vector<List> lists_;
  std::vector<uint32_t> slots_;  // indexes into lists_, kEmpty where free
};

// The varint delta at `p` (before `end`), `p` moved past it.
inline uint32_t ReadDelta(const unsigned char*& p, const unsigned char* end) {
  uint32_t delta = *p++;
  if (delta >= 0x80) {  // most deltas take one byte
    delta &= 0x7F;
    for (int shift = 7; p != end; shift += 7) {
      const uint32_t b = *p++;
      delta |= (b & 0x7F) << shift;
      if (b < 0x80) break;
    }
  }
  return delta;
}

// Reads the varint deltas of a list, one number after another.
class PostingsReader {
 public:
  explicit PostingsReader(std::string_view bytes)
      : p_(reinterpret_cast<const unsigned char*>(bytes.data())), end_(p_ + bytes.size()) {}
  // The next number into `n`; false at the end.
  bool Next(uint32_t& n) {
    if (p_ == end_) return false;
    number_ += ReadDelta(p_, end_);
    n = number_;
    return true;
  }

 private:
  const unsigned char* p_;
  const unsigned char* end_;
  uint32_t number_ = static_cast<uint32_t>(-1);  // the first delta is the number plus one
};

// The numbers of one list, in ascending order.
inline void DecodePostings(std::string_view bytes, std::vector<uint32_t>& out) {
  out.resize(bytes.size());  // a number takes one byte at the least
  PostingsReader r(bytes);
  size_t n = 0;
  while (r.Next(out[n])) ++n;
  out.resize(n);
}

// The sum of the deltas that the eight bytes `x` hold whole (the first byte
// starts one) into `sum`, and how many bytes they take: all eight, or seven
// where the last begins a delta; 0 where a delta of three bytes or more is
// among them. A common gram's list is mostly deltas of one and two bytes,
// mixed, so the bytes are summed at once: a byte that ends a delta begun in
// the byte before counts 128 times.
inline int SumShortDeltas(uint64_t x, int64_t& sum) {
  static_assert(std::endian::native == std::endian::little, "the first byte is the lowest");
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  const uint64_t more = x & kHigh;  // the bytes a delta goes on from
  auto byte_sum = [](uint64_t y) {
    const uint64_t pairs = (y & 0x00FF00FF00FF00FFull) + ((y >> 8) & 0x00FF00FF00FF00FFull);
    return static_cast<int64_t>((pairs * 0x0001000100010001ull) >> 48);
  };
  if (more == 0) {  // eight one-byte deltas, the commonest
    sum = byte_sum(x);
    return 8;
  }
  if ((more & (more << 8)) != 0) return 0;
  int used = 8;
  if (more >> 63) {  // its second byte lies beyond
    x &= 0x00FFFFFFFFFFFFFFull;  // (its flag in `more` shifts out below)
    used = 7;
  }
  const uint64_t low = x & ~kHigh;
  const uint64_t upper = ((more >> 7) << 8) * 0xFF;  // the second bytes of two-byte deltas
  sum = byte_sum(low & ~upper) + (byte_sum(low & upper) << 7);
  return used;
}

// Keeps of `set` (ascending) the numbers the list holds, reading the list
// only as far as the set goes. Most numbers of a list are below the next one
// wanted: seven or eight bytes of deltas of one or two bytes are passed over
// at once, by their sum.
inline void IntersectPostings(std::string_view bytes, std::vector<uint32_t>& set) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
  const size_t m = set.size();
  size_t keep = 0, j = 0;
  int64_t n = -1;  // the first delta is the number plus one
  int64_t want = m ? set[0] : 0;
  // Where the numbers wanted are about as many as the list holds, the next
  // one is seldom eight bytes away, and trying to pass over costs more than
  // reading on.
  const bool pass_over = bytes.size() >= 16 * m;
  while (j < m && p != end) {
    while (pass_over && end - p >= 8) {
      uint64_t x;
      std::memcpy(&x, p, 8);
      int64_t sum;
      const int used = SumShortDeltas(x, sum);
      if (used == 0 || n + sum >= want) break;
      n += sum;
      p += used;
    }
    if (p == end) break;  // passed over to the very end
    n += ReadDelta(p, end);
    while (j < m && want < n) want = ++j < m ? set[j] : 0;
    if (j < m && want == n) {
      set[keep++] = static_cast<uint32_t>(want);
      want = ++j < m ? set[j] : 0;
    }
  }
  set.resize(keep);
}

}  // namespace catalog
