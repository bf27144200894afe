/*
 * Tests GuardRun() and, through it, FailureFromException(). A table throws one exception of each
 * sort from the body and compares the whole failure; two further tests cover a body that succeeds
 * and a warning that itself throws.
 */
#include "common/run_control.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <system_error>

namespace rp {
namespace {

TEST(GuardRun, TurnsWhatARunThrowsIntoItsFailure) {
  struct Case {
    const char* name;
    std::function<void()> thrower;
    FailureKind kind;
    std::string description;
  };
  // The "x" of the length_error gives way to the text for ENOMEM, while "broken" is kept as it
  // stands. The thrown int carries no text and becomes EIO. EACCES has a kind of its own, which
  // shows that the code reaches the failure intact.
  const Case cases[] = {
      {"out of memory", [] { throw std::bad_alloc(); }, FailureKind::Other, std::strerror(ENOMEM)},
      {"too long", [] { throw std::length_error("x"); }, FailureKind::Other, std::strerror(ENOMEM)},
      {"no thread", [] { throw std::system_error(EAGAIN, std::generic_category()); }, FailureKind::Other,
       std::strerror(EAGAIN)},
      {"no permission", [] { throw std::system_error(EACCES, std::system_category()); }, FailureKind::AccessError,
       std::strerror(EACCES)},
      {"anything else", [] { throw std::runtime_error("broken"); }, FailureKind::Other, "broken"},
      {"not even an exception", [] { throw 42; }, FailureKind::Other, std::strerror(EIO)},
  };
  for (const Case& c : cases) {
    const RunResult r = GuardRun(
        "/the/path",
        [&]() -> RunResult {
          c.thrower();
          return {};
        },
        [](const Failure& f) { return "warned: " + f.description; });
    EXPECT_EQ(r.status, RunStatus::Failed) << c.name;
    EXPECT_EQ(r.failure.kind, c.kind) << c.name;
    EXPECT_EQ(r.failure.description, c.description) << c.name;
    EXPECT_EQ(r.failure.path, "/the/path") << c.name;
    EXPECT_EQ(r.warning, "warned: " + c.description) << c.name;
  }
}

TEST(GuardRun, PassesAResultThrough) {
  RunResult ok;
  ok.output_path = "/out";
  // This warning callback throws, but a body that returns normally leaves it uncalled.
  const RunResult r = GuardRun("/p", [&] { return ok; }, [](const Failure&) -> std::string { throw 1; });
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.output_path, "/out");
}

TEST(GuardRun, AWarningThatCannotBeMadeLeavesTheFailure) {
  // The failure is filled in before the warning is tried, so the second exception costs only the
  // warning's text.
  const RunResult r = GuardRun(
      "/p", []() -> RunResult { throw std::bad_alloc(); },
      [](const Failure&) -> std::string { throw std::bad_alloc(); });
  EXPECT_EQ(r.status, RunStatus::Failed);
  EXPECT_EQ(r.failure.description, std::strerror(ENOMEM));
  EXPECT_TRUE(r.warning.empty());
}

}  // namespace
}  // namespace rp
