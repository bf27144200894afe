#include "pelmak/engine/archive_ends.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace pelmak {
namespace {

uint32_t Le16(const unsigned char* p) { return p[0] | (p[1] << 8); }
uint32_t Le32(const unsigned char* p) { return Le16(p) | (Le16(p + 2) << 16); }
uint64_t Le64(const unsigned char* p) { return Le32(p) | (uint64_t{Le32(p + 4)} << 32); }

// A self-extracting RAR keeps its signature after the program, within this much.
constexpr off_t kMaxSfx = 1 << 20;

constexpr std::string_view kRar4Signature("Rar!\x1A\x07\x00", 7);
constexpr std::string_view kRar5Signature("Rar!\x1A\x07\x01\x00", 8);

// RAR 5's variable-length integer at `p` (at most `avail` bytes); its length
// in bytes, 0 when it does not end within them or within ten.
size_t Vint(const unsigned char* p, size_t avail, uint64_t& value) {
  value = 0;
  for (size_t i = 0; i < std::min<size_t>(avail, 10); ++i) {
    value |= uint64_t{p[i] & 0x7Fu} << (7 * i);
    if (!(p[i] & 0x80)) return i + 1;
  }
  return 0;
}

// Where the chain of blocks begins (after the signature), and which format.
bool FindRarStart(FileWindow& file, off_t& start, bool& rar5) {
  const off_t limit = std::min(file.size(), kMaxSfx);
  for (off_t at = 0; at < limit;) {
    const size_t length = static_cast<size_t>(std::min<off_t>(FileWindow::kBlock, file.size() - at));
    const unsigned char* p = file.At(at, length);
    if (!p || length < kRar4Signature.size()) return false;
    const std::string_view block(reinterpret_cast<const char*>(p), length);
    for (size_t i = block.find("Rar!"); i != std::string_view::npos; i = block.find("Rar!", i + 1)) {
      if (at + static_cast<off_t>(i) >= limit) return false;
      const std::string_view rest = block.substr(i);
      if (rest.size() < kRar5Signature.size() && at + static_cast<off_t>(block.size()) < file.size()) break;
      if (rest.substr(0, kRar5Signature.size()) == kRar5Signature) {
        start = at + static_cast<off_t>(i + kRar5Signature.size());
        rar5 = true;
        return true;
      }
      if (rest.substr(0, kRar4Signature.size()) == kRar4Signature) {
        start = at + static_cast<off_t>(i + kRar4Signature.size());
        rar5 = false;
        return true;
      }
    }
    // The next block overlaps this one by a signature's length.
    if (at + static_cast<off_t>(length) >= file.size()) return false;
    at += static_cast<off_t>(length - kRar5Signature.size());
  }
  return false;
}

bool Rar4IsWhole(FileWindow& file, off_t at) {
  bool volume = false;
  for (;;) {
    if (at == file.size()) return !volume;  // RAR 1.5 to 4 may end without an end block
    const unsigned char* h = file.At(at, 7);
    if (!h) return false;
    const unsigned type = h[2];
    const uint32_t flags = Le16(h + 3);
    const uint32_t size = Le16(h + 5);
    if (size < 7 || at + static_cast<off_t>(size) > file.size()) return false;
    uint64_t data = 0;
    if (type == 0x74 || type == 0x7A) {  // a file or a service block: packed size, high part when large
      if (size < 32 || !(h = file.At(at, 32))) return false;
      data = Le32(h + 7);
      if (flags & 0x0100) {
        if (size < 40 || !(h = file.At(at, 40))) return false;
        data |= uint64_t{Le32(h + 32)} << 32;
      }
      if (type == 0x74 && (flags & 0x0003)) return false;  // continued from or in another volume
    } else if (flags & 0x8000) {
      if (size < 11 || !(h = file.At(at, 11))) return false;
      data = Le32(h + 7);
    }
    if (type == 0x73) volume = (flags & 0x0001) != 0;
    if (type == 0x7B) return !volume && !(flags & 0x0001);
    if (data > static_cast<uint64_t>(file.size() - at - size)) return false;
    at += static_cast<off_t>(size + data);
  }
}

bool Rar5IsWhole(FileWindow& file, off_t at) {
  bool volume = false;
  for (;;) {
    if (at >= file.size()) return false;  // RAR 5 always ends in its end-of-archive header
    const size_t avail = static_cast<size_t>(std::min<off_t>(FileWindow::kBlock, file.size() - at));
    if (avail < 5) return false;
    const unsigned char* p = file.At(at, avail);
    if (!p) return false;
    uint64_t size = 0;
    const size_t size_length = Vint(p + 4, avail - 4, size);
    if (!size_length || size == 0) return false;
    const off_t body = at + 4 + static_cast<off_t>(size_length);
    if (size > static_cast<uint64_t>(file.size() - body)) return false;
    const size_t fields = static_cast<size_t>(std::min<uint64_t>(size, 64));
    const unsigned char* f = file.At(body, fields);
    if (!f) return false;
    size_t used = 0;
    auto next = [&](uint64_t& v) {
      const size_t n = Vint(f + used, fields - used, v);
      used += n;
      return n != 0;
    };
    uint64_t type = 0, flags = 0, extra = 0, data = 0;
    if (!next(type) || !next(flags)) return false;
    if ((flags & 0x0001) && !next(extra)) return false;
    if ((flags & 0x0002) && !next(data)) return false;
    switch (type) {
      case 1: {  // main archive header
        uint64_t archive_flags = 0;
        if (!next(archive_flags)) return false;
        volume = (archive_flags & 0x0001) != 0;
        break;
      }
      case 2:  // file header: its data continued from or in another volume
        if (flags & 0x0018) return false;
        break;
      case 4:  // the headers that follow are encrypted
        return false;
      case 5: {  // end of archive
        uint64_t end_flags = 0;
        if (!next(end_flags)) return false;
        return !volume && !(end_flags & 0x0001);
      }
      default:
        break;
    }
    const off_t after = body + static_cast<off_t>(size);
    if (data > static_cast<uint64_t>(file.size() - after)) return false;
    at = after + static_cast<off_t>(data);
  }
}

}  // namespace

