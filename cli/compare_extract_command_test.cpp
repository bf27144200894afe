/*
 * Calls the compare and extract subcommands in-process and checks their exit codes, their messages
 * on stderr and the bytes they write. Tables of cases name files as "@x", which is turned into a
 * path inside a temporary tree before the call. One test covers accepted and refused arguments and
 * paths that cannot be opened, one holds the output against a direct call of the engine, and one
 * lets OUTPUT name an input.
 */
#include <gtest/gtest.h>

#include <string>

#include "cli/commands.h"
#include "common/cp932.h"
#include "common/testing/temp_tree.h"
#include "ostrum/engine/keyword_extraction.h"
#include "vardix/engine/compare_run.h"

namespace cli {
namespace {

using rp::testing::TempTree;

// `run` is called with `args` and must return `exit_code`; `stderr_has` need only be a part of
// what is printed, so a row may leave out the closing "Try" line.
struct CommandCase {
  const char* what;
  int (*run)(const Args&);
  Args args;  // "@x" stands for the tree's path x
  int exit_code;
  const char* stderr_has;  // "@x" for the tree's path x; nullptr: nothing on stderr
};

TEST(CompareAndExtractCommands, ExitCodesAndMessages) {
  TempTree t;
  // a.txt and a.doc match once the three-letter extension is cut, so "both" has an entry to keep
  // and "only" has none; either way the exit code is success.
  t.File("l1.txt", rp::EncodeCp932(":     512Byte  *  a.txt\r\n"));
  t.File("l2.txt", rp::EncodeCp932(":     512Byte  *  a.doc\r\n"));
  const CommandCase cases[] = {
      {"compare both", RunCompare, {"both", "@l1.txt", "@l2.txt", "@out.txt"}, kSuccess, nullptr},
      {"compare only", RunCompare, {"only", "@l1.txt", "@l2.txt", "@out.txt"}, kSuccess, nullptr},
      {"unknown mode", RunCompare, {"neither", "@l1.txt", "@l2.txt", "@out.txt"}, kUsage,
       "pelorin-cli compare: the mode is both or only, not 'neither'\n"
       "Try 'pelorin-cli compare --help' for more information.\n"},
      {"too few", RunCompare, {"both", "@l1.txt", "@l2.txt"}, kUsage,
       "pelorin-cli compare: needs both or only, LIST1, LIST2 and OUTPUT\n"
       "Try 'pelorin-cli compare --help' for more information.\n"},
      {"unknown option", RunCompare, {"--fast", "both", "@l1.txt", "@l2.txt", "@out.txt"}, kUsage,
       "pelorin-cli compare: unknown option --fast\n"},
      {"missing list", RunCompare, {"both", "@none.txt", "@l2.txt", "@out.txt"}, kFailed,
       "pelorin-cli compare: cannot read '@none.txt': No such file or directory\n"},
      {"missing second list", RunCompare, {"both", "@l1.txt", "@none.txt", "@out.txt"}, kFailed,
       "pelorin-cli compare: cannot read '@none.txt': No such file or directory\n"},
      {"missing output folder", RunCompare, {"both", "@l1.txt", "@l2.txt", "@gone/out.txt"}, kFailed,
       "pelorin-cli compare: cannot write '@gone/out.txt': No such file or directory\n"},
      {"empty list", RunCompare, {"both", "", "@l2.txt", "@out.txt"}, kUsage,
       "pelorin-cli compare: LIST1, LIST2 and OUTPUT must not be empty\n"},
      {"extract", RunExtract, {"@l1.txt", "a", "@ex.txt"}, kSuccess, nullptr},
      {"extract an undecodable keyword", RunExtract, {"@l1.txt", "\xFF", "@ex.txt"}, kUsage,
       "pelorin-cli extract: KEYWORD is not UTF-8 text\n"},
      {"extract a keyword like an option", RunExtract, {"@l1.txt", "-h", "@ex.txt"}, kSuccess, nullptr},
      {"extract too many", RunExtract, {"@l1.txt", "a", "@ex.txt", "x"}, kUsage,
       "pelorin-cli extract: needs LIST, KEYWORD and OUTPUT\n"
       "Try 'pelorin-cli extract --help' for more information.\n"},
      {"extract no source", RunExtract, {"", "a", "@ex.txt"}, kUsage,
       "pelorin-cli extract: LIST and OUTPUT must not be empty\n"},
      {"extract source missing", RunExtract, {"@none.txt", "a", "@ex.txt"}, kFailed,
       "pelorin-cli extract: cannot read '@none.txt': No such file or directory\n"},
      {"extract output folder gone", RunExtract, {"@l1.txt", "a", "@gone/ex.txt"}, kFailed,
       "pelorin-cli extract: cannot write '@gone/ex.txt': No such file or directory\n"},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.what);
    Args args;
    // Only a leading '@' is replaced: "@l1.txt" becomes a path in the tree, while "" and "-h"
    // reach the command untouched.
    for (const std::string& a : c.args) args.push_back(a.rfind('@', 0) == 0 ? t.Path(a.substr(1)) : a);
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.run(args), c.exit_code);
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.stderr_has) {
      std::string expected = c.stderr_has;
      // The search restarts at the front after each replacement, so the tree's root must not hold
      // an '@' itself.
      for (size_t at; (at = expected.find('@')) != std::string::npos;) expected.replace(at, 1, t.root() + "/");
      EXPECT_NE(err.find(expected), std::string::npos) << err;
    } else {
      EXPECT_EQ(err, "");
    }
  }
  EXPECT_FALSE(t.Exists("MyData2.ini"));
}

