// pelorin-cli: the list, comparison and extraction runs without a window.
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/commands.h"
#include "common/process_setup.h"

namespace {

void PrintHelp(std::FILE* out) {
  std::fprintf(out,
               "usage: pelorin-cli COMMAND ARGS...\n"
               "\n"
               "%s\n%s\n%s\n%s\n"
               "Exit status: 0 on success, 1 when the run failed (the warning and the\n"
               "system's description are printed on stderr), 2 on a usage error.\n",
               cli::kListHelp, cli::kCompareHelp, cli::kExtractHelp, cli::kCatalogHelp);
}

}  // namespace

int main(int argc, char** argv) {
  rp::PrepareProcess();
  if (argc < 2) {
    PrintHelp(stderr);
    return cli::kUsage;
  }
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    PrintHelp(stdout);
    return cli::kSuccess;
  }
  cli::Args args(argv + 2, argv + argc);
  // Only right after the command: later arguments are data ("-h" may be a keyword).
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    PrintHelp(stdout);
    return cli::kSuccess;
  }
  if (command == "list") return cli::RunList(args);
  if (command == "compare") return cli::RunCompare(args);
  if (command == "extract") return cli::RunExtract(args);
  if (command == "catalog") return cli::RunCatalog(args);
  std::fprintf(stderr, "pelorin-cli: unknown command '%s'\n\n", command.c_str());
  PrintHelp(stderr);
  return cli::kUsage;
}
