// UTF-8 validation, case folding and counting.
#include "text.h"

#include <memory>

#include "common/icu_library.h"

namespace rp {
namespace {

// Length of the well-formed UTF-8 sequence at p, or 0 when it is malformed.
size_t SequenceLength(const unsigned char* p, const unsigned char* end) {
  const unsigned b = p[0];
  if (b < 0x80) return 1;
  size_t len;
  unsigned lo = 0x80, hi = 0xBF;  // bounds of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    // Below 0xA0 the sequence would be an overlong form of a character that fits in two bytes.
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    // The same for four bytes: less than 0x90 here would be a character below U+10000, and more
    // than 0x8F after 0xF4 would lie past U+10FFFF.
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // Must come before p[1] is read, as the lead byte may be the last one.
  if (static_cast<size_t>(end - p) < len) return 0;
  if (p[1] < lo || p[1] > hi) return 0;
  for (size_t i = 2; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
  }
  return len;
}

struct CaseMapCloser {
  void operator()(UCaseMap* m) const {
    if (m) LoadIcuLibrary()->casemap_close(m);
  }
};

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    const size_t len = SequenceLength(p, end);
    if (len == 0) return false;
    p += len;
  }
  return true;
}

void AppendValidUtf8(std::string& out, std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    const auto* run = p;
    size_t len;
    while (p < end && (len = SequenceLength(p, end)) != 0) p += len;
    out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
    if (p == end) break;
    out.append("\xEF\xBF\xBD");
    // Only one byte is passed over, and the next is tried as a fresh start: the cut sequence E5 86
    // gives two U+FFFD, not one.
    ++p;
  }
}

size_t CompleteUtf8Prefix(std::string_view bytes) {
  // A sequence is at most four bytes: look back over at most three trail bytes.
  size_t lead = bytes.size();
  for (int back = 0; back < 4 && lead > 0; ++back) {
    const auto b = static_cast<unsigned char>(bytes[lead - 1]);
    if ((b & 0xC0) != 0x80) {
      // In "a\xE5\x86" the lead E5 needs three bytes and has two, so the result is 1. Only the
      // length is compared; malformed bytes may remain in the prefix.
      const size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      return bytes.size() - (lead - 1) < need ? lead - 1 : bytes.size();
    }
    --lead;
  }
  // Reached for empty input or when only trail bytes were met: there is no lead to wait for, so
  // everything is kept.
  return bytes.size();
}

std::string ToValidUtf8(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  AppendValidUtf8(out, bytes);
  return out;
}

std::string FoldCase(std::string_view utf8) {
  bool ascii = true;
  for (unsigned char c : utf8) {
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  }
  std::string out(utf8);
  // ASCII text is folded without loading ICU.
  if (ascii) {
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  const IcuLibrary* icu = LoadIcuLibrary();
  // Opened once in each thread and closed when the thread ends, so calls share no map across
  // threads.
  thread_local std::unique_ptr<UCaseMap, CaseMapCloser> map = [icu] {
    UErrorCode err = U_ZERO_ERROR;
    return std::unique_ptr<UCaseMap, CaseMapCloser>(icu->casemap_open("", U_FOLD_CASE_DEFAULT, &err));
  }();
  out.resize(utf8.size() * 3 + 4);
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = icu->casemap_utf8_fold_case(map.get(), out.data(), static_cast<int32_t>(out.size()), utf8.data(),
                                          static_cast<int32_t>(utf8.size()), &err);
  // ICU reports the length it needs even when the buffer is too small, so the second try has
  // exactly enough room. The missing space for a final NUL is only a warning, which U_FAILURE does
  // not count.
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(static_cast<size_t>(n));
    err = U_ZERO_ERROR;
    n = icu->casemap_utf8_fold_case(map.get(), out.data(), n, utf8.data(), static_cast<int32_t>(utf8.size()), &err);
  }
  // Without a folded form the text stands for itself, and a comparison becomes exact.
  if (U_FAILURE(err)) return std::string(utf8);
  out.resize(static_cast<size_t>(n));
  return out;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) { return a == b || FoldCase(a) == FoldCase(b); }

size_t CountCodePoints(std::string_view utf8) {
  size_t n = 0;
  for (unsigned char c : utf8) {
    // Trail bytes have the form 10xxxxxx, so what is counted is the first byte of each character.
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace rp
