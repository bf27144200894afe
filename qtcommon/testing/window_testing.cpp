/*
 * Helpers that drive a real window as a user would: clicking buttons by object name, waiting for a
 * run to finish, cancelling or closing midway, and dragging files onto a widget. The run helpers
 * spin the event loop with qWaitFor, which gives up after its timeout, so a stuck run yields false
 * and not a hang. HeldRun is used from both sides: Hold blocks on the job's thread while
 * CloseDuringRun polls it from the window's.
 */
#include "qtcommon/testing/window_testing.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <QWidget>
#include <chrono>

#include "common/cp932.h"
#include "qtcommon/progress_window.h"
#include "qtcommon/run_worker.h"
#include "common/run_control.h"

namespace rp::testing {

void Click(const QWidget& window, const char* name) {
  if (auto* button = Child<QPushButton>(window, name)) button->click();
}

bool ClickAndWaitForRun(const QWidget& window, RunWorker& worker, const char* button) {
  // The spy must exist before the click, or an early Finished would go uncounted.
  QSignalSpy finished(&worker, &RunWorker::Finished);
  Click(window, button);
  return QTest::qWaitFor([&] { return finished.count() == 1; });
}

bool CancelThroughProgressWindow(const QWidget& window, RunWorker& worker, const char* button, const QString& text) {
  // With no delay the timer fires on the next turn of the event loop, so even a brief run shows
  // its window.
  worker.SetProgressDelay(std::chrono::milliseconds(0));
  QSignalSpy finished(&worker, &RunWorker::Finished);
  Click(window, button);
  const bool shown = QTest::qWaitFor([&] {
    const ProgressWindow* p = worker.progress_window();
    return p && p->isVisible() && p->text() == text;
  });
  EXPECT_TRUE(shown) << "progress window showing " << text.toStdString();
  // Without this return the next line could use a progress window that was never created.
  if (!shown) return false;
  worker.progress_window()->cancel_button()->click();
  return QTest::qWaitFor([&] { return finished.count() == 1; }) && finished[0][0].value<RunResult>().cancelled() &&
         !worker.progress_window()->isVisible();
}

bool CloseDuringRun(QWidget& window, RunWorker& worker, const HeldRun& held, const char* button) {
  if (!ActivateWindow(&window)) return false;
  QSignalSpy finished(&worker, &RunWorker::Finished);
  Click(window, button);
  if (!QTest::qWaitFor([&] { return held.holding(); })) return false;
  window.close();
  // Checked right after close(), with no event loop between: the close itself must have waited for
  // the run to stop.
  const bool stopped = !window.isVisible() && !held.holding() && !worker.Running();
  // Time for a wrongly delivered Finished to show up in the spy.
  QTest::qWait(50);
  return stopped && finished.count() == 0;
}

// Each line, the last included, ends in CRLF; no lines give an empty string.
std::string ListFileBytes(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += EncodeCp932(l) + "\r\n";
  return out;
}

std::string EntryLine(std::string_view name) { return ":     512Byte  *  " + std::string(name); }

std::unique_ptr<QMimeData> FileDragData(const QStringList& paths) {
  auto data = std::make_unique<QMimeData>();
  QList<QUrl> urls;
  for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
  data->setUrls(urls);
  return data;
}

// Sends enter, three moves and a drop directly to the receiver, whatever the earlier answers were,
// so each step's answer is recorded on its own.
DragOutcome DragOnto(QWidget* receiver, const QMimeData& data) {
  const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
  DragOutcome out;
  QDragEnterEvent enter(QPoint(4, 4), actions, &data, Qt::LeftButton, Qt::NoModifier);
  // Starts as refused, so that isAccepted is true only if the receiver accepted it.
  enter.ignore();
  QApplication::sendEvent(receiver, &enter);
  out.entered = enter.isAccepted();
  out.moved = true;
  for (int x : {5, 20, 60}) {
    QDragMoveEvent move(QPoint(x, 6), actions, &data, Qt::LeftButton, Qt::NoModifier);
    move.ignore();
    QApplication::sendEvent(receiver, &move);
    // One refused move makes the whole result false.
    out.moved = out.moved && move.isAccepted();
  }
  QDropEvent drop(QPointF(60, 6), actions, &data, Qt::LeftButton, Qt::NoModifier);
  drop.ignore();
  QApplication::sendEvent(receiver, &drop);
  out.dropped = drop.isAccepted();
  return out;
}

bool ActivateWindow(QWidget* window) {
  window->show();
  QApplication::setActiveWindow(window);
  return QTest::qWaitForWindowActive(window);
}

bool HeldRun::Hold(const RunControl& control) {
  ++calls_;
  holding_ = true;
  while (!release_ && !control.Cancelled()) QThread::msleep(1);
  // Cleared before returning, so holding() is false once the job's thread has been joined.
  holding_ = false;
  return control.Cancelled();
}

}  // namespace rp::testing
