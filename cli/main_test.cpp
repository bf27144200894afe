// pelorin-cli as the user starts it: the real program, under limits set before it starts.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "common/cp932.h"
#include "common/ini_file.h"
#include "common/testing/child_process.h"
#include "common/testing/temp_tree.h"

namespace {

using rp::testing::TempTree;

// pelorin-cli list --settings PROGRAM under a file size limit, with the signal's
// default action, as `prlimit --fsize=N pelorin-cli list --settings PROGRAM` starts it.
rp::testing::ChildOutcome ListUnderFileSizeLimit(const std::string& program, rlim_t limit) {
  return rp::testing::RunInChild([&] {
    ::signal(SIGXFSZ, SIG_DFL);
    if (!rp::testing::LimitResource(RLIMIT_FSIZE, limit)) return 3;
    ::execl(PELORIN_CLI_PATH, "pelorin-cli", "list", "--settings", program.c_str(), static_cast<char*>(nullptr));
    return 5;
  });
}

// A list larger than the limit: the run fails with the system's text and the
// list's path, the old list stays whole, and nothing is left beside it; also
// where the output folder takes no new file and the list is written in place.
TEST(PelorinCli, FileSizeLimitFailsTheListAndKeepsTheOldOne) {
  const bool privileged = ::geteuid() == 0;
  for (bool closed_folder : {false, true}) {
    if (closed_folder && privileged) continue;  // root may add to any folder
    TempTree tree;
    for (int i = 0; i < 400; ++i) tree.File("data/" + std::string(60, 'n') + std::to_string(i) + ".txt", "x");
    tree.File("out/list.txt", "old list");
    tree.File("program/Folders.txt", rp::EncodeCp932(tree.Path("data") + "\r\n"));
    const std::string ini = tree.Path("program/MyData.ini");
    ASSERT_EQ(rp::WriteIniString("TestSection", "syutusaki", tree.Path("out") + "/", ini), "1");
    ASSERT_EQ(rp::WriteIniString("TestSection", "keishiki", "True", ini), "1");
    if (closed_folder) tree.Chmod("out", 0555);
    rp::testing::ChildOutcome r = ListUnderFileSizeLimit(tree.Path("program"), 20000);
    EXPECT_EQ(r.signal, 0) << closed_folder;
    EXPECT_EQ(r.exit_code, 1) << closed_folder << r.output;
    EXPECT_NE(r.output.find(std::string(std::strerror(EFBIG)) + "\n" + tree.Path("out/list.txt")), std::string::npos)
        << closed_folder << r.output;
    EXPECT_EQ(tree.Read("out/list.txt"), "old list") << closed_folder;
    EXPECT_EQ(tree.Names("out"), std::set<std::string>{"list.txt"}) << closed_folder;
  }
}

}  // namespace
