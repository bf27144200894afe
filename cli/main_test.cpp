// pelorin-cli as the user starts it: the real program, under limits set before it starts.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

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
    EXPECT_NE(r.output.find("cannot write '" + tree.Path("out/list.txt") + "': " + std::strerror(EFBIG)),
              std::string::npos)
        << closed_folder << r.output;
    EXPECT_EQ(tree.Read("out/list.txt"), "old list") << closed_folder;
    EXPECT_EQ(tree.Names("out"), std::set<std::string>{"list.txt"}) << closed_folder;
  }
}


// The program started as a shell starts it: `args` after its name, the
// language variables as `env` has them (the others unset), stdout into a file
// or onto `stdout_path` (/dev/full), or closed.
struct Started {
  int exit_code = -1;
  int signal = 0;
  std::string out, err;
};

Started Start(TempTree& tree, const std::vector<std::string>& args, const std::vector<std::string>& env = {},
              const char* stdout_path = nullptr, bool close_stdout = false,
              const std::function<void(pid_t)>& meanwhile = {}) {
  const std::string out = tree.Path("stdout.bin"), err = tree.Path("stderr.bin");
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) ::unsetenv(name);
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    const int o =
        close_stdout ? -1 : ::open(stdout_path ? stdout_path : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (close_stdout) {
      ::close(STDOUT_FILENO);
    } else {
      ::dup2(o, STDOUT_FILENO);
    }
    ::dup2(e, STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>("pelorin-cli")};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(PELORIN_CLI_PATH, argv.data());
    ::_exit(127);
  }
  if (meanwhile) meanwhile(pid);
  int status = 0;
  ::waitpid(pid, &status, 0);
  Started s;
  if (WIFEXITED(status)) s.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) s.signal = WTERMSIG(status);
  if (!stdout_path && !close_stdout) s.out = tree.Read("stdout.bin");
  s.err = tree.Read("stderr.bin");
  std::remove(out.c_str());
  std::remove(err.c_str());
  return s;
}

TEST(PelorinCli, ExitCodesAndOneLineUsageErrors) {
  TempTree tree;
  tree.File("data/a.txt", "1");
  const std::string data = tree.Path("data");
  const struct {
    std::vector<std::string> args;
    int exit_code;
    const char* out_has;  // "" when stdout stays empty
    const char* err;      // stderr exactly
  } cases[] = {
      {{}, 2, "", "pelorin-cli: a command is needed\nTry 'pelorin-cli --help' for more information.\n"},
      {{"bogus"}, 2, "", "pelorin-cli: unknown command 'bogus'\nTry 'pelorin-cli --help' for more information.\n"},
      {{"--bogus"}, 2, "", "pelorin-cli: unknown option --bogus\nTry 'pelorin-cli --help' for more information.\n"},
      {{"--version"}, 0, "pelorin-cli (Pelorin suite) ", ""},
      {{"-V"}, 0, "pelorin-cli (Pelorin suite) ", ""},
      {{"--help"}, 0, "Usage: pelorin-cli COMMAND", ""},
      {{"help", "extract"}, 0, "Usage: pelorin-cli extract LIST KEYWORD OUTPUT\n", ""},
      {{"list", "--bogus"}, 2, "",
       "pelorin-cli list: unknown option --bogus\nTry 'pelorin-cli list --help' for more information.\n"},
      {{"list", "-x", data}, 2, "",
       "pelorin-cli list: unknown option -x\nTry 'pelorin-cli list --help' for more information.\n"},
      {{"list", "--threads", "0", data}, 2, "",
       "pelorin-cli list: --threads needs a number from 1 to 4096, not '0'\n"
       "Try 'pelorin-cli list --help' for more information.\n"},
      {{"compare", "both"}, 2, "",
       "pelorin-cli compare: needs both or only, LIST1, LIST2 and OUTPUT\n"
       "Try 'pelorin-cli compare --help' for more information.\n"},
      {{"list", "--no-settings"}, 1, "", "pelorin-cli list: no folders to list: give them as FOLDER arguments\n"},
      {{"list", "--no-settings", "-q", "--threads=2", "-o" + tree.Path("out.txt"), data}, 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Started s = Start(tree, c.args);
    EXPECT_EQ(s.exit_code, c.exit_code);
    EXPECT_EQ(s.err, c.err);
    if (*c.out_has) {
      EXPECT_EQ(s.out.rfind(c.out_has, 0), 0u) << s.out;
    } else {
      EXPECT_EQ(s.out, "");
    }
  }
}

// Each command's help shows that command and its own options only.
TEST(PelorinCli, EachCommandHasItsOwnHelp) {
  TempTree tree;
  const struct {
    const char* command;
    const char* has;
    std::vector<const char*> lacks;
  } cases[] = {
      {"list", "  -o, --output=OUTPUT", {"compare both|only", "extract LIST", "--version"}},
      {"compare", "Usage: pelorin-cli compare both|only LIST1 LIST2 OUTPUT\n", {"--output", "extract LIST", "--txt"}},
      {"extract", "Usage: pelorin-cli extract LIST KEYWORD OUTPUT\n", {"--output", "compare both", "--txt"}},
  };
  for (const auto& c : cases) {
    for (const char* help : {"--help", "-h"}) {
      const Started s = Start(tree, {c.command, help});
      EXPECT_EQ(s.exit_code, 0) << c.command;
      EXPECT_EQ(s.err, "") << c.command;
      EXPECT_NE(s.out.find(c.has), std::string::npos) << c.command << "\n" << s.out;
      for (const char* other : c.lacks) EXPECT_EQ(s.out.find(other), std::string::npos) << c.command << ": " << other;
    }
  }
  // "help COMMAND [SUBCOMMAND]" is the command's own --help.
  const std::vector<std::vector<std::string>> asked[] = {
      {{"help", "list"}, {"list", "--help"}},
      {{"help", "catalog"}, {"catalog", "--help"}},
      {{"help", "catalog", "search"}, {"catalog", "search", "--help"}},
  };
  for (const auto& a : asked) {
    const Started help = Start(tree, a[0]), own = Start(tree, a[1]);
    EXPECT_EQ(help.exit_code, 0) << a[0].back();
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out, own.out);
  }
  EXPECT_NE(Start(tree, {"help", "catalog"}).out.find("\nSubcommands:\n"), std::string::npos);
  // The general help differs from every command's.
  EXPECT_NE(Start(tree, {"--help"}).out, Start(tree, {"list", "--help"}).out);
}

