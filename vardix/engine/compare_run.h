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

// Cancelled: nothing was written and no warning is due. A failed save of
// `filena` is in `unsaved_keys` ("INIファイル保存に失敗しました" before the outcome).
using CompareResult = rp::RunResult;

// Progress goes to `control` in thousandths of the run, from the calling
// thread. Never throws: whatever stops the run is its failure.
CompareResult CompareLists(const CompareInput& input, const rp::RunControl& control = {});

// The warning for a failure of the run.
std::string WarningFor(const rp::Failure& failure, size_t line_number);

}  // namespace vardix
