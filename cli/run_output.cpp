/*
 * Turns the outcome of an engine's run into an exit status, with a message on stderr when it did
 * not succeed. RunWithOutput builds an OutputTarget, hands its path and the interrupt flag to the
 * run, then either delivers the file or passes the failure on to ExitStatusOf. For "-" the engine
 * writes a temporary file, copied to standard output only after success, so a failed run leaves no
 * partial bytes there. The signal handler and the runs share one flag, which Ctrl+C sets only
 * after CatchInterrupt has been called.
 */
#include "cli/run_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdio_ext.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "cli/terminal.h"
#include "common/unique_fd.h"

namespace cli {
namespace {

std::atomic<bool> g_cancel{false};

// Does nothing but store to an atomic: stdio or allocation in a signal handler could deadlock with
// the code it interrupted.
void OnInterrupt(int) { g_cancel.store(true); }

}  // namespace

void CatchInterrupt() {
  // The flags stay zero, without SA_RESTART, which is why a blocked call fails with EINTR instead
  // of being resumed.
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
}

const std::atomic<bool>* InterruptFlag() { return &g_cancel; }

bool Interrupted() { return g_cancel.load(); }

OutputTarget::OutputTarget(std::string output) {
  if (output != "-") {
    path_ = std::move(output);
    return;
  }
  to_stdout_ = true;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pelorin-cli.XXXXXX";
  // mkdtemp replaces the X's in place, so `pattern` holds the real folder name afterwards. On
  // failure folder_ stays empty and the destructor has nothing to remove.
  if (!::mkdtemp(pattern.data())) {
    failure_ = rp::MakeFailure(errno, pattern);
    return;
  }
  folder_ = pattern;
  path_ = folder_ + "/output";
}

OutputTarget::~OutputTarget() {
  // Empty for an ordinary output path, so the user's own file is never removed here.
  if (folder_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

rp::Failure OutputTarget::Deliver() {
  if (!to_stdout_) return {};
  // The write() calls below bypass stdio's buffer, so text already printed has to leave it first
  // to keep its place.
  std::fflush(stdout);
  rp::UniqueFd in(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return rp::MakeFailure(errno, path_);
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(in.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return rp::MakeFailure(errno, path_);
    if (got == 0) break;
    // write() may take fewer bytes than offered: if a pipe takes 4096 of 65536, the next call
    // offers the remaining 61440 from offset 4096.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(STDOUT_FILENO, buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      // The path "-" is what PrintRunFailure recognises as standard output, ahead of its `writing`
      // argument.
      if (put < 0) return rp::MakeFailure(errno, "-");
      done += put;
    }
  }
  return {};
}

void PrintNote(const Command& command, const std::string& text) {
  std::fprintf(stderr, "pelorin-cli %s: %s\n", command.name, text.c_str());
}

void PrintRunFailure(const Command& command, const rp::Failure& failure, bool writing, size_t line_number) {
  const std::string description = failure.description.empty() ? std::strerror(EINVAL) : failure.description;
  std::string text;
  if (failure.path == "-") {
    text = Format(Tr("cannot write to standard output: %s"), description.c_str());
  } else if (writing) {
    text = Format(Tr("cannot write %s: %s"), Quote(failure.path).c_str(), description.c_str());
  } else if (line_number > 0) {
    text = Format(Tr("cannot read %s, line %zu: %s"), Quote(failure.path).c_str(), line_number, description.c_str());
  } else {
    text = Format(Tr("cannot read %s: %s"), Quote(failure.path).c_str(), description.c_str());
  }
  PrintNote(command, text);
}

int ExitStatusOf(const Command& command, const rp::RunResult& result, bool writing) {
  // Comes before the status, because a call broken off by the signal may reach us as an ordinary
  // failure. A run that succeeded despite Ctrl+C still counts as a success.
  if (!result.ok() && Interrupted()) {
    PrintNote(command, Tr("cancelled, nothing written"));
    return kInterrupted;
  }
  switch (result.status) {
    case rp::RunStatus::Succeeded:
      return kSuccess;
    case rp::RunStatus::Cancelled:
      PrintNote(command, Tr("cancelled, nothing written"));
      return kInterrupted;
    case rp::RunStatus::Failed:
      break;
  }
  PrintRunFailure(command, result.failure, writing, result.line_number);
  return kFailed;
}

int RunWithOutput(const Command& command, const std::string& output, const std::vector<std::string>& inputs,
                  const std::function<rp::RunResult(const std::string& path, const rp::RunControl& control)>& run) {
  OutputTarget target(output);
  if (target.failure()) {
    PrintRunFailure(command, target.failure(), false);
    return kFailed;
  }
  rp::RunControl control;
  control.cancel = InterruptFlag();
  const rp::RunResult r = run(target.path(), control);
  if (r.ok()) {
    if (rp::Failure f = target.Deliver()) {
      PrintRunFailure(command, f, true);
      return kFailed;
    }
    return kSuccess;
  }
  // A path that is both an input and the output counts as read, so its failure is told as "cannot
  // read".
  const bool read = std::find(inputs.begin(), inputs.end(), r.failure.path) != inputs.end();
  return ExitStatusOf(command, r, !read && r.failure.path == target.path());
}

bool FlushStandardOutput() {
  // fclose reports what fflush may not (a closed descriptor, a full disk seen only now).
  // A closed standard output is no failure where nothing was to be written to it.
  const bool pending = __fpending(stdout) != 0;
  const bool failed = std::ferror(stdout) != 0;
  // Cleared so that a value found after fclose comes from fclose. An earlier write error, known
  // only through ferror, may leave it 0 and is then reported as EIO.
  errno = 0;
  const bool close_failed = std::fclose(stdout) != 0;
  if (failed || (close_failed && (pending || errno != EBADF))) {
    const int error = errno != 0 ? errno : EIO;
    std::fprintf(stderr, "pelorin-cli: %s\n", Format(Tr("cannot write to standard output: %s"),
                                                     std::strerror(error)).c_str());
    return false;
  }
  return true;
}

}  // namespace cli
