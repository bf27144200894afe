#include "ostrum/engine/keyword_extraction.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "common/atomic_file.h"
#include "common/cp932.h"
#include "common/list_vocabulary.h"
#include "common/text.h"
#include "common/text_encoding.h"

namespace ostrum {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr size_t kReadSize = size_t{4} << 20;      // bytes read at a time
constexpr size_t kDecodeWindow = size_t{1} << 20;  // of a long line, decoded at a time

// A character typed in its JIS form (〜 for ～) is looked for as the code page
// writes it, which is how it decodes from a list; anything else stays as typed.
std::string AsDecodedFromTheCodePage(const std::string& keyword) {
  std::string out;
  for (size_t i = 0; i < keyword.size();) {
    size_t len = 1;
    while (i + len < keyword.size() && (static_cast<unsigned char>(keyword[i + len]) & 0xC0) == 0x80) ++len;
    const std::string_view ch(keyword.data() + i, len);
    const std::string encoded = rp::EncodeCp932(ch);
    if (encoded == "?" && ch != "?")
      out.append(ch);
    else
      rp::AppendDecodedCp932(out, encoded);
    i += len;
  }
  return out;
}

// Whether the keyword occurs in a line's decoded text. A long line is decoded
// a window at a time, so that it is never held twice.
class KeywordSearch {
 public:
  KeywordSearch(rp::TextEncoding encoding, std::string wanted) : encoding_(encoding), wanted_(std::move(wanted)) {}

  bool In(std::string_view line) {
    text_.clear();
    for (size_t at = 0; at < line.size();) {
      const std::string_view piece = line.substr(at, kDecodeWindow);
      size_t used = piece.size();
      if (at + piece.size() == line.size()) {
        rp::AppendDecoded(encoding_, text_, piece);
      } else if (encoding_ == rp::TextEncoding::Cp932) {
        used = rp::AppendDecodedCp932Piece(text_, piece);
      } else {
        used = rp::CompleteUtf8Prefix(piece);
        rp::AppendValidUtf8(text_, piece.substr(0, used));
      }
      at += used;
      if (text_.find(wanted_) != std::string::npos) return true;
      // An occurrence may reach over into the next window.
      text_.erase(0, text_.size() - std::min(text_.size(), wanted_.size()));
    }
    return false;
  }

 private:
  const rp::TextEncoding encoding_;
  const std::string wanted_;
  std::string text_;
};

// Room for the bytes read, grown with realloc: a huge line then grows in
// place instead of being copied at each doubling.
class ReadRoom {
 public:
  ~ReadRoom() { std::free(data_); }
  char* data() const { return data_; }
  size_t size() const { return size_; }
  void Grow(size_t size) {
    void* grown = std::realloc(data_, size);
    if (!grown) throw std::bad_alloc();
    data_ = static_cast<char*>(grown);
    size_ = size;
  }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
};

class Extraction {
 public:
  Extraction(const std::string& source_path, const std::string& keyword, const std::string& output_path,
             const rp::RunControl& control)
      : source_path_(source_path), keyword_(rp::ToValidUtf8(keyword)), output_path_(output_path), control_(control) {}

  // A failure, or none with `cancelled` said.
  rp::Failure Go(bool& cancelled) {
    if (rp::Failure f = source_.Open(source_path_)) return f;
    room_.Grow(kReadSize);
    rp::EncodingSniffer sniffer;
    if (rp::Failure f = Sniff(sniffer)) return f;
    if (control_.Cancelled()) return Cancelled(cancelled);
    const rp::TextEncoding encoding = sniffer.Encoding();
    // UTF-8 text is searched as typed; its output stays UTF-8, as its lines are copied.
    KeywordSearch search(encoding, encoding == rp::TextEncoding::Utf8 ? keyword_ : AsDecodedFromTheCodePage(keyword_));
    // The output may be the source itself: its new bytes replace it only once
    // the source has been read to the end. One that cannot be opened fails
    // only then, since the source's own failure comes first.
    rp::Failure output_failure = output_.Open(output_path_);
    if (!output_failure && sniffer.BomSize()) Write(rp::kUtf8Bom);
    if (rp::Failure f = Scan(search, sniffer.BomSize(), cancelled)) return f;
    if (cancelled) return {};
    if (output_failure) return output_failure;
    Write(kCrLf);
    return output_.Commit();
  }

 private:
  rp::Failure Cancelled(bool& cancelled) {
    output_.Abandon();
    cancelled = true;
    return {};
  }

  // A first pass until the encoding is known; text in code page 932 shows it
  // within its first characters beyond ASCII.
  rp::Failure Sniff(rp::EncodingSniffer& sniffer) {
    size_t got = 0;
    do {
      if (rp::Failure f = source_.Read(room_.data(), room_.size(), got)) return f;
      sniffer.Feed({room_.data(), got});
      if (control_.Cancelled()) return {};
    } while (got > 0 && !sniffer.Settled());
    return source_.Rewind();
  }

