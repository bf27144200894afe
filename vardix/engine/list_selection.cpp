#include "vardix/engine/list_selection.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "common/cp932.h"
#include "common/parallel_tasks.h"
#include "vardix/engine/entry_name.h"
#include "vardix/engine/known_names.h"
#include "vardix/engine/line_pieces.h"
#include "vardix/engine/name_search.h"

namespace vardix {
namespace {
constexpr std::string_view kCrLf = "\r\n";
constexpr size_t kSampleFrom = 1 << 20;   // bytes of the second list that make a sample worth taking
constexpr size_t kSampleBytes = 4 << 20;  // of the second list, about, or a 32nd of a shorter one

// What became of the name of an entry line of the first list.
enum : uint8_t { kNotFound = 0, kFound = 1, kAsked = 2 };

// The entry lines of one piece of the first list, and the names that are
// neither empty nor among the second list's own, which are searched.
struct FirstPiece {
  struct Line {
    uint32_t at;    // from the piece's start
    uint32_t size;  // without the break
  };
  bool done = false;
  size_t lines = 0;
  size_t bad_line = 0;  // from the piece's first line, from 1
  std::vector<Line> entries;
  std::vector<uint8_t> state;  // per entry
  std::string asked;           // the searched names, one after another
  std::vector<uint32_t> asked_sizes;
  size_t first_asked = 0;  // among the searched names of all pieces
  size_t kept_bytes = 0;
  size_t output_at = 0;
};

// The output's own texts, in the first list's encoding, as its lines are copied.
std::string InOutput(std::string_view utf8, const ListEncodings& encodings) {
  return encodings.first == rp::TextEncoding::Utf8 ? std::string(utf8) : rp::EncodeCp932(utf8);
}

std::string OutputHead(Mode mode, const ListEncodings& encodings) {
  const std::string rule(40, '/');
  std::string head = encodings.first_bom ? std::string(rp::kUtf8Bom) : std::string();
  head += rule + "\r\n";
  head += InOutput(mode == Mode::BothLists ? "テキスト1,2両方にあるファイル名を抽出" : "テキスト1にのみあるファイル", encodings);
  head += "\r\n" + rule + "\r\n\r\n";
  return head;
}

std::string OutputFoot(const ListEncodings& encodings) {
  const std::string stars = InOutput("★☆★☆★☆★☆★☆★☆★☆★☆★☆★☆", encodings);
  return "\r\n\r\n" + stars + "\r\n" + InOutput("このリストはVardixによって作成されました", encodings) + "\r\n" +
         stars + "\r\n";
}

class Selector {
 public:
  Selector(Mode mode, std::string_view first, std::string& second, const rp::RunControl& control,
           const Pieces& pieces, const ListEncodings& encodings)
      : mode_(mode), first_(first), second_(second), control_(control), encodings_(encodings) {
    threads_ = pieces.threads ? pieces.threads : control.threads ? control.threads : rp::UsableCores();
    first_pieces_ = SplitAtLines(first, pieces.first ? pieces.first : PieceSizeFor(first.size(), threads_));
    second_pieces_ = SplitAtLines(second, pieces.second ? pieces.second : PieceSizeFor(second.size(), threads_));
    rooms_.resize(threads_);
    others_.resize(threads_);
  }