const unsigned char* FileWindow::At(off_t offset, size_t length) {
  if (length > kBlock || offset < 0 || offset > size_ || length > static_cast<uint64_t>(size_ - offset)) return nullptr;
  if (offset >= start_ && offset + static_cast<off_t>(length) <= start_ + static_cast<off_t>(filled_))
    return block_ + (offset - start_);
  start_ = offset;
  filled_ = 0;
  const size_t want = static_cast<size_t>(std::min<off_t>(kBlock, size_ - offset));
  while (filled_ < want) {
    const ssize_t n = ::pread(fd_, block_ + filled_, want - filled_, offset + static_cast<off_t>(filled_));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    filled_ += static_cast<size_t>(n);
  }
  return filled_ >= length ? block_ : nullptr;
}

std::optional<ZipEnd> FindZipEnd(FileWindow& file) {
  const size_t tail = static_cast<size_t>(std::min<off_t>(FileWindow::kBlock, file.size()));
  if (tail < 22) return std::nullopt;
  const off_t tail_at = file.size() - static_cast<off_t>(tail);
  const unsigned char* h = file.At(tail_at, tail);
  if (!h) return std::nullopt;
  // The last record wins: a stored ZIP inside the archive has one of its own.
  size_t i = tail - 22;
  for (;; --i) {
    if (std::memcmp(h + i, "PK\x05\x06", 4) == 0) break;
    if (i == 0) return std::nullopt;
  }
  const unsigned char* p = h + i;
  ZipEnd end;
  end.record_at = tail_at + static_cast<off_t>(i);
  // One disk only, all of the central directory on it, and before this record.
  if (Le16(p + 4) != 0 || Le16(p + 6) != 0 || Le16(p + 8) != Le16(p + 10)) return std::nullopt;
  end.entries = Le16(p + 10);
  end.directory_size = Le32(p + 12);
  end.directory_offset = Le32(p + 16);
  if (end.directory_offset + end.directory_size > static_cast<uint64_t>(end.record_at)) return std::nullopt;
  // A ZIP64 locator right before it points at the record with the full figures.
  if (i >= 20 && std::memcmp(p - 20, "PK\x06\x07", 4) == 0 && Le32(p - 16) == 0 && Le32(p - 4) == 1) {
    const uint64_t record = Le64(p - 12);
    const unsigned char* z = record < static_cast<uint64_t>(file.size()) ? file.At(static_cast<off_t>(record), 56)
                                                                          : nullptr;
    if (z && std::memcmp(z, "PK\x06\x06", 4) == 0 && Le32(z + 16) == 0 && Le32(z + 20) == 0 &&
        Le64(z + 24) == Le64(z + 32)) {
      end.entries = Le64(z + 32);
      end.directory_size = Le64(z + 40);
      end.directory_offset = Le64(z + 48);
      end.zip64 = true;
    }
  }
  return end;
}

std::optional<uint64_t> ZipDirectoryRecords(FileWindow& file, const ZipEnd& end) {
  // Without ZIP64 the directory is taken to end right at the end record, which
  // finds it also behind data put in front of the archive; the first record
  // is looked for from there on.
  off_t at = end.zip64 ? static_cast<off_t>(end.directory_offset)
                       : end.record_at - static_cast<off_t>(end.directory_size);
  for (bool found = false; !found;) {
    const size_t length = static_cast<size_t>(std::min<off_t>(FileWindow::kBlock, end.record_at + 4 - at));
    const unsigned char* p = length >= 4 ? file.At(at, length) : nullptr;
    if (!p) return std::nullopt;
    size_t i = 0;
    for (; i + 4 <= length; ++i) {
      if (p[i] != 'P' || p[i + 1] != 'K') continue;
      if ((p[i + 2] == 1 && p[i + 3] == 2) || (p[i + 2] == 5 && p[i + 3] == 6) || (p[i + 2] == 6 && p[i + 3] == 6)) {
        found = true;
        break;
      }
    }
    at += static_cast<off_t>(i);  // not found: the last three bytes are looked at again
  }
  uint64_t records = 0;
  for (;;) {
    const unsigned char* p = file.At(at, 4);
    if (!p) return std::nullopt;
    if (p[0] != 'P' || p[1] != 'K') return std::nullopt;
    if ((p[2] == 5 && p[3] == 6) || (p[2] == 6 && p[3] == 6)) return records;
    if (p[2] != 1 || p[3] != 2 || !(p = file.At(at, 46))) return std::nullopt;
    const off_t length = 46 + static_cast<off_t>(Le16(p + 28)) + Le16(p + 30) + Le16(p + 32);
    if (length > file.size() - at) return std::nullopt;
    at += length;
    ++records;
  }
}

bool RarIsWhole(FileWindow& file) {
  off_t start = 0;
  bool rar5 = false;
  if (!FindRarStart(file, start, rar5)) return false;
  return rar5 ? Rar5IsWhole(file, start) : Rar4IsWhole(file, start);
}

}  // namespace pelmak
