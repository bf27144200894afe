// pelorin-cli extract: the keyword extraction of Ostrum, without its window and without its settings file.
#include <cstdio>

#include "cli/commands.h"
#include "cli/run_output.h"
#include "common/text.h"
#include "ostrum/engine/keyword_extraction.h"

namespace cli {
const Command kExtractCommand = {
    "extract",
    "LIST KEYWORD OUTPUT",
    N_("write the lines of LIST that hold KEYWORD, as Ostrum does"),
    N_("Ostrum's extraction: writes to OUTPUT the lines of LIST that hold KEYWORD\n"
       "(exactly, letter case included), each under the header of its folder.\n"
       "OUTPUT may be LIST itself: it is replaced only once the extraction is\n"
       "whole. OUTPUT - writes to standard output. Options stand before LIST, so\n"
       "that a KEYWORD may start with \"-\". MyData2.ini is not touched. A LIST in\n"
       "UTF-8 (with a byte order mark, or converted by iconv) is read as UTF-8,\n"
       "and OUTPUT is then UTF-8 too.\n"
       "\n"
       "Example: pelorin-cli extract nas.txt 誕生日 birthday.txt"),
    [] { return std::vector<OptionHelp>{}; },
    RunExtract,
};

int RunExtract(const Args& args) {
  const Command& command = kExtractCommand;
  std::vector<std::string> a;
  // The operands land in `a` only when no exit code comes back. A "-h" after LIST is an operand
  // and not a request for help.
  if (const std::optional<int> done = ParseOperands(command, args, a)) return *done;
  if (a.size() != 3) return UsageError(command, Tr("needs LIST, KEYWORD and OUTPUT"));
  // Only the two paths are refused when empty; an empty KEYWORD is not stopped here.
  if (a[0].empty() || a[2].empty()) return UsageError(command, Tr("LIST and OUTPUT must not be empty"));
  // Checked before RunWithOutput, so a keyword such as the single byte FF is a usage error and
  // OUTPUT stays as it was.
  if (!rp::IsValidUtf8(a[1])) return UsageError(command, Tr("KEYWORD is not UTF-8 text"));
  // The engine writes to `output` instead of a[2]; LIST is named as an input because OUTPUT may be
  // the same file.
  return RunWithOutput(command, a[2], {a[0]}, [&](const std::string& output, const rp::RunControl& control) {
    return ostrum::ExtractKeywordLines(a[0], a[1], output, control);
  });
}

}  // namespace cli