  Selection Go() {
    Selection result;
    pieces_.resize(first_pieces_.size());
    {
      // The names of the second list's own entry lines need no search; the
      // set of them is dropped before the search needs its room.
      std::vector<size_t> entry_lines(second_pieces_.size());
      if (!Phase(second_pieces_.size(), 0, 50,
                 [&](size_t p, unsigned) { entry_lines[p] = CountEntryLines(second_pieces_[p]); }))
        return Cancelled();
      size_t bound = 0;
      for (size_t n : entry_lines) bound += n;
      KnownNames known(second_, encodings_.second, bound);
      // A sample of a long second-list text, taken meanwhile, guides the search.
      if (second_.size() >= kSampleFrom) sample_ = std::make_unique<WindowCounts>();
      const size_t sample_bytes = std::min(kSampleBytes, second_.size() / 32) / std::max<size_t>(1, second_pieces_.size());
      if (!Phase(second_pieces_.size(), 50, 300, [&](size_t p, unsigned w) {
            known.Add(second_pieces_[p], rooms_[w], others_[w]);
            if (sample_) {
              // The first lines of each piece: a sample spread over the whole list, in little room.
              DecodePiece(SplitAtLines(second_pieces_[p], sample_bytes).front(), encodings_.second, others_[w]);
              sample_->Count(others_[w]);
            }
          }))
        return Cancelled();
      const bool done = Phase(first_pieces_.size(), 300, 500, [&](size_t p, unsigned w) { ReadFirst(p, w, known); });
      // A line that cannot be cut fails the run, if every line before it was read.
      size_t line = 0;
      for (const FirstPiece& piece : pieces_) {
        if (!piece.done) break;
        if (piece.bad_line) {
          result.bad_line = line + piece.bad_line;
          return result;
        }
        line += piece.lines;
      }
      if (!done) return Cancelled();
    }
    if (!Search()) return Cancelled();
    std::string().swap(second_);
    std::vector<std::string>().swap(rooms_);
    std::vector<std::string>().swap(others_);
    if (!Output(result.output)) return Cancelled();
    return result;
  }

 private:
  static Selection Cancelled() {
    Selection s;
    s.cancelled = true;
    return s;
  }

  // Runs `task` on every piece; the calling thread reports progress from
  // `from` to `to` thousandths meanwhile. False when cancelled.
  template <typename Task>
  bool Phase(size_t pieces, uint64_t from, uint64_t to, const Task& task) {
    std::atomic<size_t> done{0};
    bool cancelled = false;
    rp::RunTasks(
        pieces, threads_,
        [&](size_t p, unsigned worker) {
          task(p, worker);
          done.fetch_add(1, std::memory_order_relaxed);
        },
        [&] {
          control_.Report(from + (to - from) * done.load(std::memory_order_relaxed) / pieces, 1000);
          cancelled = control_.Cancelled();
          return !cancelled;
        });
    return !cancelled && !control_.Cancelled();
  }

  // Cuts the names of the entry lines of a piece of the first list and asks
  // the known set about them, a few lines ahead so that the set's fetches overlap.
  void ReadFirst(size_t p, unsigned worker, const KnownNames& known) {
    const std::string_view bytes = first_pieces_[p];
    if (bytes.size() > UINT32_MAX) throw std::length_error("line too long");
    FirstPiece& piece = pieces_[p];
    const size_t entry_lines = CountEntryLines(bytes);
    piece.entries.reserve(entry_lines);
    piece.state.reserve(entry_lines);
    std::string& room = rooms_[worker];
    std::string& other = others_[worker];
    constexpr size_t kAhead = 16;
    struct Pending {
      size_t entry;
      uint64_t hash;
      size_t at;  // in `names`
      size_t size;
      std::string_view tail;  // see KnownNames::Contains
    } pending[kAhead];
    size_t count = 0;
    std::string names;
    auto flush = [&] {
      for (size_t k = 0; k < count; ++k) known.FetchLine(pending[k].hash);
      for (size_t k = 0; k < count; ++k) {
        const std::string_view name(names.data() + pending[k].at, pending[k].size);
        if (known.Contains(name, pending[k].hash, pending[k].tail, other)) {
          piece.state[pending[k].entry] = kFound;
        } else {
          piece.state[pending[k].entry] = kAsked;
          piece.asked.append(name);
          piece.asked_sizes.push_back(static_cast<uint32_t>(name.size()));
        }
      }
      count = 0;
      names.clear();
    };
    const bool second_has_text = !second_.empty();
    // Raw bytes say the same as decoded ones only between lists of one encoding.
    const bool by_tail = encodings_.first == encodings_.second;
    EntryLines lines(bytes, encodings_.first);
    while (lines.Next(room)) {
      const std::string_view line = lines.Bytes();
      const EntryName& cut = lines.Cut();
      if (cut.status == CutStatus::NoMarker) continue;
      if (cut.status == CutStatus::NegativeLength) {
        piece.bad_line = lines.LineNumber();
        break;
      }
      const size_t entry = piece.entries.size();
      piece.entries.push_back({static_cast<uint32_t>(line.data() - bytes.data()), static_cast<uint32_t>(line.size())});
      if (cut.name.empty()) {
        piece.state.push_back(second_has_text ? kFound : kNotFound);
        continue;
      }
      piece.state.push_back(kNotFound);
      const uint64_t hash = KnownNames::Hash(cut.name);
      known.Prefetch(hash);
      std::string_view tail;
      if (by_tail && NameFollowsFromTail(lines.Decoded())) {
        const size_t star = line.find('*') + 1;
        tail = line.substr(star);
      }
      pending[count++] = {entry, hash, names.size(), cut.name.size(), tail};
      names.append(cut.name);
      if (count == kAhead) flush();
    }
    flush();
    piece.lines = lines.LineNumber();
    piece.done = true;
  }

