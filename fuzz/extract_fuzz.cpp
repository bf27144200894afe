// Fuzz target: the keyword extraction on any list and keyword. Its output is
// made of the source's own lines in their order, and extracting again from
// the output gives the output back.
#include <cstdint>
#include <string>
#include <vector>

#include "common/line_reader.h"
#include "common/text_encoding.h"
#include "fuzz/fuzz_input.h"
#include "ostrum/engine/keyword_extraction.h"

namespace {

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> out;
  rp::LineReader lines(text);
  while (lines.Next()) out.push_back(lines.Bytes());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rp::fuzz::FuzzInput in(data, size);
  // The keyword is UTF-8 as a window gives it; any bytes will do here.
  const std::string keyword(in.Until('\n'));
  const std::string source = rp::fuzz::ScratchFile("list.txt", in.Rest());
  const std::string output = rp::fuzz::ScratchPath("extract.txt");

  const ostrum::ExtractResult r = ostrum::ExtractKeywordLines(source, keyword, output);
  FUZZ_CHECK(r.ok(), r.warning);
  const std::string out = rp::fuzz::ReadFile(output);
  FUZZ_CHECK(out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0, "the output ends in CR LF");

  const std::string src = rp::fuzz::ReadFile(source);
  // A byte order mark stays in front of the output, before any line.
  const size_t bom = rp::SniffEncoding(src).bom;
  FUZZ_CHECK(out.compare(0, bom, src, 0, bom) == 0, "the output keeps the source's byte order mark");
  const std::vector<std::string_view> from = Lines(std::string_view(src).substr(bom));
  size_t at = 0;
  for (std::string_view line : Lines(std::string_view(out).substr(bom))) {
    if (line.empty()) continue;  // the breaks between blocks are the output's own
    while (at < from.size() && from[at] != line) ++at;
    FUZZ_CHECK(at < from.size(), "output line not in the source, in order: " + std::string(line));
    ++at;
  }

  // Kept lines of a UTF-8 source may be clean code page 932 by themselves, and
  // are then read as such: the output gives itself back where its encoding is the source's.
  if (rp::SniffEncoding(out).encoding != rp::SniffEncoding(src).encoding) return 0;
  const std::string again = rp::fuzz::ScratchPath("again.txt");
  const ostrum::ExtractResult r2 = ostrum::ExtractKeywordLines(output, keyword, again);
  FUZZ_CHECK(r2.ok(), r2.warning);
  FUZZ_CHECK(rp::fuzz::ReadFile(again) == out, "extracting from the output gives the output back");
  return 0;
}
