/*
 * Folds names and search words to one form and cuts that form into the integer keys of the search
 * index. FoldForSearch first tries the byte-wise path for ASCII and plain Japanese, and sends
 * other text through ICU: to UTF-16, NFKC with case folding, katakana to hiragana, and back to
 * UTF-8. Both paths must give the same bytes for the same text, or a word would miss names that
 * hold it. CodePoints then feeds NameGrams and WordGrams, which must pack their keys alike.
 */
#include "catalog/fold.h"

#include <algorithm>

#include "common/icu_library.h"

namespace catalog {
namespace {

const UNormalizer2* NfkcCasefold(const rp::IcuLibrary& icu) {
  // Looked up once, on the first call; a failure is kept too, and later calls then get null again.
  static const UNormalizer2* n = [&icu] {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* p = icu.nfkc_casefold_instance(&status);
    return U_SUCCESS(status) ? p : nullptr;
  }();
  return n;
}

// Katakana letters U+30A1..U+30F6 and the iteration marks U+30FD..U+30FE sit
// 0x60 above their hiragana.
char16_t KatakanaToHiragana(char16_t c) {
  if ((c >= 0x30A1 && c <= 0x30F6) || c == 0x30FD || c == 0x30FE) return static_cast<char16_t>(c - 0x60);
  return c;
}

// A code point is below 2^21, so three fit in 63 bits and a key is never negative. With a first
// code point other than 0, a single stays below 2^21, a bigram below 2^42 and a trigram at or
// above it, so keys of different lengths cannot meet.
constexpr Gram Bigram(char32_t a, char32_t b) { return (Gram{a} << 21) | b; }
constexpr Gram Trigram(char32_t a, char32_t b, char32_t c) { return (Gram{a} << 42) | (Gram{b} << 21) | c; }

}  // namespace

bool AppendPlainJapanese(std::string_view text, bool hiragana, std::string& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  // `out` may hold earlier text; a failure cuts back to here and removes only what this call
  // appended.
  const size_t start = out.size();
  while (p != end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
      ++p;
      continue;
    }
    // The length is tested before p[1] and p[2] are read. Sequences of two or four bytes are
    // refused here as well.
    if ((c & 0xF0) != 0xE0 || end - p < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) {
      out.resize(start);
      return false;
    }
    // E3 83 86 gives 0x3000 | 0xC0 | 0x06 = U+30C6 (テ); with `hiragana` it becomes U+3066 and goes
    // out as E3 81 A6.
    char32_t cp = (static_cast<char32_t>(c & 0x0F) << 12) | (static_cast<char32_t>(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    // Hiragana and katakana letters (not their combining or spacing sound
    // marks, nor the iteration marks), the middle dot and the long vowel
    // mark, the ideographs.
    const bool katakana = cp >= 0x30A1 && cp <= 0x30F6;
    // Overlong forms and surrogates pass the byte test above but decode to values outside these
    // ranges, so they are refused here.
    if (!((cp >= 0x3041 && cp <= 0x3096) || katakana || cp == 0x30FB || cp == 0x30FC ||
          (cp >= 0x4E00 && cp <= 0x9FFF))) {
      out.resize(start);
      return false;
    }
    if (katakana && hiragana) cp -= 0x60;
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    p += 3;
  }
  return true;
}

bool FoldPlainJapanese(std::string_view text, bool hiragana, std::string& out) {
  // Folding into a string of its own leaves `out` untouched on failure.
  std::string folded;
  folded.reserve(text.size());
  if (!AppendPlainJapanese(text, hiragana, folded)) return false;
  out = std::move(folded);
  return true;
}

std::string FoldForSearch(std::string_view utf8) {
  // Names are mostly ASCII: folding is then lower case, and nothing else.
  // Most others are plain Japanese, which ICU would leave as it is.
  std::string out;
  if (FoldPlainJapanese(utf8, true, out)) return out;
  const rp::IcuLibrary* icu = rp::LoadIcuLibrary();
  // UTF-16 as ICU takes it, invalid bytes as U+FFFD; it never takes more
  // units than the UTF-8 takes bytes.
  std::u16string s(utf8.size() + 1, u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  icu->from_utf8(s.data(), static_cast<int32_t>(s.size()), &length, utf8.data(), static_cast<int32_t>(utf8.size()),
                 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return std::string(utf8);
  s.resize(static_cast<size_t>(length));
  // Without a normalizer the text is still mapped to hiragana below, but keeps its case and width.
  if (const UNormalizer2* n = NfkcCasefold(*icu)) {
    std::u16string folded(s.size() * 2 + 8, u'\0');
    status = U_ZERO_ERROR;
    int32_t m = icu->normalize(n, s.data(), length, folded.data(), static_cast<int32_t>(folded.size()), &status);
    // NFKC can lengthen text many times over. On overflow `m` is the length needed, so the second
    // call fits exactly; the missing terminator is then only a warning, which U_SUCCESS accepts.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      folded.resize(static_cast<size_t>(m));
      // ICU calls return at once when handed a failed status, so it is cleared before the retry.
      status = U_ZERO_ERROR;
      m = icu->normalize(n, s.data(), length, folded.data(), m, &status);
    }
    if (U_SUCCESS(status)) {
      folded.resize(static_cast<size_t>(m));
      s.swap(folded);
    }
  }
  // Must follow NFKC, which first turns half-width ﾃ into テ; only then does the range test catch
  // it.
  for (char16_t& c : s) c = KatakanaToHiragana(c);
  // One UTF-16 unit becomes at most three bytes, and a surrogate pair four, so this has room for
  // any result.
  out.assign(s.size() * 3 + 1, '\0');
  status = U_ZERO_ERROR;
  icu->to_utf8(out.data(), static_cast<int32_t>(out.size()), &length, s.data(), static_cast<int32_t>(s.size()), 0xFFFD,
               nullptr, &status);
  if (U_FAILURE(status)) return std::string(utf8);
  out.resize(static_cast<size_t>(length));
  return out;
}

std::vector<char32_t> CodePoints(std::string_view s) {
  std::vector<char32_t> out;
  CodePoints(s, out);
  return out;
}

void CodePoints(std::string_view s, std::vector<char32_t>& out) {
  out.clear();
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    size_t n;
    if (c < 0x80) { cp = c; n = 1; }
    else if (c < 0xE0) { cp = c & 0x1F; n = 2; }
    else if (c < 0xF0) { cp = c & 0x0F; n = 3; }
    else { cp = c & 0x07; n = 4; }
    // The bound on i + k keeps a sequence cut short by the end of the text from reading past it.
    for (size_t k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += n;
  }
}

void NameGramsUnsorted(const std::vector<char32_t>& cps, std::vector<Gram>& out) {
  out.clear();
  // Written as i + 2 < size because size - 2 would wrap round for names shorter than two.
  for (size_t i = 0; i + 2 < cps.size(); ++i) out.push_back(Trigram(cps[i], cps[i + 1], cps[i + 2]));
  // "a写b" gives its trigram, then a写, 写 and 写b; "abc" gives its trigram alone.
  for (size_t i = 0; i < cps.size(); ++i) {
    if (cps[i] >= 0x80) out.push_back(cps[i]);
    if (i + 1 < cps.size() && (cps[i] >= 0x80 || cps[i + 1] >= 0x80)) out.push_back(Bigram(cps[i], cps[i + 1]));
  }
}

void NameGrams(const std::vector<char32_t>& cps, std::vector<Gram>& out) {
  NameGramsUnsorted(cps, out);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

// For longer words the lists can name more than the matches: "abcd" asks for abc and bcd, which
// "abc bcd" holds too.
std::vector<Gram> WordGrams(const std::vector<char32_t>& w) {
  std::vector<Gram> out;
  if (w.size() >= 3) {
    for (size_t i = 0; i + 2 < w.size(); ++i) out.push_back(Trigram(w[i], w[i + 1], w[i + 2]));
  } else if (w.size() == 2 && (w[0] >= 0x80 || w[1] >= 0x80)) {
    // The pair alone is enough: NameGrams lists it for each name that holds it, and its list is no
    // longer than that of either character.
    out.push_back(Bigram(w[0], w[1]));
  } else if (w.size() == 1 && w[0] >= 0x80) {
    out.push_back(w[0]);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace catalog
