// pelorin-cli extract (being built).
#include <cstdio>

#include "cli/commands.h"

namespace cli {

const char* const kExtractHelp = "  extract: not available in this build yet.\n";

int RunExtract(const Args&) {
  std::fprintf(stderr, "pelorin-cli: extract is not available in this build yet\n");
  return kUsage;
}

}  // namespace cli
