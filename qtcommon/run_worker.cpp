/*
 * Runs a job on a std::thread and brings what it reports back to the window's thread through
 * queued calls. Start clears the shared state, launches the job and arms the timer; Deliver ends
 * the run and emits Finished. The mutex guards the latest report and its posted flag and cancel_
 * is atomic, while running_ and generation_ are touched on the window's thread alone.
 */
#include "qtcommon/run_worker.h"

#include <QMetaObject>
#include <QWidget>

#include "qtcommon/progress_window.h"

namespace rp {

RunWorker::RunWorker(QWidget* window, ProgressText text) : QObject(window), window_(window), text_(std::move(text)) {
  progress_timer_.setSingleShot(true);
  connect(&progress_timer_, &QTimer::timeout, this, &RunWorker::ShowProgress);
}

// Must join before the members go: destroying a std::thread that is still joinable ends the
// program.
RunWorker::~RunWorker() { CancelAndWait(); }

bool RunWorker::Start(Job job) {
  if (running_) return false;
  if (thread_.joinable()) thread_.join();  // the last run's thread, already past its end
  // Cleared before the thread exists, or a run after a cancelled one would stop at once.
  cancel_ = false;
  const uint64_t generation = ++generation_;
  {
    std::lock_guard lock(progress_mutex_);
    latest_ = {};
    progress_posted_ = false;
  }
  RunControl control;
  control.cancel = &cancel_;
  control.progress = [this](const RunProgress& p) { PostProgress(p); };
  control.setting_not_saved = [this](const Failure& failure) {
    QMetaObject::invokeMethod(this, [this, failure] { emit SettingNotSaved(failure); }, Qt::QueuedConnection);
  };
  try {
    thread_ = std::thread([this, generation, job = std::move(job), control = std::move(control)] {
      RunResult result = job(control);
      QMetaObject::invokeMethod(
          this, [this, generation, result = std::move(result)]() mutable { Deliver(generation, std::move(result)); },
          Qt::QueuedConnection);
    });
  } catch (const std::system_error&) {
    // No thread to be had: the run fails as it would have inside.
    RunResult result;
    result.status = RunStatus::Failed;
    result.failure = FailureFromException(std::current_exception(), {});
    // Set although no thread runs, so that Deliver ends this run like any other and Finished comes
    // after Start has returned.
    running_ = true;
    QMetaObject::invokeMethod(
        this, [this, generation, result]() mutable { Deliver(generation, std::move(result)); }, Qt::QueuedConnection);
    return true;
  }
  running_ = true;
  progress_timer_.start(delay_);
  return true;
}

void RunWorker::Cancel() { cancel_ = true; }

void RunWorker::CancelAndWait() {
  cancel_ = true;
  // With run 1 under way this makes 2, so a queued Deliver(1) returns early; the next Start uses
  // 3.
  ++generation_;  // its result, still queued, is dropped
  if (thread_.joinable()) thread_.join();
  running_ = false;
  progress_timer_.stop();
  if (progress_) progress_->hide();
}

void RunWorker::Deliver(uint64_t generation, RunResult result) {
  if (generation != generation_) return;
  if (thread_.joinable()) thread_.join();
  // Cleared before the emit, so a slot on Finished can call Start again.
  running_ = false;
  progress_timer_.stop();
  if (progress_) progress_->hide();
  emit Finished(result);
}

void RunWorker::ShowProgress() {
  if (!running_) return;
  if (!progress_) {
    progress_ = new ProgressWindow(window_);
    connect(progress_, &ProgressWindow::CancelClicked, this, &RunWorker::Cancel);
  }
  RunProgress p;
  {
    std::lock_guard lock(progress_mutex_);
    p = latest_;
  }
  progress_->Show(text_(p), p.done, p.total);
}

// Reports arrive far faster than anyone reads them: keep the latest, and
// have one queued call at a time take it.
void RunWorker::PostProgress(const RunProgress& p) {
  std::lock_guard lock(progress_mutex_);
  latest_ = p;
  if (progress_posted_) return;
  progress_posted_ = true;
  QMetaObject::invokeMethod(this, &RunWorker::TakeProgress, Qt::QueuedConnection);
}

void RunWorker::TakeProgress() {
  RunProgress p;
  {
    std::lock_guard lock(progress_mutex_);
    p = latest_;
    // Cleared under the same lock as the copy: a report arriving later posts a new call and isn't
    // lost.
    progress_posted_ = false;
  }
  if (running_ && progress_ && progress_->isVisible()) progress_->Show(text_(p), p.done, p.total);
}

}  // namespace rp
