/*
 * Turns a command's arguments into calls on its option table, and writes help and usage errors
 * from the same tables. ParseArguments walks the arguments once, hands each option's index and
 * value to a callback and collects the operands; the first error ends the walk and comes back as
 * text. ParseOperands and UsageError turn that text into output and an exit status. The help
 * functions share PrintOptions and the exit status text, so the general help and each command's
 * help look alike.
 */
#include "cli/command_line.h"

#include <algorithm>

#include "cli/commands.h"

namespace cli {
namespace {

// Every command's own --help, shown last in its help.
const OptionHelp kHelpOption{"help", 'h', nullptr, N_("show this help and exit")};

// Only the whole name matches: "--out" does not stand for "--output". `index` is set only when an
// option is found.
const OptionHelp* FindLong(const std::vector<OptionHelp>& options, const std::string& name, size_t& index) {
  for (size_t i = 0; i < options.size(); ++i)
    if (name == options[i].name) return &options[(index = i)];
  return nullptr;
}

// An option without a short name has letter 0 and is passed over, so it can't match by accident.
const OptionHelp* FindShort(const std::vector<OptionHelp>& options, char letter, size_t& index) {
  for (size_t i = 0; i < options.size(); ++i)
    if (options[i].letter != 0 && options[i].letter == letter) return &options[(index = i)];
  return nullptr;
}

// "  -o, --output=OUTPUT" as the option's left column.
std::string Spelling(const OptionHelp& o) {
  // Six spaces take the place of "  -o, ", which keeps the long names in one column.
  std::string s = o.letter ? std::string("  -") + o.letter + ", " : std::string("      ");
  s += std::string("--") + o.name;
  if (o.value) s += std::string("=") + o.value;
  return s;
}

}  // namespace

void PrintOptions(const std::vector<OptionHelp>& options, std::FILE* out) {
  constexpr size_t kColumn = 28;  // where the texts start; a longer spelling has its text on the next line
  for (const OptionHelp& o : options) {
    const std::string left = Spelling(o);
    // At least two spaces must stay between spelling and text. "  -o, --output=OUTPUT" has 21
    // characters, 23 with the gap, so its text starts on the same line; from 27 characters on it
    // moves to the next.
    if (left.size() + 2 <= kColumn) {
      std::fprintf(out, "%-*s%s\n", static_cast<int>(kColumn), left.c_str(), Tr(o.help));
    } else {
      std::fprintf(out, "%s\n%*s%s\n", left.c_str(), static_cast<int>(kColumn), "", Tr(o.help));
    }
  }
}

const OptionHelp& HelpOption() { return kHelpOption; }

namespace {

// The codes are written out here by hand and must agree with the constants in cli/command_line.h.
void PrintExitStatus(std::FILE* out) {
  std::fputs(Tr("Exit status:\n"
                "  0    done\n"
                "  1    the run failed; nothing written\n"
                "  2    wrong arguments; nothing run\n"
                "  3    written, but incomplete (list --skip-unreadable left a folder out)\n"
                "  130  cancelled by Ctrl+C; nothing written\n"),
             out);
}

}  // namespace

// The order here is the order of the general help. The list is built on the first call.
const std::vector<const Command*>& AllCommands() {
  static const std::vector<const Command*> commands = {&kListCommand, &kCompareCommand, &kExtractCommand,
                                                             &kCatalogCommand};
  return commands;
}

const Command* FindCommand(const std::string& name) {
  for (const Command* c : AllCommands())
    if (name == c->name) return c;
  return nullptr;
}

// Options are applied in the order given, so those before a faulty one have already reached
// `apply` when the error is returned. Help is only noted in `parsed`, and parsing goes on: an
// unknown option after "--help" is still an error.
std::string ParseArguments(const Args& args, const std::vector<OptionHelp>& options, Operands where,
                           const std::function<std::string(size_t option, const std::string& value)>& apply,
                           ParsedArguments& parsed) {
  bool only_operands = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // "-" and the empty string are operands, not options.
    if (only_operands || arg.size() < 2 || arg[0] != '-') {
      parsed.operands.push_back(arg);
      // With AfterOptions the first operand ends the options: "a -q b" gives the three operands a,
      // -q and b.
      if (where == Operands::AfterOptions) only_operands = true;
      continue;
    }
    if (arg == "--") {
      only_operands = true;
      continue;
    }
    // The value of `option` spelt `spelling`: `inline_value`, else the next argument.
    auto Apply = [&](const OptionHelp& option, size_t index, const std::string& spelling,
                     const std::string* inline_value) -> std::string {
      if (!option.value) {
        if (inline_value) return Format(Tr("%s takes no value"), spelling.c_str());
        return apply(index, std::string());
      }
      std::string value;
      if (inline_value) {
        value = *inline_value;
      } else if (i + 1 < args.size()) {
        // Moves the outer loop past the value too, so it is not parsed again. It is taken even if
        // it starts with "-": "-qo -t" sets the output to "-t".
        value = args[++i];
      }
      // An empty value counts as a missing one, whether it comes from "--output=", from an empty
      // argument or from the end of the arguments.
      if (value.empty()) return Format(Tr("%s needs %s"), spelling.c_str(), option.value);
      return apply(index, value);
    };
    if (arg[1] == '-') {
      // The first "=" splits name and value, so "--output=a=b" gives "a=b". In "--output=FILE" it
      // is at 8, and 8 - 2 leaves the six letters of the name.
      const size_t eq = arg.find('=');
      const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      const std::string spelling = "--" + name;
      const std::string inline_value = eq == std::string::npos ? std::string() : arg.substr(eq + 1);
      // A null pointer means no "=" at all, which is not the same as an empty value after it:
      // "--quiet=" is refused, "--quiet" is not.
      const std::string* value = eq == std::string::npos ? nullptr : &inline_value;
      size_t index = 0;
      // A command that declares its own "help" keeps it; the built-in one steps in only when the
      // table has none. The short form below follows the same rule.
      if (name == kHelpOption.name && !FindLong(options, name, index)) {
        if (value) return Format(Tr("%s takes no value"), spelling.c_str());
        parsed.help = true;
        continue;
      }
      const OptionHelp* option = FindLong(options, name, index);
      if (!option) return Format(Tr("unknown option %s"), spelling.c_str());
      if (std::string error = Apply(*option, index, spelling, value); !error.empty()) return error;
      continue;
    }
    // Short options: "-q", "-qx", "-o FILE", "-oFILE", "-qoFILE".
    for (size_t j = 1; j < arg.size(); ++j) {
      const std::string spelling = std::string("-") + arg[j];
      size_t index = 0;
      const OptionHelp* option = FindShort(options, arg[j], index);
      if (!option && arg[j] == kHelpOption.letter) {
        parsed.help = true;
        continue;
      }
      if (!option) return Format(Tr("unknown option %s"), spelling.c_str());
      // The rest of the argument is the value, whatever its letters: in "-qtoFILE" q and t are
      // applied, then o gets "FILE".
      if (option->value && j + 1 < arg.size()) {
        const std::string rest = arg.substr(j + 1);
        if (std::string error = Apply(*option, index, spelling, &rest); !error.empty()) return error;
        break;
      }
      // Here the option takes no value or is the last letter, so a value can only come from the
      // next argument.
      if (std::string error = Apply(*option, index, spelling, nullptr); !error.empty()) return error;
      if (option->value) break;
    }
  }
  return {};
}

