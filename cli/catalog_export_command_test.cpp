// pelorin-cli catalog export as the user starts it: the forms, the output, and what is refused.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/testing/child_process.h"
#include "common/testing/temp_tree.h"
#include "pelmak/engine/list_layout.h"

namespace {

using rp::testing::TempTree;

// Runs the program in a child process with `args` after "catalog export". `args` is taken by value
// because the leading words are put into it and argv then points into its strings, which must stay
// alive until execv.
rp::testing::ChildOutcome Export(std::vector<std::string> args) {
  args.insert(args.begin(), {"pelorin-cli", "catalog", "export"});
  return rp::testing::RunInChild([&] {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    ::execv(PELORIN_CLI_PATH, argv.data());
    // Reached only when execv fails. 5 is none of the exit codes in cli/command_line.h, so a
    // program that did not start is not taken for one that refused its arguments.
    return 5;
  });
}

// A list of one folder with one file of 2048 bytes. The expected output in the tests below is
// built on these values and on the name list.csv.
std::string AList(TempTree& t) {
  pelmak::LayoutOptions o;
  o.show_extension = true;
  std::vector<pelmak::FolderRecord> blocks(1);
  blocks[0].display_name = "D:\\写真";
  blocks[0].files = {{"夏.jpg", 2048, {}, {}}};
  return t.File("list.csv", pelmak::LayoutList(o, blocks, false, "", ""));
}

TEST(CatalogExport, WritesTheChosenFormToAFileOrToStandardOutput) {
  TempTree t;
  const std::string list = AList(t);
  rp::testing::ChildOutcome r = Export({"--format", "csv", "--bom", "-o", t.Path("out.csv"), list});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output, "1 entry written to " + t.Path("out.csv") + "\n");
  // The volume is "list", like the list file's name, and the folder D:\写真 does not show in the
  // path. --bom puts the three bytes in front.
  EXPECT_EQ(t.Read("out.csv"),
            "\xEF\xBB\xBFvolume,path,name,kind,size,size_exact,modified,created,archive_entries\r\n"
            "list,/夏.jpg,夏.jpg,file,2048,false,,,\r\n");
  r = Export({"--format", "jsonl", list});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output.rfind("{\"volume\":\"list\",\"path\":\"/夏.jpg\"", 0), 0u) << r.output;
  r = Export({"--format", "html", "-o", "-", list});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output.rfind("<!DOCTYPE html>", 0), 0u);
}

// A refused export leaves an existing output file as it was.
TEST(CatalogExport, RefusesWhatItCannotDoAndWritesNothing) {
  TempTree t;
  const std::string list = AList(t);
  const std::string other = t.File("other.txt", "no list at all\r\n");
  const std::string out = t.File("out.csv", "old");
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string message;
  } cases[] = {
      {{"--format", "xml", list}, 2, "--format csv, jsonl or html is needed"},
      {{list}, 2, "--format csv, jsonl or html is needed"},
      {{"--format", "html", "--bom", list}, 2, "--bom is for --format csv"},
      {{"--format", "csv", "--volume", "v", list}, 2, "--volume and --catalog go without them"},
      {{"--format", "csv", other}, 2, other + ": not a list made by Pelorin"},
      {{"--format", "csv", "--catalog", t.Path("none.sqlite")}, 2, t.Path("none.sqlite")},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    // Every case aims at the same out.csv, which already holds "old", so the last check catches a
    // refusal that comes after the file was opened for writing.
    args.insert(args.begin(), {"-o", out});
    const rp::testing::ChildOutcome r = Export(args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.message << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_EQ(t.Read("out.csv"), "old") << c.message;
  }
}

}  // namespace
