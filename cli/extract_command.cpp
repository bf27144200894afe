// pelorin-cli extract: the keyword extraction of Ostrum, without its window and without its settings file.
#include <cstdio>

#include "cli/commands.h"
#include "common/text.h"
#include "ostrum/engine/keyword_extraction.h"

namespace cli {

const char* const kExtractHelp =
    "  extract LIST KEYWORD OUTPUT\n"
    "      Ostrum's extraction: writes to OUTPUT the lines of LIST that hold\n"
    "      KEYWORD (exactly, letter case included), each under the header of its\n"
    "      folder. OUTPUT may be LIST itself. MyData2.ini is not touched.\n"
    "      A LIST in UTF-8 (with a byte order mark, or converted by iconv) is\n"
    "      read as UTF-8, and OUTPUT is then UTF-8 too.\n";

int RunExtract(const Args& args) {
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: pelorin-cli extract LIST KEYWORD OUTPUT\n");
    return kUsage;
  }
  if (!rp::IsValidUtf8(args[1])) {
    std::fprintf(stderr, "pelorin-cli extract: KEYWORD is not UTF-8 text\n");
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