  // Searches the names no line of the second list holds, through its text
  // piece by piece: each piece decoded on its own, none kept.
  bool Search() {
    std::vector<std::string_view> asked;
    size_t total = 0;
    for (FirstPiece& piece : pieces_) {
      piece.first_asked = total;
      total += piece.asked_sizes.size();
    }
    asked.reserve(total);
    for (const FirstPiece& piece : pieces_) {
      size_t at = 0;
      for (uint32_t size : piece.asked_sizes) {
        asked.emplace_back(piece.asked.data() + at, size);
        at += size;
      }
    }
    NameSearch search(asked, sample_.get(), threads_);
    sample_.reset();
    if (search.Searching()) {
      std::vector<std::string> texts(threads_);
      if (!Phase(second_pieces_.size(), 500, 950, [&](size_t p, unsigned w) {
            DecodePiece(second_pieces_[p], encodings_.second, texts[w]);
            search.Scan(texts[w]);
          }))
        return false;
    }
    // Kept or not, per entry, and so the room each piece takes in the output.
    const bool keep_found = mode_ == Mode::BothLists;
    return Phase(pieces_.size(), 950, 970, [&](size_t p, unsigned) {
      FirstPiece& piece = pieces_[p];
      size_t next = piece.first_asked;
      for (size_t e = 0; e < piece.entries.size(); ++e) {
        uint8_t& state = piece.state[e];
        if (state == kAsked) state = search.Found(next++) ? kFound : kNotFound;
        if ((state == kFound) == keep_found) piece.kept_bytes += piece.entries[e].size + kCrLf.size();
      }
      std::string().swap(piece.asked);
      std::vector<uint32_t>().swap(piece.asked_sizes);
    });
  }

  // Built in parallel, each piece's kept lines at their place.
  bool Output(OutputText& out) {
    const std::string head = OutputHead(mode_, encodings_);
    const std::string foot = OutputFoot(encodings_);
    size_t size = head.size();
    for (FirstPiece& piece : pieces_) {
      piece.output_at = size;
      size += piece.kept_bytes;
    }
    size += foot.size();
    out.bytes = PageBuffer(size);
    char* data = out.bytes.data();
    std::memcpy(data, head.data(), head.size());
    std::memcpy(data + size - foot.size(), foot.data(), foot.size());
    const bool keep_found = mode_ == Mode::BothLists;
    return Phase(pieces_.size(), 970, 1000, [&](size_t p, unsigned) {
      const FirstPiece& piece = pieces_[p];
      const char* from = first_pieces_[p].data();
      char* to = data + piece.output_at;
      for (size_t e = 0; e < piece.entries.size(); ++e) {
        if ((piece.state[e] == kFound) != keep_found) continue;
        std::memcpy(to, from + piece.entries[e].at, piece.entries[e].size);
        to += piece.entries[e].size;
        std::memcpy(to, kCrLf.data(), kCrLf.size());
        to += kCrLf.size();
      }
    });
  }

  const Mode mode_;
  const std::string_view first_;
  std::string& second_;
  const rp::RunControl& control_;
  const ListEncodings encodings_;
  unsigned threads_ = 1;
  std::vector<std::string_view> first_pieces_, second_pieces_;
  std::vector<FirstPiece> pieces_;
  std::vector<std::string> rooms_, others_;  // scratch space per thread
  std::unique_ptr<WindowCounts> sample_;
};

}  // namespace

Selection SelectLines(Mode mode, std::string_view first, std::string& second, const rp::RunControl& control,
                      const Pieces& pieces, const ListEncodings& encodings) {
  return Selector(mode, first, second, control, pieces, encodings).Go();
}

}  // namespace vardix
