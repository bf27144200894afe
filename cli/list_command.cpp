// pelorin-cli list (being built).
#include <cstdio>

#include "cli/commands.h"

namespace cli {

const char* const kListHelp = "  list: not available in this build yet.\n";

int RunList(const Args&) {
  std::fprintf(stderr, "pelorin-cli: list is not available in this build yet\n");
  return kUsage;
}

}  // namespace cli
