// Who Pelorin is: the names it goes by, its title and its version.
#pragma once

#include "qtcommon/app_start.h"

namespace pelmak {

inline constexpr char kProgramTitle[] = "Pelorin";
inline constexpr int kVersionMajor = 2;
inline constexpr int kVersionMinor = 82;
inline constexpr int kVersionRevision = 0;

inline rp::ProgramIdentity PelorinIdentity() {
  return {QStringLiteral("pelmak"), QString::fromLatin1(kProgramTitle), QStringLiteral("pelorin"),
          QStringLiteral("io.github.pelorin_suite.pelorin")};
}

}  // namespace pelmak
