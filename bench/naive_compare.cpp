// The comparison's search done the naive way, each name through the whole
// second-list text, over every STEP-th name of the first list; prints the time
// and the time extrapolated to all names.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/file_failure.h"
#include "common/line_reader.h"
#include "common/list_vocabulary.h"
#include "vardix/engine/entry_name.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s LIST1 LIST2 STEP\n", argv[0]);
    return 2;
  }
  const size_t step = std::stoul(argv[3]);
  std::string first, second;
  if (rp::ReadWholeFile(argv[1], first) || rp::ReadWholeFile(argv[2], second)) {
    std::perror("read");
    return 1;
  }
  std::string text;
  rp::LineReader second_lines(second);
  while (second_lines.Next()) text += second_lines.Text() + "\r\n";

  std::vector<std::string> names;
  rp::LineReader lines(first);
  while (lines.Next()) {
    if (!rp::list::IsEntryLine(lines.Bytes())) continue;
    const vardix::EntryName cut = vardix::CutEntryName(lines.Text());
    if (cut.status == vardix::CutStatus::Name) names.emplace_back(cut.name);
  }

  const auto start = std::chrono::steady_clock::now();
  size_t sampled = 0, found = 0;
  for (size_t i = 0; i < names.size(); i += step, ++sampled)
    if (names[i].empty() ? !text.empty() : text.find(names[i]) != std::string::npos) ++found;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("naive search: %zu of %zu names in %.3f s (%zu found); all names: %.1f s\n", sampled, names.size(),
              seconds, found, sampled ? seconds * static_cast<double>(names.size()) / sampled : 0.0);
  return 0;
}
