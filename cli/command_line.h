// The shape every pelorin-cli command shares: its options declared once in a table that both parses
// the arguments and writes the help, its exit codes, and how a usage error is told.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/messages.h"

namespace cli {

using Args = std::vector<std::string>;

// Exit codes.
constexpr int kSuccess = 0;
constexpr int kFailed = 1;      // the run failed; nothing was written
constexpr int kUsage = 2;       // the arguments were wrong; nothing was run
constexpr int kIncomplete = 3;  // written, but incomplete (list --skip-unreadable skipped a folder)
constexpr int kInterrupted = 130;  // Ctrl+C: cancelled, nothing written (128 + SIGINT, as the shell reports)

// One option as help shows it.
struct OptionHelp {
  const char* name;    // the long name without "--"
  char letter;         // the short name, 0 for none
  const char* value;   // the value's placeholder ("FILE"); nullptr for an option that takes none
  const char* help;    // one line, marked for translation
};

// One option of a command whose parsed arguments are a `Record`. `apply`
// puts it in the record and returns "" or the usage error's text.
template <typename Record>
struct Option {
  OptionHelp doc;
  std::string (*apply)(Record& record, const std::string& value);
};

// A command as main() and the help know it; adding a command is one of
// these and a line in AllCommands().
struct Command {
  const char* name;
  const char* synopsis;     // what follows the name on the usage line
  const char* summary;      // one line for the general help, marked for translation
  const char* description;  // the command's help above its options, marked for translation
  std::vector<OptionHelp> (*options)();
  int (*run)(const Args& args);
};

const std::vector<const Command*>& AllCommands();
const Command* FindCommand(const std::string& name);

// Where operands may stand: among the options (list's folders), or only after
// them, so that a later argument starting with "-" is data (a keyword "-h").
enum class Operands { Anywhere, AfterOptions };

// Parses `args` against `options`; "--help"/"-h" are every command's own.
// Long options take "--name value" or "--name=value", short ones "-o value"
// or "-ovalue", short options without a value may be joined ("-qx"); "--"
// ends the options. Returns "" or the usage error.
struct ParsedArguments {
  bool help = false;
  std::vector<std::string> operands;
};
std::string ParseArguments(const Args& args, const std::vector<OptionHelp>& options, Operands where,
                           const std::function<std::string(size_t option, const std::string& value)>& apply,
                           ParsedArguments& parsed);

template <typename Record, size_t N>
std::vector<OptionHelp> HelpOf(const Option<Record> (&table)[N]) {
  std::vector<OptionHelp> docs;
  for (const Option<Record>& o : table) docs.push_back(o.doc);
  return docs;
}

template <typename Record, size_t N>
std::string ParseArguments(const Args& args, const Option<Record> (&table)[N], Operands where, Record& record,
                           ParsedArguments& parsed) {
  return ParseArguments(
      args, HelpOf(table), where, [&](size_t i, const std::string& value) { return table[i].apply(record, value); },
      parsed);
}

// For a command with no options of its own: its operands, or the exit status
// when the command is done already (its help shown, a usage error told).
std::optional<int> ParseOperands(const Command& command, const Args& args, std::vector<std::string>& operands);

// "pelorin-cli COMMAND: MESSAGE" and the hint to the command's help on stderr; returns kUsage.
int UsageError(const Command& command, const std::string& message);
// The same without a command: the hint names the general help.
int UsageError(const std::string& message);

// Every command's --help, as its help shows it.
const OptionHelp& HelpOption();
// The options' lines of a help: spelling, then the translated text.
void PrintOptions(const std::vector<OptionHelp>& options, std::FILE* out);

// The command's own help, on `out`.
void PrintCommandHelp(const Command& command, std::FILE* out);
// Every command's usage line and summary.
void PrintGeneralHelp(std::FILE* out);
void PrintVersion(std::FILE* out);

}  // namespace cli
