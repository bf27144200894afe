#include "vardix/engine/list_selection.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "common/cp932.h"
#include "common/list_vocabulary.h"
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
constexpr size_t kOutputPiece = 1 << 20;  // bytes of output handed to the sink at a time
// What the search takes for each name it looks for, about, and the room it
// may take at once: as much as the second list, or this much for a short one.
// More names are searched in turns, each turn through the whole second list.
constexpr size_t kSearchBytesPerName = 160;
constexpr size_t kSearchRoom = size_t{256} << 20;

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
};

// The output's own texts, in the first list's encoding, as its lines are copied.
std::string InOutput(std::string_view utf8, const ListEncodings& encodings) {
  return encodings.first == rp::TextEncoding::Utf8 ? std::string(utf8) : rp::EncodeCp932(utf8);
}

std::string OutputHead(Mode mode, const ListEncodings& encodings) {
  const std::string rule(40, '/');
  std::string head = encodings.first_bom ? std::string(rp::kUtf8Bom) : std::string();
  head += rule + "\r\n";
  head += InOutput(mode == Mode::BothLists ? "テキスト1,2両方にあるファイル名を抽出" : "テキスト1にのみあるファイル",
                   encodings);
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
           const OutputSink& sink, const Pieces& pieces, const ListEncodings& encodings)
      : mode_(mode), first_(first), second_(second), control_(control), sink_(sink), encodings_(encodings) {
    threads_ = pieces.threads ? pieces.threads : control.threads ? control.threads : rp::UsableCores();
    first_pieces_ = SplitAtLines(first, pieces.first ? pieces.first : PieceSizeFor(first.size(), threads_));
    second_pieces_ = SplitAtLines(second, pieces.second ? pieces.second : PieceSizeFor(second.size(), threads_));
    names_per_turn_ = pieces.names;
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
      const size_t sample_bytes =
          std::min(kSampleBytes, second_.size() / 32) / std::max<size_t>(1, second_pieces_.size());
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
    result.failure = Output();
    if (!result.failure && control_.Cancelled()) return Cancelled();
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
        const size_t star = line.find(rp::list::kMarkerStar) + 1;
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
    size_t total = 0;
    for (FirstPiece& piece : pieces_) {
      piece.first_asked = total;
      total += piece.asked_sizes.size();
    }
    const size_t turn = names_per_turn_ ? names_per_turn_ : std::max(kSearchRoom, second_.size()) / kSearchBytesPerName;
    const size_t turns = std::max<size_t>(1, (total + turn - 1) / turn);
    std::vector<uint8_t> found(total);
    size_t piece_at = 0, name_at = 0;  // where the next turn's names begin
    std::vector<std::string_view> asked;
    for (size_t t = 0; t < turns; ++t) {
      const size_t end = std::min(total, (t + 1) * turn);
      asked.clear();
      for (; piece_at < pieces_.size() && pieces_[piece_at].first_asked + name_at < end; name_at = 0, ++piece_at) {
        const FirstPiece& piece = pieces_[piece_at];
        size_t at = 0;
        for (size_t n = 0; n < name_at; ++n) at += piece.asked_sizes[n];
        for (; name_at < piece.asked_sizes.size() && piece.first_asked + name_at < end; ++name_at) {
          asked.emplace_back(piece.asked.data() + at, piece.asked_sizes[name_at]);
          at += piece.asked_sizes[name_at];
        }
        if (name_at < piece.asked_sizes.size()) break;  // the piece goes on in the next turn
      }
      NameSearch search(asked, sample_.get(), threads_);
      if (search.Searching()) {
        std::vector<std::string> texts(threads_);
        if (!Phase(second_pieces_.size(), 500 + 450 * t / turns, 500 + 450 * (t + 1) / turns,
                   [&](size_t p, unsigned w) {
                     DecodePiece(second_pieces_[p], encodings_.second, texts[w]);
                     search.Scan(texts[w]);
                   }))
          return false;
      }
      const size_t begin = end - asked.size();
      for (size_t i = 0; i < asked.size(); ++i) found[begin + i] = search.Found(i);
    }
    sample_.reset();
    // Found or not, per entry.
    return Phase(pieces_.size(), 950, 970, [&](size_t p, unsigned) {
      FirstPiece& piece = pieces_[p];
      size_t next = piece.first_asked;
      for (uint8_t& state : piece.state)
        if (state == kAsked) state = found[next++] ? kFound : kNotFound;
      std::string().swap(piece.asked);
      std::vector<uint32_t>().swap(piece.asked_sizes);
    });
  }

  // The kept lines in order, a piece of output at a time: the output is as
  // big as the first list at most, and need not be held beside it.
  rp::Failure Output() {
    std::string out = OutputHead(mode_, encodings_);
    out.reserve(kOutputPiece + (64 << 10));
    const bool keep_found = mode_ == Mode::BothLists;
    for (size_t p = 0; p < pieces_.size(); ++p) {
      const FirstPiece& piece = pieces_[p];
      const char* from = first_pieces_[p].data();
      for (size_t e = 0; e < piece.entries.size(); ++e) {
        if ((piece.state[e] == kFound) != keep_found) continue;
        out.append(from + piece.entries[e].at, piece.entries[e].size).append(kCrLf);
        if (out.size() >= kOutputPiece) {
          if (rp::Failure f = sink_(out)) return f;
          out.clear();
        }
      }
      control_.Report(970 + 30 * (p + 1) / pieces_.size(), 1000);
      if (control_.Cancelled()) return {};
    }
    out += OutputFoot(encodings_);
    return sink_(out);
  }

  const Mode mode_;
  const std::string_view first_;
  std::string& second_;
  const rp::RunControl& control_;
  const OutputSink& sink_;
  const ListEncodings encodings_;
  unsigned threads_ = 1;
  size_t names_per_turn_ = 0;
  std::vector<std::string_view> first_pieces_, second_pieces_;
  std::vector<FirstPiece> pieces_;
  std::vector<std::string> rooms_, others_;  // scratch space per thread
  std::unique_ptr<WindowCounts> sample_;
};

}  // namespace

Selection SelectLines(Mode mode, std::string_view first, std::string& second, const rp::RunControl& control,
                      const OutputSink& sink, const Pieces& pieces, const ListEncodings& encodings) {
  return Selector(mode, first, second, control, sink, pieces, encodings).Go();
}

}  // namespace vardix
