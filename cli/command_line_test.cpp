/*
 * Checks the argument parser on a small table of its own, then holds the real commands' tables
 * against what users see of them. The first test renders each parse result as one short string, so
 * a case is a line of arguments and the expected text. The others go through AllCommands(), so a
 * command added there is checked for its help and for the shell completion files without a change
 * here.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "cli/commands.h"
#include "cli/list_options.h"

namespace cli {
namespace {

struct Record {
  bool quiet = false;
  bool txt = false;
  std::string output;
};

// Each function sets its field and returns the empty string, which means no error. They capture
// nothing, as Option::apply is a plain function pointer.
const Option<Record> kTable[] = {
    {{"quiet", 'q', nullptr, "quiet"}, [](Record& r, const std::string&) { return (r.quiet = true, std::string()); }},
    {{"txt", 't', nullptr, "txt"}, [](Record& r, const std::string&) { return (r.txt = true, std::string()); }},
    {{"output", 'o', "OUTPUT", "out"}, [](Record& r, const std::string& v) { return (r.output = v, std::string()); }},
};

// q t | output | operands, or the error
std::string Parse(const Args& args, Operands where) {
  Record r;
  ParsedArguments parsed;
  const std::string error = ParseArguments(args, kTable, where, r, parsed);
  if (!error.empty()) return error;
  // The third mark is "h" for help. Each operand is followed by a comma so that an empty one can
  // be seen: "-" and "" show as "-,,".
  std::string shown = std::string(r.quiet ? "q" : "-") + (r.txt ? "t" : "-") + (parsed.help ? "h" : "-") + "|" +
                      r.output + "|";
  for (const std::string& o : parsed.operands) shown += o + ",";
  return shown;
}

TEST(CommandLine, EverySpellingOfAnOption) {
  const struct {
    Args args;
    Operands where;
    const char* parsed;
  } cases[] = {
      {{"-oFILE"}, Operands::Anywhere, "---|FILE|"},
      {{"-o", "FILE"}, Operands::Anywhere, "---|FILE|"},
      {{"--output=FILE"}, Operands::Anywhere, "---|FILE|"},
      {{"--output", "FILE"}, Operands::Anywhere, "---|FILE|"},
      {{"--output=a=b"}, Operands::Anywhere, "---|a=b|"},
      {{"-o", "-"}, Operands::Anywhere, "---|-|"},
      {{"-qt"}, Operands::Anywhere, "qt-||"},
      {{"-qtoFILE"}, Operands::Anywhere, "qt-|FILE|"},
      {{"-qo", "-t"}, Operands::Anywhere, "q--|-t|"},
      {{"a", "-q", "b"}, Operands::Anywhere, "q--||a,b,"},
      {{"a", "-q", "b"}, Operands::AfterOptions, "---||a,-q,b,"},
      {{"-q", "--", "-t", "-"}, Operands::Anywhere, "q--||-t,-,"},
      {{"-", ""}, Operands::Anywhere, "---||-,,"},
      {{"-h"}, Operands::Anywhere, "--h||"},
      {{"--help", "x"}, Operands::AfterOptions, "--h||x,"},
      {{"-qh"}, Operands::Anywhere, "q-h||"},
      {{"--quiet=1"}, Operands::Anywhere, "--quiet takes no value"},
      {{"--help=1"}, Operands::Anywhere, "--help takes no value"},
      {{"-o"}, Operands::Anywhere, "-o needs OUTPUT"},
      {{"--output="}, Operands::Anywhere, "--output needs OUTPUT"},
      {{"--out=x"}, Operands::Anywhere, "unknown option --out"},
      {{"-qz"}, Operands::Anywhere, "unknown option -z"},
  };
  for (const auto& c : cases) EXPECT_EQ(Parse(c.args, c.where), c.parsed) << ::testing::PrintToString(c.args);
}

// The help goes to a temporary file because PrintCommandHelp writes to a FILE. The position after
// printing is the text's length, and it has to be read before the rewind.
std::string HelpText(const Command& command) {
  std::FILE* f = std::tmpfile();
  PrintCommandHelp(command, f);
  std::string text(static_cast<size_t>(std::ftell(f)), '\0');
  std::rewind(f);
  text.resize(std::fread(text.data(), 1, text.size(), f));
  std::fclose(f);
  return text;
}

// The help shows what parses, and every option it shows parses.
TEST(CommandLine, HelpComesFromTheTableThatParses) {
  for (const Command* command : AllCommands()) {
    const std::string help = HelpText(*command);
    // A find from the end limited to position 0 matches only at the start, so the usage line must
    // come first.
    EXPECT_EQ(help.rfind(std::string("Usage: pelorin-cli ") + command->name + " " + command->synopsis + "\n", 0), 0u)
        << help;
    for (const OptionHelp& o : command->options()) {
      // The spelling is put together here a second time rather than taken from the code under
      // test.
      std::string spelling = std::string("--") + o.name + (o.value ? std::string("=") + o.value : "");
      if (o.letter) spelling = std::string("-") + o.letter + ", " + spelling;
      // The space after the spelling keeps a longer name from matching. It also means that a
      // spelling too long for PrintOptions' column, which is followed by a line break, fails this
      // check.
      EXPECT_NE(help.find("  " + spelling + " "), std::string::npos) << command->name << ": " << spelling;
    }
    // The help speaks of options, never of the settings file's key names.
    for (const char* key : {"syutusaki", "gaibutextmae", "gaibutextusiro", "filena", "keishiki", "hiduke", "kakutyo",
                            "gaibumae", "gaibuusiro", "UnCheck"})
      EXPECT_EQ(help.find(key), std::string::npos) << command->name << ": " << key;
  }
  for (const OptionHelp& o : ListOptionHelp()) {
    std::string error;
    // Each option is given alone by its long name: one without a value must parse, and one with a
    // value must fail with exactly the message that it needs one.
    const Args alone{std::string("--") + o.name};
    const bool parsed = ParseListOptions(alone, "/home/u", error).has_value();
    EXPECT_EQ(parsed, o.value == nullptr) << o.name << ": " << error;
    if (o.value) {
      EXPECT_EQ(error, std::string("--") + o.name + " needs " + o.value);
    }
  }
}

// The shell completions offer every option the table declares.
TEST(CommandLine, CompletionsOfferEveryOption) {
  const struct {
    const char* file;
    const char* lead;  // what stands before an option's long name
  } shells[] = {{"pelorin-cli.bash", "--"}, {"_pelorin-cli", "--"}, {"pelorin-cli.fish", "-l "}};
  // The completion files are written apart from the tables, so an option added to a command must
  // be added to all three.
  for (const auto& shell : shells) {
    std::ifstream in(std::string(RP_SOURCE_DIR) + "/data/completion/" + shell.file);
    ASSERT_TRUE(in) << shell.file;
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const Command* command : AllCommands()) {
      EXPECT_NE(text.find(command->name), std::string::npos) << shell.file << ": " << command->name;
      for (const OptionHelp& o : command->options()) {
        const std::string option = shell.lead + std::string(o.name);
        bool found = false;
        // The whole name, not a longer one that begins with it.
        for (size_t at = text.find(option); at != std::string::npos && !found; at = text.find(option, at + 1)) {
          // The end of the text ends a name just as a space does.
          const char next = at + option.size() < text.size() ? text[at + option.size()] : ' ';
          // isalnum is undefined for negative values, which a plain char may have for bytes
          // outside ASCII.
          found = !(std::isalnum(static_cast<unsigned char>(next)) || next == '-');
        }
        EXPECT_TRUE(found) << shell.file << ": " << option;
      }
    }
  }
}

}  // namespace
}  // namespace cli
