// The code page 932 codec against the converters a developer would otherwise
// call: ICU's ucnv and glibc's iconv, on list-file-like text.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <string>
#include <vector>

#include "common/cp932.h"
#include "common/list_vocabulary.h"
#include "common/text.h"

namespace {

// About 4 MB of entry lines, a third of the names Japanese.
const std::string& Utf8List() {
  static const std::string text = [] {
    const char* names[] = {"readme.txt", "写真_2008年夏.jpg", "IMG_0042.JPG", "議事録（第３回）.docx",
                           "backup-2024-01-01.tar.gz", "ﾃｷｽﾄﾌｧｲﾙ.csv"};
    std::string t;
    // The size is tested before each append, so the text ends with a whole line and passes
    // 4,194,304 bytes by less than one line.
    for (int i = 0; t.size() < (4u << 20); ++i)
      t += rp::list::kEntryLead + std::string("     1.50KB  2008/07/20 18:30:00  ") +
           std::string(rp::list::kNameMarker) + names[i % 6] + std::to_string(i) + "\r\n";
    return t;
  }();
  return text;
}

const std::string& Cp932List() {
  static const std::string bytes = rp::EncodeCp932(Utf8List());
  return bytes;
}

void BM_DecodeCp932(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(rp::DecodeCp932(Cp932List()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Cp932List().size()));
}

void BM_DecodeIcu(benchmark::State& state) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter* conv = ucnv_open("windows-31j", &err);
  const std::string& in = Cp932List();
  // A code page 932 byte gives at most one UTF-16 unit, so this holds the whole list plus a
  // closing zero.
  std::vector<UChar> u(in.size() + 1);
  // Kanji grow from two bytes to three, exactly the 3/2 allowed. Half-width katakana grow from one
  // to three and fit only because the ASCII around them does not grow at all.
  std::string out(in.size() * 3 / 2 + 16, '\0');
  for (auto _ : state) {
    // ICU calls return at once when err already holds a failure, so without this reset one failed
    // round would leave the later ones timing nothing.
    err = U_ZERO_ERROR;
    int32_t n = ucnv_toUChars(conv, u.data(), int32_t(u.size()), in.data(), int32_t(in.size()), &err);
    int32_t m = 0;
    u_strToUTF8(out.data(), int32_t(out.size()), &m, u.data(), n, &err);
    benchmark::DoNotOptimize(m);
  }
  ucnv_close(conv);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void BM_DecodeIconv(benchmark::State& state) {
  iconv_t cd = iconv_open("UTF-8", "CP932");
  const std::string& in = Cp932List();
  std::string out(in.size() * 3 / 2 + 16, '\0');
  for (auto _ : state) {
    // iconv moves both pointers and counts both sizes down, so all four start afresh each round.
    // The cast only suits its non-const parameter.
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char* dst = out.data();
    size_t dst_left = out.size();
    // Null buffers put the descriptor back in its initial shift state, so no round inherits
    // anything from the one before.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    iconv(cd, &src, &src_left, &dst, &dst_left);
    benchmark::DoNotOptimize(dst_left);
  }
  iconv_close(cd);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void BM_EncodeCp932(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(rp::EncodeCp932(Utf8List()));
  // Rates count input bytes, UTF-8 here but code page 932 in the decoders: a kanji counts three
  // here and two there, so compare encoders only with encoders.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Utf8List().size()));
}

void BM_EncodeIcu(benchmark::State& state) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter* conv = ucnv_open("windows-31j", &err);
  const std::string& in = Utf8List();
  std::vector<UChar> u(in.size() + 1);
  // No character of the list takes more bytes in code page 932 than in UTF-8, so the input's size
  // is room enough.
  std::string out(in.size() + 16, '\0');
  for (auto _ : state) {
    err = U_ZERO_ERROR;
    int32_t n = 0;
    u_strFromUTF8(u.data(), int32_t(u.size()), &n, in.data(), int32_t(in.size()), &err);
    int32_t m = ucnv_fromUChars(conv, out.data(), int32_t(out.size()), u.data(), n, &err);
    benchmark::DoNotOptimize(m);
  }
  ucnv_close(conv);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

// Sorting keys of a listing: ASCII names take the fast path, others ICU.
void BM_FoldCase(benchmark::State& state) {
  // Argument 0 gives ASCII names, anything else Japanese ones.
  const bool japanese = state.range(0) != 0;
  std::vector<std::string> names;
  // Built ahead of the timed loop, so only the folding is measured.
  for (int i = 0; i < 10000; ++i)
    names.push_back((japanese ? "議事録（第３回）" : "IMG_Holiday_") + std::to_string(i) + ".JPG");
  for (auto _ : state)
    for (const std::string& n : names) benchmark::DoNotOptimize(rp::FoldCase(n));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(names.size()));
}

}  // namespace

BENCHMARK(BM_DecodeCp932)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeIcu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeIconv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeCp932)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeIcu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FoldCase)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
