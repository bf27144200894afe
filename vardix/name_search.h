// Which names of the first list occur in the second-list text.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/run_control.h"

namespace vardix {

// found[i] tells whether names[i] occurs in `text` (an empty name: whether the
// text is not empty). `known` are parts of `text` already known to occur in it
// (the names of the second list's own entry lines): a name equal to one of
// them needs no search, and the automaton is built over the others only.
// Empty when the run was cancelled meanwhile.
std::vector<uint8_t> FindNames(const std::vector<std::string_view>& names, std::string_view text,
                               const std::vector<std::string_view>& known, const rp::RunControl& control = {});

}  // namespace vardix