  void Write(std::string_view bytes) {
    // A failed write is kept by the file and returned by Commit.
    if (output_.method() != rp::AtomicFile::Method::None) output_.Write(bytes);
  }

  // The lines of the source one by one: a line ends at CR LF or a lone CR; a
  // lone LF is part of it.
  rp::Failure Scan(KeywordSearch& search, size_t skip, bool& cancelled) {
    size_t begin = 0, filled = 0;  // the unread part of the room
    uint64_t read = 0;
    bool skip_lf = false;  // a CR ended the last read: an LF first in the next belongs to it
    for (;;) {
      if (filled == room_.size()) {
        // One line fills the room: it grows.
        if (begin == 0) room_.Grow(room_.size() * 2);
      }
      if (begin > 0) {
        std::memmove(room_.data(), room_.data() + begin, filled - begin);
        filled -= begin;
        begin = 0;
      }
      size_t got = 0;
      if (rp::Failure f = source_.Read(room_.data() + filled, room_.size() - filled, got)) return f;
      if (skip_lf && got > 0 && room_.data()[filled] == '\n') {
        std::memmove(room_.data() + filled, room_.data() + filled + 1, got - 1);
        --got;
        ++read;
      }
      skip_lf = false;
      read += got;
      filled += got;
      control_.Report(source_.size() ? 1000 * std::min(read, source_.size()) / source_.size() : 1000, 1000);
      if (control_.Cancelled()) return Cancelled(cancelled);
      if (skip > 0) {
        const size_t bom = std::min(skip, filled);
        begin += bom;
        skip -= bom;
      }
      const bool at_end = got == 0;
      for (;;) {
        const char* from = room_.data() + begin;
        const void* cr = std::memchr(from, '\r', filled - begin);
        if (!cr) break;
        const size_t len = static_cast<size_t>(static_cast<const char*>(cr) - from);
        Line({from, len}, search);
        begin += len + 1;
        if (begin == filled) {
          skip_lf = true;
        } else if (room_.data()[begin] == '\n') {
          ++begin;
        }
      }
      if (at_end) {
        if (begin < filled) Line({room_.data() + begin, filled - begin}, search);
        return {};
      }
    }
  }

  void Line(std::string_view bytes, KeywordSearch& search) {
    // "/" is never a byte of a two-byte character, so the bytes decide.
    if (phase_ == 0 && rp::list::IsSeparatorLine(bytes)) {
      // A header still pending belonged to a block without a match.
      pending_.clear();
      if (written_) pending_.append(kCrLf);
      pending_.append(bytes).append(kCrLf);
      phase_ = 1;
    } else if (phase_ != 0) {
      pending_.append(bytes).append(kCrLf);
      phase_ = phase_ == 1 ? 2 : 0;
    } else if (!bytes.empty() && search.In(bytes)) {
      // An empty keyword is found in every line but the empty ones.
      Write(pending_);
      Write(bytes);
      Write(kCrLf);
      pending_.clear();
      written_ = true;
    }
  }

  const std::string& source_path_;
  const std::string keyword_;
  const std::string& output_path_;
  const rp::RunControl& control_;
  rp::FileReader source_;
  rp::AtomicFile output_;
  ReadRoom room_;
  int phase_ = 0;
  std::string pending_;
  bool written_ = false;
};

}  // namespace

std::string WarningFor(const rp::Failure& failure) {
  switch (failure.kind) {
    case rp::FailureKind::None:
      return {};
    case rp::FailureKind::FileNotFound:
      return "テキストが指定されていません";
    case rp::FailureKind::AccessError:
      return "抽出元LISTが指定されていません";
    case rp::FailureKind::PathNotFound:
      return "出力ファイル名が指定されていません";
    case rp::FailureKind::Other:
      break;
  }
  std::string text = failure.description;
  text.append("\n").append(failure.path);
  return text;
}

ExtractResult ExtractKeywordLines(const std::string& source_path, const std::string& keyword,
                                  const std::string& output_path, const rp::RunControl& control) {
  return rp::GuardRun(source_path, [&] {
    ExtractResult result;
    bool cancelled = false;
    result.failure = Extraction(source_path, keyword, output_path, control).Go(cancelled);
    if (result.failure) {
      result.status = rp::RunStatus::Failed;
      result.warning = WarningFor(result.failure);
    } else if (cancelled) {
      result.status = rp::RunStatus::Cancelled;
    } else {
      result.output_path = output_path;
    }
    return result;
  }, WarningFor);
}

}  // namespace ostrum
