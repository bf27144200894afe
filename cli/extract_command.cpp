// pelorin-cli extract: the keyword extraction of Ostrum, without its window and without its settings file.
#include <cstdio>

#include "cli/commands.h"
#include "ostrum/engine/keyword_extraction.h"

namespace cli {

const char* const kExtractHelp =
    "  extract LIST KEYWORD OUTPUT\n"
    "      Ostrum's extraction: writes to OUTPUT the lines of LIST that hold\n"
    "      KEYWORD (exactly, letter case included), each under the header of its\n"
    "      folder. OUTPUT may be LIST itself. MyData2.ini is not touched.\n";

int RunExtract(const Args& args) {
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: pelorin-cli extract LIST KEYWORD OUTPUT\n");
    return kUsage;
  }
  const ostrum::ExtractResult r = ostrum::ExtractKeywordLines(args[0], args[1], args[2]);
  if (r.ok()) return kSuccess;
  std::fprintf(stderr, "pelorin-cli extract: %s\n", r.warning.c_str());
  if (r.failure.kind != rp::FailureKind::Other)
    std::fprintf(stderr, "%s: %s\n", r.failure.path.c_str(), r.failure.description.c_str());
  return kFailed;
}

}  // namespace cli