// What was printed must reach stdout: a full device or a closed stdout fails the run.
TEST(PelorinCli, WriteErrorsOnStdoutFail) {
  TempTree tree;
  tree.File("data/a.txt", "1");
  tree.File("l1.txt", rp::EncodeCp932(":     512Byte  *  a.txt\r\n"));
  const std::string data = tree.Path("data"), l1 = tree.Path("l1.txt");
  const struct {
    std::vector<std::string> args;
    bool closed;  // stdout closed, else /dev/full
    int exit_code;
  } cases[] = {
      {{"--help"}, false, 1},
      {{"--version"}, false, 1},
      {{"list", "--help"}, false, 1},
      {{"list", "--no-settings", "-o", tree.Path("a.txt"), data}, false, 1},
      {{"list", "--no-settings", "-o", "-", data}, false, 1},
      {{"compare", "both", l1, l1, "-"}, false, 1},
      {{"extract", l1, "a", "-"}, false, 1},
      {{"list", "--no-settings", "-o", tree.Path("b.txt"), data}, true, 1},
      {{"list", "--no-settings", "-o", "-", data}, true, 1},
      // Nothing to print: a closed stdout harms no one.
      {{"list", "--no-settings", "-q", "-o", tree.Path("c.txt"), data}, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + (c.closed ? " >&-" : " >/dev/full"));
    const Started s = Start(tree, c.args, {}, c.closed ? nullptr : "/dev/full", c.closed);
    EXPECT_EQ(s.exit_code, c.exit_code) << s.err;
    if (c.exit_code != 0) {
      EXPECT_NE(s.err.find("cannot write to standard output: "), std::string::npos) << s.err;
    }
  }
}

// -o - writes the very bytes -o FILE would, and prints nothing else.
TEST(PelorinCli, DashWritesTheListToStdout) {
  TempTree tree;
  tree.File("data/a.txt", "1");
  tree.File("data/s/b.txt", "22");
  const std::string data = tree.Path("data");
  for (const char* form : {"--txt", "--csv"}) {
    const Started file = Start(tree, {"list", "--no-settings", form, "-q", "-o", tree.Path("f"), data});
    ASSERT_EQ(file.exit_code, 0) << file.err;
    const Started piped = Start(tree, {"list", "--no-settings", form, "-o", "-", data});
    ASSERT_EQ(piped.exit_code, 0) << piped.err;
    EXPECT_EQ(piped.out, tree.Read(std::string("f.") + (form[2] == 't' ? "txt" : "csv"))) << form;
    EXPECT_EQ(piped.err, "");
  }
  tree.File("l1.txt", rp::EncodeCp932(":     512Byte  *  a.txt\r\n"));
  const std::string l1 = tree.Path("l1.txt");
  ASSERT_EQ(Start(tree, {"extract", l1, "a", tree.Path("ex.txt")}).exit_code, 0);
  const Started ex = Start(tree, {"extract", l1, "a", "-"});
  EXPECT_EQ(ex.exit_code, 0);
  EXPECT_EQ(ex.out, tree.Read("ex.txt"));
  ASSERT_EQ(Start(tree, {"compare", "both", l1, l1, tree.Path("cmp.txt")}).exit_code, 0);
  const Started cmp = Start(tree, {"compare", "both", l1, l1, "-"});
  EXPECT_EQ(cmp.exit_code, 0);
  EXPECT_EQ(cmp.out, tree.Read("cmp.txt"));
}

