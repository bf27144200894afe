/*
 * Cuts a list into pieces of whole lines and reads each piece without reference to the others, so
 * threads can share the work. Splitting only finds line ends in the raw bytes; decoding comes
 * later, line by line, and copies only where the bytes can't serve as they are. The views handed
 * out point into the list or the caller's scratch string.
 */
#include "vardix/engine/line_pieces.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/cp932.h"
#include "common/list_vocabulary.h"
#include "common/text.h"

namespace vardix {

std::vector<std::string_view> SplitAtLines(std::string_view data, size_t target) {
  std::vector<std::string_view> pieces;
  // A target of 0 would start the search below one byte before the piece.
  target = std::max<size_t>(target, 1);
  size_t begin = 0;
  while (begin < data.size()) {
    size_t end = data.size();
    // With target 2, "ab\r\ncd\r\n" is searched from index 1, finds the CR at 2 and takes the LF
    // too: two pieces of four bytes.
    if (data.size() - begin > target) {
      // CR is never a trail byte, so the first CR from here ends a line.
      const void* cr = std::memchr(data.data() + begin + target - 1, '\r', data.size() - begin - target + 1);
      if (cr) {
        end = static_cast<size_t>(static_cast<const char*>(cr) - data.data()) + 1;
        if (end < data.size() && data[end] == '\n') ++end;
      }
    }
    pieces.push_back(data.substr(begin, end - begin));
    begin = end;
  }
  return pieces;
}

size_t PieceSizeFor(size_t bytes, unsigned threads) {
  constexpr size_t kSmallest = 64 << 10;
  constexpr size_t kLargest = 256 << 10;  // decoded, a piece still fits the core's own cache
  // 16 MiB on 8 threads gives 128 KiB; 64 MiB would give 512 KiB and is held to 256 KiB.
  return std::clamp<size_t>(bytes / (16 * static_cast<size_t>(std::max(threads, 1u))), kSmallest, kLargest);
}

std::string_view DecodedLine(std::string_view bytes, rp::TextEncoding encoding, std::string& room) {
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    // Leaves `i` at the start of this word; the byte loop then finds the exact first non-ASCII
    // byte.
    if (word & 0x8080808080808080ull) break;
  }
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  if (i == bytes.size()) return bytes;
  if (encoding == rp::TextEncoding::Utf8 && rp::IsValidUtf8(bytes.substr(i))) return bytes;
  room.assign(bytes.data(), i);
  rp::AppendDecoded(encoding, room, bytes.substr(i));
  return room;
}

size_t CountEntryLines(std::string_view piece) {
  size_t count = 0;
  rp::LineReader lines(piece);
  while (lines.Next()) count += rp::list::IsEntryLine(lines.Bytes());
  return count;
}

bool EntryLines::Next(std::string& room) {
  while (lines_.Next()) {
    const std::string_view bytes = lines_.Bytes();
    if (!rp::list::IsEntryLine(bytes)) continue;
    // `decoded_` and `cut_` may point into `room`, so they hold only until it is next written.
    decoded_ = DecodedLine(bytes, encoding_, room);
    cut_ = CutEntryName(decoded_);
    return true;
  }
  return false;
}

void DecodePiece(std::string_view piece, rp::TextEncoding encoding, std::string& text) {
  text.clear();
  rp::LineReader lines(piece);
  while (lines.Next()) {
    rp::AppendDecoded(encoding, text, lines.Bytes());
    text.append("\r\n");
  }
}

}  // namespace vardix
