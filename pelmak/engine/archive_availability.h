// Whether the archive readers behind the entry counts are there: the check made when Check5 is checked.
#pragma once

#include <string>

#include "common/file_failure.h"

namespace pelmak {

// Which of the three readers libarchive offers.
struct ArchiveReaders {
  bool lzh = false;
  bool zip = false;
  bool rar = false;
};

// Asks the libarchive this program runs with.
ArchiveReaders ProbeArchiveReaders();

// The names of the missing readers in the order LZH, ZIP, RAR, joined by ",",
// then the fixed text; "" when all three are there.
std::string ArchiveAvailabilityMessage(const ArchiveReaders& readers);

// The change of Check5 to `checked`, as its Click handles it: a box checked
// with a reader missing is unchecked again and `message` says why; then
// Check5's key in `my_data_ini` stores the state the box ends in. `saved` is
// false when that write failed, and `save_failure` says why.
struct Check5Outcome {
  bool checked = false;
  std::string message;
  bool saved = false;
  rp::Failure save_failure;
};
Check5Outcome ChangeCheck5(bool checked, const std::string& my_data_ini, const ArchiveReaders& readers);

}  // namespace pelmak
