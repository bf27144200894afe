// pelorin-cli compare (being built).
#include <cstdio>

#include "cli/commands.h"

namespace cli {

const char* const kCompareHelp = "  compare: not available in this build yet.\n";

int RunCompare(const Args&) {
  std::fprintf(stderr, "pelorin-cli: compare is not available in this build yet\n");
  return kUsage;
}

}  // namespace cli
