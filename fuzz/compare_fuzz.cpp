// Fuzz target: the comparison of two lists, against the plain reading of its
// rule (every entry line's name looked for in the whole decoded second list).
#include <cstdint>
#include <string>
#include <vector>

#include "common/cp932.h"
#include "common/line_reader.h"
#include "common/list_vocabulary.h"
#include "common/text_encoding.h"
#include "fuzz/fuzz_input.h"
#include "vardix/engine/compare_run.h"
#include "vardix/engine/entry_name.h"

namespace {

// What one run must give for a pair of lists. Once `fails` is set, `failing_line` is the part that
// counts: lines already gathered in `both` and `only` are not looked at, as a failed run must
// leave the output file alone.
struct Expected {
  bool fails = false;
  size_t failing_line = 0;
  std::vector<std::string> both;  // the kept lines' bytes, each run
  std::vector<std::string> only;
  bool utf8 = false;  // the first list's encoding, and so the output's
  bool bom = false;
};

// Each list is read in its own encoding, its byte order mark taken off.
Expected Oracle(std::string_view first, std::string_view second) {
  const rp::SniffedText first_text = rp::SniffEncoding(first), second_text = rp::SniffEncoding(second);
  first.remove_prefix(first_text.bom);
  second.remove_prefix(second_text.bom);
  std::string text;
  rp::LineReader second_lines(second);
  while (second_lines.Next()) {
    rp::AppendDecoded(second_text.encoding, text, second_lines.Bytes());
    // Each line gets CR LF whatever break it had, so a name cannot match across two lines unless
    // it holds that pair itself.
    text += "\r\n";
  }
  Expected e;
  e.utf8 = first_text.encoding == rp::TextEncoding::Utf8;
  e.bom = first_text.bom > 0;
  rp::LineReader lines(first);
  while (lines.Next()) {
    if (!rp::list::IsEntryLine(lines.Bytes())) continue;
    std::string decoded;
    rp::AppendDecoded(first_text.encoding, decoded, lines.Bytes());
    const vardix::EntryName cut = vardix::CutEntryName(decoded);
    // A line without a marker joins neither group, so it is expected in the output of neither
    // mode.
    if (cut.status == vardix::CutStatus::NoMarker) continue;
    // The first negative length ends the reading: no entry after it can change the reported line.
    if (cut.status == vardix::CutStatus::NegativeLength) {
      e.fails = true;
      e.failing_line = lines.LineNumber();
      return e;
    }
    // An empty name is found in any text but the empty one.
    const bool found = cut.name.empty() ? !text.empty() : text.find(cut.name) != std::string::npos;
    (found ? e.both : e.only).emplace_back(lines.Bytes());
  }
  return e;
}

// Builds the whole output file, byte for byte. The fixed titles go through `text` into the first
// list's encoding; the kept lines are that list's own bytes already and must not be encoded again.
std::string Output(vardix::Mode mode, const std::vector<std::string>& kept, const Expected& e) {
  auto text = [&](std::string_view s) { return e.utf8 ? std::string(s) : rp::EncodeCp932(s); };
  std::string out = (e.bom ? std::string(rp::kUtf8Bom) : std::string()) + std::string(40, '/') + "\r\n";
  out +=
      text(mode == vardix::Mode::BothLists ? "テキスト1,2両方にあるファイル名を抽出" : "テキスト1にのみあるファイル");
  out += "\r\n" + std::string(40, '/') + "\r\n\r\n";
  for (const std::string& k : kept) out += k + "\r\n";
  const std::string stars = text("★☆★☆★☆★☆★☆★☆★☆★☆★☆★☆");
  out += "\r\n\r\n" + stars + "\r\n" + text("このリストはVardixによって作成されました") + "\r\n" + stars + "\r\n";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rp::fuzz::FuzzInput in(data, size);
  // Two bytes, the high one first, give the first list's size: 00 03 and then "abcdef" make the
  // lists "abc" and "def". A size past the input's end leaves the second list empty.
  const size_t first_size = in.Number(0xFFFF);
  const std::string first(in.Bytes(first_size));
  const std::string second(in.Rest());
  const Expected expected = Oracle(first, second);

  for (vardix::Mode mode : {vardix::Mode::BothLists, vardix::Mode::FirstListOnly}) {
    vardix::CompareInput input;
    input.first_list = rp::fuzz::ScratchFile("list1.txt", first);
    input.second_list = rp::fuzz::ScratchFile("list2.txt", second);
    // An empty name gives the folder's path with its closing slash, so folder and file name can
    // simply be joined below.
    input.output_folder = rp::fuzz::ScratchPath("");
    input.output_file_name = "kavlolist.txt";
    input.mode = mode;
    const std::string output = input.output_folder + input.output_file_name;
    // Known contents from before the run tell a run that left the file alone from one that emptied
    // or rewrote it.
    rp::fuzz::ScratchFile(input.output_file_name, "old");
    const vardix::CompareResult r = vardix::CompareLists(input);
    if (expected.fails) {
      FUZZ_CHECK(!r.ok() && r.line_number == expected.failing_line, r.warning);
      FUZZ_CHECK(rp::fuzz::ReadFile(output) == "old", "a failed run writes nothing");
      continue;
    }
    FUZZ_CHECK(r.ok(), r.warning);
    const std::string want =
        Output(mode, mode == vardix::Mode::BothLists ? expected.both : expected.only, expected);
    const std::string got = rp::fuzz::ReadFile(output);
    FUZZ_CHECK(got == want, "the kept lines are those the rule keeps; written:\n" + got + "\nexpected:\n" + want);
  }
  return 0;
}