std::optional<int> ParseOperands(const Command& command, const Args& args, std::vector<std::string>& operands) {
  ParsedArguments parsed;
  // The null callback is never called, since with an empty table no option is found. The error is
  // looked at before help, so a wrong argument wins over "--help".
  if (std::string error = ParseArguments(args, {}, Operands::AfterOptions, nullptr, parsed); !error.empty())
    return UsageError(command, error);
  if (parsed.help) {
    PrintCommandHelp(command, stdout);
    return kSuccess;
  }
  // Reached only when the command should go on; in the other cases `operands` is left as it was.
  operands = std::move(parsed.operands);
  return std::nullopt;
}

int UsageError(const Command& command, const std::string& message) {
  std::fprintf(stderr, "pelorin-cli %s: %s\n", command.name, message.c_str());
  std::fprintf(stderr, Tr("Try 'pelorin-cli %s --help' for more information.\n"), command.name);
  return kUsage;
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "pelorin-cli: %s\n", message.c_str());
  std::fputs(Tr("Try 'pelorin-cli --help' for more information.\n"), stderr);
  return kUsage;
}

void PrintCommandHelp(const Command& command, std::FILE* out) {
  // A translation has to keep both %s, in this order, as the arguments are matched by position.
  std::fprintf(out, Tr("Usage: pelorin-cli %s %s\n"), command.name, command.synopsis);
  std::fprintf(out, "%s\n", Tr(command.description));
  std::vector<OptionHelp> options = command.options();
  options.push_back(kHelpOption);
  std::fputs(Tr("\nOptions:\n"), out);
  PrintOptions(options, out);
  std::fputs("\n", out);
  PrintExitStatus(out);
}

void PrintGeneralHelp(std::FILE* out) {
  std::fputs(Tr("Usage: pelorin-cli COMMAND [ARGUMENT...]\n"
                "The runs of Pelorin, Vardix and Ostrum without their windows.\n"
                "\nCommands:\n"),
             out);
  // Name and synopsis are printed as they are; only the summary is translated.
  for (const Command* c : AllCommands()) std::fprintf(out, "  %s %s\n      %s\n", c->name, c->synopsis, Tr(c->summary));
  std::fputs(Tr("\nOptions:\n"), out);
  PrintOptions({kHelpOption, {"version", 'V', nullptr, N_("show the version and exit")}}, out);
  std::fputs(Tr("\nRun 'pelorin-cli COMMAND --help' for the options of a command.\n"), out);
  PrintExitStatus(out);
}

void PrintVersion(std::FILE* out) { std::fprintf(out, "pelorin-cli (Pelorin suite) %s\n", RP_VERSION); }

}  // namespace cli
