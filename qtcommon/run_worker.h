// One engine run at a time on its own thread, for every window: progress by queued calls, a progress window
// after about two seconds, cancel, and the result back on the window's thread.
#pragma once

#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "qtcommon/progress_window.h"
#include "common/run_control.h"

class QWidget;

namespace rp {

class RunWorker : public QObject {
  Q_OBJECT

 public:
  using Job = std::function<RunResult(const RunControl&)>;
  using ProgressText = std::function<QString(const RunProgress&)>;

  static constexpr std::chrono::milliseconds kProgressDelay{2000};

  // `window` owns the progress window; `text` words a progress report.
  RunWorker(QWidget* window, ProgressText text);
  ~RunWorker() override;  // cancels a run under way and waits for it

  // Starts `job` on the worker thread with a control whose cancel flag, progress
  // and settings callbacks lead here. False, and nothing started, while a run
  // is under way.
  bool Start(Job job);
  bool Running() const { return running_; }

  // Asks the run to stop; it then ends as cancelled and writes nothing.
  void Cancel();
  // Cancels and blocks until the worker thread has stopped; `Finished` is not
  // emitted for that run. For a window that closes during a run.
  void CancelAndWait();

  void SetProgressDelay(std::chrono::milliseconds delay) { delay_ = delay; }
  ProgressWindow* progress_window() const { return progress_; }

 signals:
  // On the window's thread, once per started run (unless CancelAndWait).
  void Finished(const rp::RunResult& result);
  // A settings file of the run could not be written; on the window's thread, while the run goes on.
  void SettingNotSaved(const rp::Failure& failure);

 private:
  void Deliver(uint64_t generation, RunResult result);
  void ShowProgress();
  void PostProgress(const RunProgress& p);
  void TakeProgress();

  QWidget* window_;
  ProgressText text_;
  QPointer<ProgressWindow> progress_;
  QTimer progress_timer_;
  std::chrono::milliseconds delay_ = kProgressDelay;
  std::thread thread_;
  std::atomic<bool> cancel_{false};
  bool running_ = false;
  uint64_t generation_ = 0;  // of the run under way; a result of another is dropped

  std::mutex progress_mutex_;
  RunProgress latest_;
  bool progress_posted_ = false;
};

}  // namespace rp

Q_DECLARE_METATYPE(rp::RunResult)
Q_DECLARE_METATYPE(rp::Failure)
