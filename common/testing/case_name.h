// A parameterised case's name for GoogleTest, made from its description.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace rp::testing {

// Letters and digits kept, everything else "_": "a FIFO" gives "a_FIFO".
inline std::string CaseName(std::string_view what) {
  std::string name;
  for (char c : what) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

}  // namespace rp::testing