// The command line's own texts follow the locale as gettext reads it; the list stays as it is.
TEST(PelorinCli, MessagesFollowTheLocale) {
  TempTree tree;
  tree.File("data/a.txt", "1");
  const bool ja_locale = std::setlocale(LC_ALL, "ja_JP.UTF-8") != nullptr;
  std::setlocale(LC_ALL, "C");
  const struct {
    std::vector<std::string> env;
    bool japanese;
  } cases[] = {
      {{}, false},
      {{"LANG=C.UTF-8"}, false},
      {{"LANGUAGE=ja", "LC_ALL=C.UTF-8"}, true},
      {{"LANGUAGE=ja", "LANG=C"}, false},  // gettext's rule: the C locale ignores LANGUAGE
      {{"LANG=ja_JP.UTF-8"}, true},
      {{"LC_MESSAGES=ja_JP.UTF-8", "LANG=C.UTF-8"}, true},
      {{"LC_ALL=C.UTF-8", "LANG=ja_JP.UTF-8"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.env));
    const bool needs_ja = std::any_of(c.env.begin(), c.env.end(), [](const std::string& e) {
      return e.find("ja_JP") != std::string::npos && e.rfind("LANGUAGE", 0) != 0;
    });
    if (needs_ja && c.japanese && !ja_locale) {
      ADD_FAILURE() << "the ja_JP.UTF-8 locale is missing (scripts/install-deps.sh makes it)";
      continue;
    }
    const Started usage = Start(tree, {"list", "--bogus"}, c.env);
    EXPECT_EQ(usage.exit_code, 2);
    EXPECT_EQ(usage.err, c.japanese ? "pelorin-cli list: 不明なオプション --bogus\n"
                                      "詳しくは 'pelorin-cli list --help' を実行してください。\n"
                                    : "pelorin-cli list: unknown option --bogus\n"
                                      "Try 'pelorin-cli list --help' for more information.\n");
    const Started help = Start(tree, {"list", "--help"}, c.env);
    EXPECT_EQ(help.out.find("使い方: pelorin-cli list") != std::string::npos, c.japanese) << help.out;
    const Started failed = Start(tree, {"list", "--no-settings", "-o", tree.Path("gone/x.txt"), tree.Path("data")},
                                 c.env);
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(failed.err.find("書き込めません") != std::string::npos, c.japanese) << failed.err;
    const Started listed = Start(tree, {"list", "--no-settings", "--txt", "-o", "-", tree.Path("data")}, c.env);
    EXPECT_NE(rp::DecodeCp932(listed.out).find("このリストはPelorinによって作成されました"), std::string::npos);
  }
}

// A folder name that would steer the terminal reaches it escaped, in the
// printed path as in messages; the list keeps the name as it is.
TEST(PelorinCli, ControlCharactersInNamesAreEscaped) {
  TempTree tree;
  const std::string odd = "x\x1b]0;owned\x07\ny";
  tree.File(odd + "/a.txt", "1");
  const Started s = Start(tree, {"list", "--no-settings", "--txt", "-o", tree.Path(odd) + "/out.txt", tree.Path(odd)});
  EXPECT_EQ(s.exit_code, 0) << s.err;
  EXPECT_EQ(s.out, tree.Path("x\\x1b]0;owned\\x07\\ny/out.txt") + "\n");
  const Started failed = Start(tree, {"list", "--no-settings", "-o", tree.Path(odd) + "/gone/out.txt", tree.Path(odd)});
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_NE(failed.err.find("'" + tree.Path("x\\x1b]0;owned\\x07\\ny/gone/out.txt") + "'"), std::string::npos)
      << failed.err;
  for (const std::string* text : {&s.out, &s.err, &failed.err})
    EXPECT_EQ(text->find_first_of("\x1b\x07"), std::string::npos) << *text;
}

// Whether `pid` has its own handler of `signal` yet.
bool Catches(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
  return false;
}

// Ctrl+C: the run stops, writes nothing and exits 130. A signal that comes
// only once the list is written finds nothing to stop: then again.
TEST(PelorinCli, InterruptCancelsWithStatus130) {
  TempTree tree;
  for (int i = 0; i < 3000; ++i) tree.File("data/d" + std::to_string(i % 300) + "/f" + std::to_string(i), "x");
  Started s;
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::remove(tree.Path("out.txt").c_str());
    s = Start(tree, {"list", "--no-settings", "--threads", "1", "-o", tree.Path("out.txt"), tree.Path("data")}, {},
              nullptr, false, [](pid_t pid) {
                for (int i = 0; i < 2000000 && !Catches(pid, SIGINT); ++i) {
                }
                ::kill(pid, SIGINT);
              });
    if (!(s.exit_code == 0 && tree.Exists("out.txt"))) break;
  }
  EXPECT_EQ(s.signal, 0);
  EXPECT_EQ(s.exit_code, 130) << s.err;
  EXPECT_EQ(s.err, "pelorin-cli list: cancelled, nothing written\n");
  EXPECT_FALSE(tree.Exists("out.txt"));
}

}  // namespace
