// pelorin-cli compare: the comparison run of Vardix, without its window and without its settings file.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "vardix/engine/compare_run.h"

namespace cli {

const char* const kCompareHelp =
    "  compare both|only LIST1 LIST2 OUTPUT\n"
    "      Vardix's comparison: writes to OUTPUT the entry lines of LIST1 whose\n"
    "      name (the text after \"*  \", a three-letter extension cut) occurs\n"
    "      anywhere in LIST2 (both) or nowhere in it (only), between Vardix's\n"
    "      title and footer. MyData2.ini is not touched. A list in UTF-8 (with\n"
    "      a byte order mark, or converted by iconv) is read as UTF-8; OUTPUT is\n"
    "      in the encoding of LIST1.\n";

int RunCompare(const Args& args) {
  if (args.size() != 4 || (args[0] != "both" && args[0] != "only")) {
    std::fprintf(stderr, "usage: pelorin-cli compare both|only LIST1 LIST2 OUTPUT\n");
    return kUsage;
  }
  vardix::CompareInput in;
  in.mode = args[0] == "both" ? vardix::Mode::BothLists : vardix::Mode::FirstListOnly;
  in.first_list = args[1];
  in.second_list = args[2];
  // The window joins folder and file name with nothing between; so does this.
  const size_t slash = args[3].rfind('/');
  in.output_folder = slash == std::string::npos ? std::string() : args[3].substr(0, slash + 1);
  in.output_file_name = args[3].substr(in.output_folder.size());
  const vardix::CompareResult r = vardix::CompareLists(in);
  if (r.ok()) return kSuccess;
  std::fprintf(stderr, "pelorin-cli compare: %s\n", r.warning.c_str());
  if (r.failure.kind != rp::FailureKind::Other)
    std::fprintf(stderr, "%s: %s\n", r.failure.path.c_str(), r.failure.description.c_str());
  return kFailed;
}

}  // namespace cli
