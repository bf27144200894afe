// pelorin-cli: the list, comparison and extraction runs without a window.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/messages.h"
#include "cli/run_output.h"
#include "cli/terminal.h"
#include "common/process_setup.h"

namespace {

int Run(int argc, char** argv) {
  if (argc < 2) return cli::UsageError(cli::Tr("a command is needed"));
  const std::string word = argv[1];
  if (word == "--help" || word == "-h") {
    cli::PrintGeneralHelp(stdout);
    return cli::kSuccess;
  }
  if (word == "--version" || word == "-V") {
    cli::PrintVersion(stdout);
    return cli::kSuccess;
  }
  if (word == "help") {
    if (argc < 3) {
      cli::PrintGeneralHelp(stdout);
      return cli::kSuccess;
    }
    const cli::Command* command = cli::FindCommand(argv[2]);
    if (!command) return cli::UsageError(cli::Format(cli::Tr("unknown command %s"), cli::Quote(argv[2]).c_str()));
    // The command's own --help, so that a command with subcommands shows
    // them ("help catalog"), and "help catalog search" that subcommand's.
    cli::Args args(argv + 3, argv + argc);
    args.push_back("--help");
    return command->run(args);
  }
  const cli::Command* command = cli::FindCommand(word);
  if (!command) {
    if (!word.empty() && word[0] == '-')
      return cli::UsageError(cli::Format(cli::Tr("unknown option %s"), cli::Sanitize(word).c_str()));
    return cli::UsageError(cli::Format(cli::Tr("unknown command %s"), cli::Quote(word).c_str()));
  }
  return command->run(cli::Args(argv + 2, argv + argc));
}

}  // namespace

int main(int argc, char** argv) {
  rp::PrepareProcess();
  cli::InitMessages();
  cli::CatchInterrupt();
  const int status = Run(argc, argv);
  // What was printed must have reached its reader: a full disk or a closed
  // pipe behind stdout fails the run, as it would fail a file.
  if (!cli::FlushStandardOutput() && status == cli::kSuccess) return cli::kFailed;
  return status;
}
