/*
 * Forks a child whose stdout and stderr share one pipe, and gathers what it writes and how it
 * ends. The parent reads the pipe to its end before waiting, since a child that fills the pipe
 * would block and never exit.
 */
#include "common/testing/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace rp::testing {

ChildOutcome RunInChild(const std::function<int()>& body) {
  ChildOutcome outcome;
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) {
    outcome.output = "pipe failed";
    return outcome;
  }
  // Output still buffered here would be copied by the fork and written a second time, into the
  // pipe.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) {
    outcome.output = "fork failed";
    return outcome;
  }
  if (child == 0) {
    ::close(pipe_fds[0]);
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::dup2(pipe_fds[1], STDERR_FILENO);
    ::close(pipe_fds[1]);
    // Nothing may unwind into the test framework's copy in the child.
    int code = 4;
    try {
      code = body();
    } catch (const std::exception& e) {
      std::printf("exception: %s", e.what());
    } catch (...) {
      std::printf("exception");
    }
    // _exit does not flush stdio, so this must come first.
    std::fflush(nullptr);
    ::_exit(code);
  }
  ::close(pipe_fds[1]);
  char buf[4096];
  ssize_t n;
  // The end is seen only once no write end is open, hence the parent's close above.
  while ((n = ::read(pipe_fds[0], buf, sizeof buf)) != 0) {
    if (n > 0) outcome.output.append(buf, static_cast<size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

bool LimitResource(int resource, rlim_t value) {
  struct rlimit limit = {value, value};
  // An unprivileged process cannot raise a lowered hard limit again.
  return ::setrlimit(resource, &limit) == 0;
}

bool AddressSpaceLimitsUnusable() {
#if defined(__SANITIZE_ADDRESS__) || defined(RP_SANITIZE)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

}  // namespace rp::testing
