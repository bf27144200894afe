// The extraction of Ostrum: the lines of a list file that hold a keyword, each under its folder's header.
#pragma once

#include <string>

#include "common/file_failure.h"
#include "common/run_control.h"

namespace ostrum {

// Cancelled: nothing was written and no warning is due.
using ExtractResult = rp::RunResult;

// Reads the list file at `source_path` whole, then writes the extraction to
// `output_path`, which may name the source itself. `keyword` is UTF-8 and is
// looked for in the decoded lines, whole and exactly. Progress goes to
// `control` in thousandths of the run (reading the source, then the search),
// from the calling thread. Never
// throws: whatever stops the run is its failure.
ExtractResult ExtractKeywordLines(const std::string& source_path, const std::string& keyword,
                                  const std::string& output_path, const rp::RunControl& control = {});

// The warning for a failure kind of the run.
std::string WarningFor(const rp::Failure& failure);

}  // namespace ostrum
