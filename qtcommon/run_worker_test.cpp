/*
 * Runs real jobs through a RunWorker and spins the Qt event loop until its signals arrive. Signals
 * are queued to the test's own thread, so nothing is delivered until qWaitFor or qWait runs.
 * HeldJob keeps a run open for as long as a test needs, and its atomic flags are shared between
 * the job's thread and the test.
 */
#include "qtcommon/run_worker.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <atomic>
#include <memory>

#include "qtcommon/progress_window.h"

namespace rp {
namespace {

// Done 1, total 4 and item "/data" give "1/4 /data", the text the progress test waits for.
QString Words(const RunProgress& p) { return QString("%1/%2 %3").arg(p.done).arg(p.total).arg(p.item.c_str()); }

// A job that reports once, then waits until it is let go or cancelled.
struct HeldJob {
  std::atomic<bool> release{false};
  std::atomic<bool> started{false};
  std::atomic<bool> saw_cancel{false};

  // The returned job captures this, so the HeldJob must outlive the run.
  RunWorker::Job Job() {
    return [this](const RunControl& control) {
      RunProgress p;
      p.done = 1;
      p.total = 4;
      p.item = "/data";
      control.Report(p);
      control.SettingNotSaved(Failure{FailureKind::Other, "No space left on device", "/p/MyData.ini"});
      // Set after both reports, so a test that sees it knows they were already sent.
      started = true;
      while (!release && !control.Cancelled()) QThread::msleep(1);
      RunResult r;
      if (control.Cancelled()) {
        saw_cancel = true;
        r.status = RunStatus::Cancelled;
      }
      r.output_path = "/out/list.txt";
      return r;
    };
  }
};

// The window is the worker's QObject parent. Each test's worker is a local, destroyed before the
// fixture's window, so the window doesn't delete it a second time.
class RunWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override { window = std::make_unique<QWidget>(); }
  std::unique_ptr<QWidget> window;
};

TEST_F(RunWorkerTest, RunsOffTheWindowThreadAndDeliversOnIt) {
  RunWorker worker(window.get(), Words);
  QSignalSpy finished(&worker, &RunWorker::Finished);
  QSignalSpy unsaved(&worker, &RunWorker::SettingNotSaved);
  std::thread::id job_thread;
  ASSERT_TRUE(worker.Start([&](const RunControl& control) {
    job_thread = std::this_thread::get_id();
    control.SettingNotSaved(Failure{FailureKind::AccessError, "Permission denied", "/p/MyData.ini"});
    return RunResult{};
  }));
  // Holds even if the job has already returned: running_ is cleared by Deliver, which needs the
  // event loop.
  EXPECT_TRUE(worker.Running());
  EXPECT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }));
  EXPECT_NE(job_thread, std::this_thread::get_id());
  EXPECT_FALSE(worker.Running());
  // Queued before the result, so it has arrived by the time Finished has.
  ASSERT_EQ(unsaved.count(), 1);
  EXPECT_EQ(unsaved[0][0].value<Failure>().path, "/p/MyData.ini");
  EXPECT_EQ(unsaved[0][0].value<Failure>().description, "Permission denied");
  EXPECT_TRUE(finished[0][0].value<RunResult>().ok());
}

TEST_F(RunWorkerTest, OneRunAtATime) {
  RunWorker worker(window.get(), Words);
  QSignalSpy finished(&worker, &RunWorker::Finished);
  HeldJob held;
  ASSERT_TRUE(worker.Start(held.Job()));
  // Refused while the first job is held; the refused job never runs, which is why the count below
  // reaches 2 and not 3.
  EXPECT_FALSE(worker.Start([](const RunControl&) { return RunResult{}; }));
  held.release = true;
  EXPECT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }));
  EXPECT_TRUE(worker.Start([](const RunControl&) { return RunResult{}; }));
  EXPECT_TRUE(QTest::qWaitFor([&] { return finished.count() == 2; }));
}

TEST_F(RunWorkerTest, ALongRunShowsItsProgressAndCancels) {
  RunWorker worker(window.get(), Words);
  // Shortens the two-second default so that the window appears soon; it must be set before Start,
  // which arms the timer with it.
  worker.SetProgressDelay(std::chrono::milliseconds(50));
  QSignalSpy finished(&worker, &RunWorker::Finished);
  HeldJob held;
  ASSERT_TRUE(worker.Start(held.Job()));
  EXPECT_TRUE(QTest::qWaitFor([&] { return worker.progress_window() && worker.progress_window()->isVisible(); }));
  // Waited for separately, as the window can appear before the job's report has come in.
  EXPECT_TRUE(QTest::qWaitFor([&] { return worker.progress_window()->text() == "1/4 /data"; }));
  EXPECT_EQ(worker.progress_window()->cancel_button()->text(), QStringLiteral("キャンセル"));
  worker.progress_window()->cancel_button()->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }));
  EXPECT_TRUE(finished[0][0].value<RunResult>().cancelled());
  EXPECT_FALSE(worker.progress_window()->isVisible());
}

TEST_F(RunWorkerTest, AShortRunShowsNoProgressWindow) {
  RunWorker worker(window.get(), Words);
  QSignalSpy finished(&worker, &RunWorker::Finished);
  ASSERT_TRUE(worker.Start([](const RunControl& c) {
    c.Report(1, 2);
    return RunResult{};
  }));
  EXPECT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }));
  // Gives a late timer or queued call the chance to create the window before the check.
  QTest::qWait(20);
  EXPECT_EQ(worker.progress_window(), nullptr);
}

TEST_F(RunWorkerTest, CancelAndWaitStopsTheRunAndDropsItsResult) {
  RunWorker worker(window.get(), Words);
  QSignalSpy finished(&worker, &RunWorker::Finished);
  HeldJob held;
  ASSERT_TRUE(worker.Start(held.Job()));
  // Ensures the job is really running, so that the cancel is seen inside its loop.
  EXPECT_TRUE(QTest::qWaitFor([&] { return held.started.load(); }));
  worker.CancelAndWait();
  EXPECT_TRUE(held.saw_cancel);
  EXPECT_FALSE(worker.Running());
  // Lets the queued result reach Deliver, which drops it because its generation is out of date.
  QTest::qWait(20);
  EXPECT_EQ(finished.count(), 0);
}

TEST_F(RunWorkerTest, DestroyedDuringARunCancelsIt) {
  // Declared outside the block so that it outlives the worker and saw_cancel can be read
  // afterwards.
  HeldJob held;
  {
    RunWorker worker(window.get(), Words);
    ASSERT_TRUE(worker.Start(held.Job()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return held.started.load(); }));
  }
  EXPECT_TRUE(held.saw_cancel);
  QTest::qWait(10);  // a result still queued must find nobody
}

}  // namespace
}  // namespace rp
