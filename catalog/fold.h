// The folded form that search matches on, and the grams of the search index.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace catalog {

// Unicode NFKC with full case folding, then katakana as hiragana: ﾃｽﾄ, テスト
// and てすと all become てすと, ＡＢＣ becomes abc. Input is valid UTF-8.
std::string FoldForSearch(std::string_view utf8);

// Text of ASCII, kana and the common CJK ideographs (U+4E00..U+9FFF), as
// most Japanese names are: NFKC leaves it as it is, and case folding changes
// only its ASCII letters. Such text is folded here without ICU: its ASCII in
// lower case, with `hiragana` its katakana as hiragana, into `out`. False,
// and `out` left alone, for any other text or bytes that are not UTF-8.
bool FoldPlainJapanese(std::string_view text, bool hiragana, std::string& out);
// The same, appended to `out`, which takes as many bytes as `text` has.
bool AppendPlainJapanese(std::string_view text, bool hiragana, std::string& out);

// The code points of valid UTF-8 text.
std::vector<char32_t> CodePoints(std::string_view utf8);
void CodePoints(std::string_view utf8, std::vector<char32_t>& out);

// Index keys. Every three code points in a row (a trigram); and, where a
// code point is not ASCII, each one alone and each two in a row that hold
// one, so that a Japanese word of one or two characters is found by the index
// too. Keys are exact (no hashing), so a word of three code points matches
// exactly the names its trigram lists.
using Gram = int64_t;
void NameGrams(const std::vector<char32_t>& cps, std::vector<Gram>& out);
// The same keys unsorted, a key the name holds twice given twice.
void NameGramsUnsorted(const std::vector<char32_t>& cps, std::vector<Gram>& out);

// The keys whose lists together hold every name containing `word` (folded):
// its trigrams, or for a word of one or two code points its gram when it has
// one. Empty when the index cannot answer (an ASCII word of one or two).
std::vector<Gram> WordGrams(const std::vector<char32_t>& word);

}  // namespace catalog