TEST(CompareAndExtractCommands, WriteWhatTheEnginesWrite) {
  TempTree t;
  const std::string l1 = t.File("l1.txt", rp::EncodeCp932(":     512Byte  *  a.txt\r\n:     1Byte  *  b.txt\r\n"));
  const std::string l2 = t.File("l2.txt", rp::EncodeCp932(":     512Byte  *  a.doc\r\n"));
  ASSERT_EQ(RunCompare({"only", l1, l2, t.Path("cli.txt")}), kSuccess);
  // The initializers follow the field order of CompareInput, and the folder brings its own slash.
  ASSERT_TRUE(vardix::CompareLists({l1, l2, t.root() + "/", "engine.txt", vardix::Mode::FirstListOnly, ""}).ok());
  EXPECT_EQ(t.Read("cli.txt"), t.Read("engine.txt"));
  // Only the b.txt line holds a small b; the B of "Byte" does not count, as letter case matters.
  ASSERT_EQ(RunExtract({l1, "b", t.Path("cli-ex.txt")}), kSuccess);
  ASSERT_TRUE(ostrum::ExtractKeywordLines(l1, "b", t.Path("engine-ex.txt")).ok());
  EXPECT_EQ(t.Read("cli-ex.txt"), t.Read("engine-ex.txt"));
}

// OUTPUT may name an input itself: it is replaced by the whole result, the
// same bytes as a separate OUTPUT gets.
TEST(CompareAndExtractCommands, OutputMayBeAnInput) {
  std::string lines;
  // Lines of 26 to 30 bytes, 588,890 bytes in all: a run that overwrote its input while still
  // reading it would lose entries.
  for (int i = 0; i < 20000; ++i) lines += ":     512Byte  *  n" + std::to_string(i) + ".txt\r\n";
  const struct {
    const char* what;
    int (*run)(const Args&);
    Args args;  // "@x" for the tree's x; the last is OUTPUT
  } cases[] = {
      {"compare into LIST1", RunCompare, {"only", "@l1.txt", "@l2.txt", "@l1.txt"}},
      {"compare into LIST2", RunCompare, {"both", "@l1.txt", "@l2.txt", "@l2.txt"}},
      {"extract into LIST", RunExtract, {"@l1.txt", "n1", "@l1.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree t;
    t.File("l1.txt", rp::EncodeCp932(lines));
    // By the rule in the help text, "both" keeps n7 and, since a name may occur anywhere, also n1,
    // n19, n199, n1999 and n19999, which all stand in "n19999.txt".
    t.File("l2.txt", rp::EncodeCp932(":     1Byte  *  n7.doc\r\n:     1Byte  *  n19999.txt\r\n"));
    Args apart, into;
    for (size_t i = 0; i < c.args.size(); ++i) {
      const std::string& a = c.args[i];
      const std::string path = a.rfind('@', 0) == 0 ? t.Path(a.substr(1)) : a;
      into.push_back(path);
      apart.push_back(i + 1 == c.args.size() ? t.Path("apart.txt") : path);
    }
    // The separate output must come first, because the second run replaces one of the inputs both
    // runs read.
    ASSERT_EQ(c.run(apart), kSuccess);
    ASSERT_EQ(c.run(into), kSuccess);
    EXPECT_EQ(t.Read(c.args.back().substr(1)), t.Read("apart.txt"));
    // Two empty files would compare equal too, so the result must hold something.
    EXPECT_FALSE(t.Read("apart.txt").empty());
  }
}

}  // namespace
}  // namespace cli
