// What every pelorin-cli run shares around its engine: Ctrl+C, the output "-" for standard output,
// and the one way a run's failure is told.
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "common/run_control.h"

namespace cli {

// From the start of main(): Ctrl+C (SIGINT) sets the flag that every run
// watches, so that the engine stops and writes nothing; a call blocked in the
// system (a FIFO opened) returns. Never restored: the process ends after its run.
void CatchInterrupt();
const std::atomic<bool>* InterruptFlag();
bool Interrupted();

// OUTPUT as a run gets it: a path, or for "-" a file in a private temporary
// folder whose bytes go to standard output once the run has made it whole.
class OutputTarget {
 public:
  explicit OutputTarget(std::string output);
  ~OutputTarget();
  OutputTarget(const OutputTarget&) = delete;
  OutputTarget& operator=(const OutputTarget&) = delete;

  bool to_stdout() const { return to_stdout_; }
  // The path the engine writes; for "-" in the temporary folder, "" when none could be made.
  const std::string& path() const { return path_; }
  // The failure of making the temporary folder, for "-".
  const rp::Failure& failure() const { return failure_; }
  // For "-": copies the written file to standard output and flushes it.
  rp::Failure Deliver();

 private:
  bool to_stdout_ = false;
  std::string folder_;
  std::string path_;
  rp::Failure failure_;
};

// The one report of a failed run, in the command's own words with the path
// quoted: "pelorin-cli list: cannot write 'PATH': DESCRIPTION" where `writing`,
// "cannot read" otherwise.
void PrintRunFailure(const Command& command, const rp::Failure& failure, bool writing, size_t line_number = 0);

// The exit status of a run's result, its failure or cancel told on stderr
// (Ctrl+C pressed cancels, whatever the engine ended with);
// `writing`: the failure, if any, is on the file the run writes.
int ExitStatusOf(const Command& command, const rp::RunResult& result, bool writing);

// A run that reads `inputs` and writes `output` (a path, or "-"): `run` gets
// the path to write; what the run ended with is told. Returns the exit status.
int RunWithOutput(const Command& command, const std::string& output, const std::vector<std::string>& inputs,
                  const std::function<rp::RunResult(const std::string& path, const rp::RunControl& control)>& run);

// A note on stderr, as "pelorin-cli list: TEXT".
void PrintNote(const Command& command, const std::string& text);

// Flushes standard output; false (with a message) when what was printed could not be written.
bool FlushStandardOutput();

}  // namespace cli
