// Runs a piece of a test in a forked child, so that limits (address space, file size) bind only there.
#pragma once

#include <sys/resource.h>

#include <functional>
#include <string>

namespace rp::testing {

struct ChildOutcome {
  int exit_code = -1;  // -1 when a signal ended the child
  int signal = 0;      // the signal that ended it, 0 when it exited
  std::string output;  // what it wrote to stdout and stderr
};

// Forks; the child's stdout and stderr go into `output`, and the child ends
// with what `body` returns (or by the signal that stops it).
ChildOutcome RunInChild(const std::function<int()>& body);

// For `body`: sets the soft and hard limit of `resource`; false when refused.
bool LimitResource(int resource, rlim_t value);

// True in sanitizer builds, whose shadow memory no address-space limit allows.
bool AddressSpaceLimitsUnusable();

}  // namespace rp::testing
