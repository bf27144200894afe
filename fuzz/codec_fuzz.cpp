// Fuzz target: the line reader and the code page 932 codec on any bytes.
#include <cstdint>
#include <string>

#include "common/cp932.h"
#include "common/line_reader.h"
#include "common/text.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // The lines and their breaks give back the data, byte for byte.
  std::string joined;
  rp::LineReader lines(bytes);
  size_t count = 0;
  while (lines.Next()) {
    ++count;
    FUZZ_CHECK(lines.LineNumber() == count, "line numbers count from 1");
    const std::string_view line = lines.Bytes();
    FUZZ_CHECK(line.find('\r') == std::string_view::npos, "a line holds no CR");
    FUZZ_CHECK(line.data() == bytes.data() + joined.size(), "a line is a view into the data where it stands");
    joined.append(line);
    const size_t after = joined.size();
    if (after < bytes.size()) {
      FUZZ_CHECK(bytes[after] == '\r', "only CR ends a line");
      joined.push_back('\r');
      if (after + 1 < bytes.size() && bytes[after + 1] == '\n') joined.push_back('\n');
    }
    FUZZ_CHECK(rp::IsValidUtf8(lines.Text()), "a decoded line is valid UTF-8");
    FUZZ_CHECK(lines.Text() == rp::DecodeCp932(line), "a line decodes as its bytes do");
  }
  FUZZ_CHECK(joined == bytes, "lines and breaks give back the data");

  // Decoding gives valid UTF-8; once through the code page, text stays put.
  const std::string decoded = rp::DecodeCp932(bytes);
  FUZZ_CHECK(rp::IsValidUtf8(decoded), "decoded text is valid UTF-8");
  const std::string once = rp::EncodeCp932(decoded);
  FUZZ_CHECK(rp::EncodeCp932(rp::DecodeCp932(once)) == once, "encoding what was decoded is stable");

  // The bytes taken as UTF-8: every character or invalid byte becomes at
  // least one byte, and nothing but a line break of the input makes one.
  const std::string encoded = rp::EncodeCp932(bytes);
  const std::string valid = rp::ToValidUtf8(bytes);
  FUZZ_CHECK(rp::IsValidUtf8(valid), "ToValidUtf8 gives valid UTF-8");
  FUZZ_CHECK(encoded.size() >= rp::CountCodePoints(valid), "one byte at least for each character");
  size_t breaks_in = 0, breaks_out = 0;
  for (char c : bytes) breaks_in += c == '\r' || c == '\n';
  for (char c : encoded) breaks_out += c == '\r' || c == '\n';
  FUZZ_CHECK(breaks_in == breaks_out, "encoding makes no line breaks of its own");
  return 0;
}
