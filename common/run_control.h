// The one shape every engine run shares: how a caller steers it, what it reports, and how it ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_failure.h"

namespace rp {

// Where a run stands. `done` and `total` are in units each engine names
// (thousandths of the run, bytes read, target folders); the rest is for
// list runs and stays 0 or empty elsewhere.
struct RunProgress {
  uint64_t done = 0;
  uint64_t total = 0;
  uint64_t folders = 0;  // folders read so far, at every level
  uint64_t entries = 0;  // entries seen so far, at every level
  std::string item;      // what is being worked on: the target folder walked
};

// Callbacks are called on the thread that runs the engine.
struct RunControl {
  const std::atomic<bool>* cancel = nullptr;  // set from any thread; the run then writes nothing
  std::function<void(const RunProgress&)> progress;            // now and then, about ten times a second at most
  // A settings file could not be written: once a run, with the first failure; the run goes on.
  std::function<void(const Failure& failure)> setting_not_saved;
  unsigned threads = 0;                                         // worker threads; 0: one per processor

  bool Cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
  void Report(const RunProgress& p) const {
    if (progress) progress(p);
  }
  void Report(uint64_t done, uint64_t total) const {
    if (progress) progress(RunProgress{done, total, 0, 0, {}});
  }
  void SettingNotSaved(const Failure& failure) const {
    if (setting_not_saved) setting_not_saved(failure);
  }
};

enum class RunStatus { Succeeded, Cancelled, Failed };

struct RunResult {
  RunStatus status = RunStatus::Succeeded;
  Failure failure;                        // when Failed
  std::string warning;                    // the warning box's text, when Failed
  std::string output_path;                // the file written, on success
  std::vector<std::string> unsaved_keys;  // settings whose save failed, in the order tried
  Failure settings_failure;               // why the first of them failed
  size_t line_number = 0;                 // the input line that failed, 0 when no line did
  std::vector<Failure> skipped;           // what a run told to go on left out, by path

  bool ok() const { return status == RunStatus::Succeeded; }
  bool cancelled() const { return status == RunStatus::Cancelled; }
};

// The failure an exception stands for, with `path` as the path concerned:
// running out of memory is ENOMEM, a system error keeps its own code.
Failure FailureFromException(std::exception_ptr error, const std::string& path);

// Runs `body` and turns anything it throws into a failed result, so that no
// exception ever leaves an engine run (it may run on a worker thread).
// `warning_for` gives the warning text of a failure.
template <typename Body, typename WarningFor>
RunResult GuardRun(const std::string& path, Body&& body, WarningFor&& warning_for) noexcept {
  try {
    return body();
  } catch (...) {
    RunResult result;
    result.status = RunStatus::Failed;
    result.failure = FailureFromException(std::current_exception(), path);
    try {
      result.warning = warning_for(result.failure);
    } catch (...) {
      // Not even the warning could be made: the failure itself still tells.
    }
    return result;
  }
}

}  // namespace rp
