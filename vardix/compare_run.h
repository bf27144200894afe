// The comparison run of Vardix: two list files in, the kept entry lines of the first between a title and a footer out.
#pragma once

#include <cstddef>
#include <string>

#include "common/file_failure.h"
#include "common/run_control.h"

namespace vardix {

enum class Mode {
  BothLists,      // keep a first-list line whose name occurs in the second list
  FirstListOnly,  // keep it when the name occurs nowhere in the second list
};

// The window's values at the moment a run button is pressed.
struct CompareInput {
  std::string first_list;        // entry 0 of List1
  std::string second_list;       // entry 0 of List2
  std::string output_folder;     // Label3, normally ending in "/"
  std::string output_file_name;  // Text7; joined to the folder with nothing between
  Mode mode = Mode::BothLists;
  std::string settings_file;     // MyData2.ini, where `filena` is stored; empty: store nothing
};

struct CompareResult {
  rp::Failure failure;
  size_t line_number = 0;       // the first-list line that failed, 0 when no line did
  std::string warning;          // the warning box's text, empty on success
  bool settings_saved = true;   // false: "INIファイル保存に失敗しました" is to be shown before the outcome
  bool cancelled = false;       // nothing was written and no warning is due

  bool ok() const { return !failure && !cancelled; }
};

// Progress goes to `control` in thousandths of the run, from the calling thread.
CompareResult CompareLists(const CompareInput& input, const rp::RunControl& control = {});

// The warning for a failure of the run.
std::string WarningFor(const rp::Failure& failure, size_t line_number);

}  // namespace vardix
