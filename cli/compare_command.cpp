// pelorin-cli compare: the comparison run of Vardix, without its window and without its settings file.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/run_output.h"
#include "cli/terminal.h"
#include "vardix/engine/compare_run.h"

namespace cli {
const Command kCompareCommand = {
    "compare",
    "both|only LIST1 LIST2 OUTPUT",
    N_("write the entries of LIST1 found (or not found) in LIST2, as Vardix does"),
    N_("Vardix's comparison: writes to OUTPUT the entry lines of LIST1 whose name\n"
       "(the text after \"*  \", a three-letter extension cut) occurs anywhere in\n"
       "LIST2 (both) or nowhere in it (only), between Vardix's title and footer.\n"
       "OUTPUT may be LIST1 or LIST2 itself: it is replaced only once the\n"
       "comparison is whole. OUTPUT - writes to standard output. MyData2.ini is\n"
       "not touched. A list in UTF-8 (with a byte order mark, or converted by\n"
       "iconv) is read as UTF-8; OUTPUT is in the encoding of LIST1.\n"
       "\n"
       "Example: pelorin-cli compare only tonight.txt last-week.txt gone.txt"),
    [] { return std::vector<OptionHelp>{}; },
    RunCompare,
};

int RunCompare(const Args& args) {
  const Command& command = kCompareCommand;
  std::vector<std::string> a;
  // A value here is the exit code of a run that ends already, as for an unknown option; with no
  // value, `a` holds the operands.
  if (const std::optional<int> done = ParseOperands(command, args, a)) return *done;
  if (a.size() != 4) return UsageError(command, Tr("needs both or only, LIST1, LIST2 and OUTPUT"));
  if (a[0] != "both" && a[0] != "only")
    return UsageError(command, Format(Tr("the mode is both or only, not %s"), Quote(a[0]).c_str()));
  // Starts at 1 because the mode check above has already refused an empty a[0].
  for (size_t i = 1; i < 4; ++i)
    if (a[i].empty()) return UsageError(command, Tr("LIST1, LIST2 and OUTPUT must not be empty"));
  // The engine gets the path handed in as `output`, not a[3], so RunWithOutput decides where the
  // bytes go; both lists are passed along, as OUTPUT may be one of them. The lambda holds `a` by
  // reference, so it must run before RunCompare returns.
  return RunWithOutput(command, a[3], {a[1], a[2]}, [&](const std::string& output, const rp::RunControl& control) {
    vardix::CompareInput in;
    in.mode = a[0] == "both" ? vardix::Mode::BothLists : vardix::Mode::FirstListOnly;
    in.first_list = a[1];
    in.second_list = a[2];
    // The window joins folder and file name with nothing between; so does this.
    const size_t slash = output.rfind('/');
    // The slash stays with the folder: /tmp/x/gone.txt splits into /tmp/x/ and gone.txt, while
    // gone.txt alone gives an empty folder and keeps its whole name.
    in.output_folder = slash == std::string::npos ? std::string() : output.substr(0, slash + 1);
    in.output_file_name = output.substr(in.output_folder.size());
    return vardix::CompareLists(in, control);
  });
}

}  // namespace cli
