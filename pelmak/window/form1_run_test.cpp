// 作成: the control lock, the snapshot the run works on, and how each end of a run shows.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "common/cp932.h"
#include "qtcommon/progress_window.h"
#include "qtcommon/run_worker.h"
#include "pelmak/window/testing/form1_fixture.h"

namespace pelmak {
namespace {

// A run that reports once and then waits until the test lets it end or it is cancelled.
struct HeldRun {
  // The flags are atomic because the run sets and reads them on the worker's thread while the test
  // does the same on its own.
  std::atomic<bool> started{false};
  std::atomic<bool> release{false};
  std::atomic<bool> saw_cancel{false};
  std::atomic<bool> returned{false};
  bool unsaved_setting = false;
  // Plain fields need an order instead of a lock: `result` and `unsaved_setting` are set before
  // the run starts, and `seen` is filled before `started` is set, so a test may read it once Press
  // has returned.
  RunResult result;
  RunInput seen;

  // The returned function keeps a pointer to this object, so a HeldRun has to outlive the run. The
  // tests therefore release or cancel it, and wait for the end, before they return.
  std::function<RunResult(const RunInput&, const RunControl&)> Run() {
    return [this](const RunInput& in, const RunControl& control) {
      seen = in;
      control.Report(RunProgress{1, 3, 12, 34567, "/data/写真"});
      if (unsaved_setting)
        control.SettingNotSaved(rp::Failure{rp::FailureKind::Other, "No space left on device", "/p/MyData.ini"});
      started = true;
      while (!release && !control.Cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      RunResult r = result;
      // Cancelling wins over the prepared result, which is replaced by a fresh one carrying just
      // the Cancelled status.
      if (control.Cancelled()) {
        saw_cancel = true;
        r = RunResult{};
        r.status = RunStatus::Cancelled;
      }
      // Set last, so a test that sees it knows the run had reached its end and not merely noticed
      // the cancel.
      returned = true;
      return r;
    };
  }
};

// Start opens the window with a held run in place of the real one, and Press begins that run and
// returns while it is still waiting. Between Press and the release a test can look at the locked
// window for as long as it likes. Tests of the real run skip both and call Open themselves.
class Run : public testing::Form1Fixture {
 public:
  void Start(HeldRun& held) {
    Form1Setup setup = MakeSetup();
    setup.run = held.Run();
    Open(std::move(setup));
    worker = window->findChild<rp::RunWorker*>();
    ASSERT_NE(worker, nullptr);
    // The worker exists once the window is open, so the spy is made here, ahead of the click that
    // could lead to the signal.
    finished = std::make_unique<QSignalSpy>(worker, &rp::RunWorker::Finished);
  }
  void Press(HeldRun& held) {
    Find<QAbstractButton>("Command1")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.started.load(); }));
  }
  // Keyboard focus belongs to the active window; without this, QApplication::focusWidget would
  // have nothing to report.
  void Activate() { ASSERT_TRUE(rp::testing::ActivateWindow(window.get())); }
  bool Busy() const { return window->cursor().shape() == Qt::WaitCursor; }

  // Every control the lock takes, in its order.
  static constexpr const char* kLocked[] = {"Command1", "Command2", "Command3", "Command4", "Command5",
                                            "Command6", "Command7", "Command8", "Command9", "Check1",
                                            "Check2",   "Check3",   "Check4",   "Check5",   "Frame1",
                                            "Frame2"};
  // Names come back in the order of kLocked, so a test can compare them with a literal list.
  QStringList Disabled() const {
    QStringList names;
    for (const char* name : kLocked)
      if (!window->findChild<QWidget*>(name)->isEnabled()) names << name;
    return names;
  }

  // A child of the window, so this pointer is valid no longer than the window is.
  rp::RunWorker* worker = nullptr;
  std::unique_ptr<QSignalSpy> finished;
};

TEST_F(Run, TheLockTakesTheButtonsBoxesAndFramesAndTheRunWorksOnASnapshot) {
  // Both external-text boxes are switched on, so Command6 and Command7 start out enabled and their
  // being disabled below is the lock's doing.
  WriteIni(
      "gaibumae=1\r\ngaibuusiro=1\r\ngaibutextmae=/t/before.txt\r\nsyutusaki=/out/\r\nkeishiki=True\r\nhiduke=1\r\n");
  tree.File("program/Folders.txt", "/data/a\r\n/data/b\r\n");
  HeldRun held;
  Start(held);
  Find<QLineEdit>("Text2")->setText("disk.txt");
  Press(held);

  QStringList all;
  for (const char* name : kLocked) all << name;
  EXPECT_EQ(Disabled(), all);
  EXPECT_TRUE(Busy());
  // These stay enabled during a run, which is harmless to the run because it reads its own copy of
  // the values.
  for (const char* name : {"lstFolders", "List1", "List2", "Text2", "Label6"})
    EXPECT_TRUE(Find(name)->isEnabled()) << name;
  EXPECT_TRUE(window->findChild<QAction*>("bazyo")->isEnabled());
  EXPECT_TRUE(window->menuBar()->isEnabled());

  EXPECT_EQ(held.seen.target_folders, (std::vector<std::string>{"/data/a", "/data/b"}));
  EXPECT_EQ(held.seen.output_folder, "/out/");
  EXPECT_EQ(held.seen.output_file_name, "disk.txt");
  EXPECT_EQ(held.seen.text_before_path, "/t/before.txt");
  EXPECT_TRUE(held.seen.form == OutputForm::Txt && held.seen.naming == FolderNaming::NameOnly);
  EXPECT_TRUE(held.seen.check1 && !held.seen.check2 && held.seen.check3 && held.seen.check4 && !held.seen.check5);
  EXPECT_EQ(held.seen.program_folder, program);
  EXPECT_TRUE(held.seen.wait_until_seen);

  // lstFolders takes drops during the run; the run keeps its own list.
  const std::string more = tree.Folder("more");
  // The drop handler rewrites Folders.txt with three folders at once, while the run still holds
  // the two it was started with.
  EXPECT_TRUE(Drag(Find("lstFolders"), {QString::fromStdString(more)}));
  EXPECT_EQ(FoldersTxt(), "/data/a\r\n/data/b\r\n" + more + "\r\n");
  EXPECT_EQ(held.seen.target_folders.size(), 2u);

  held.release = true;
  EXPECT_TRUE(QTest::qWaitFor([&] { return finished->count() == 1; }));
}

TEST_F(Run, SuccessBeepsUnlocksThenTellsAndGivesTheFocusToExit) {
  WriteIni("gaibumae=0\r\ngaibuusiro=1\r\n");
  HeldRun held;
  Start(held);
  Activate();
  Press(held);
  // The checks run at the moment the message is shown, which pins the order in RunFinished: beep,
  // unlock, message. The focus moves after that, so it is checked further down.
  dialogs.on_message = [this](const rp::ScriptedDialogs::Shown&) {
    EXPECT_EQ(dialogs.beeps, 1);
    EXPECT_EQ(Disabled(), QStringList({"Command6"}));  // Check3 is not checked
    EXPECT_FALSE(Busy());
  };
  held.release = true;
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished->count() == 1; }));
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "作成できました");
  EXPECT_EQ(dialogs.messages[0].title, "リスト作成完了");
  EXPECT_EQ(dialogs.messages[0].icon, rp::Icon::Information);
  EXPECT_EQ(QApplication::focusWidget(), Find("Command5"));
  EXPECT_TRUE(Find("Command7")->isEnabled());
  window->hide();
}

TEST_F(Run, AFailureWarnsWhileStillLockedThenUnlocksWithoutMovingTheFocus) {
  HeldRun held;
  // The result must be in place before the run is released, as the run copies it on its way out.
  held.result.status = RunStatus::Failed;
  held.result.warning = "出力対象フォルダに存在しないフォルダが登録されています";
  Start(held);
  Activate();
  Find("Text2")->setFocus();
  Press(held);
  // The opposite order to success: the message appears with all 16 controls still disabled and the
  // wait cursor on.
  dialogs.on_message = [this](const rp::ScriptedDialogs::Shown&) {
    EXPECT_TRUE(Find("Command1")->isEnabled() == false);
    EXPECT_EQ(Disabled().size(), std::size(kLocked));
    EXPECT_TRUE(Busy());
  };
  held.release = true;
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished->count() == 1; }));
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "出力対象フォルダに存在しないフォルダが登録されています");
  EXPECT_EQ(dialogs.messages[0].title, "");
  EXPECT_EQ(dialogs.messages[0].icon, rp::Icon::Exclamation);
  EXPECT_EQ(dialogs.beeps, 0);
  // No box was checked for these two, so unlocking leaves them disabled.
  EXPECT_EQ(Disabled(), QStringList({"Command6", "Command7"}));
  EXPECT_FALSE(Busy());
  // Text2 is not part of the lock and so keeps the focus throughout; a disabled widget would have
  // lost it.
  EXPECT_EQ(QApplication::focusWidget(), Find("Text2"));
  window->hide();
}

TEST_F(Run, ALongRunShowsItsProgressAndCancelUnlocksWithoutAWord) {
  HeldRun held;
  Start(held);
  // With no delay the progress window appears at once, where a short run would normally end before
  // it is due.
  worker->SetProgressDelay(std::chrono::milliseconds(0));
  Press(held);
  ASSERT_TRUE(QTest::qWaitFor([&] { return worker->progress_window() && worker->progress_window()->isVisible(); }));
  // The window may show before the first report reaches it.
  EXPECT_TRUE(QTest::qWaitFor([&] { return worker->progress_window()->text().contains("/data/写真"); }));
  const QString text = worker->progress_window()->text();
  // The 34567 entries reported by the held run, grouped in threes by ProgressText.
  EXPECT_TRUE(text.contains("34,567")) << text.toStdString();
  EXPECT_EQ(worker->progress_window()->cancel_button()->text(), "キャンセル");
  worker->progress_window()->cancel_button()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished->count() == 1; }));
  EXPECT_TRUE(held.saw_cancel);
  // A cancelled run takes the same path through RunFinished as a failed one, but no warning is
  // shown for it.
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(dialogs.beeps, 0);
  EXPECT_EQ(Disabled(), QStringList({"Command6", "Command7"}));
  EXPECT_FALSE(Busy());
  EXPECT_FALSE(worker->progress_window()->isVisible());
}

TEST_F(Run, ClosingTheWindowDuringARunCancelsItAndWaitsForIt) {
  HeldRun held;
  Start(held);
  window->show();
  Press(held);
  window->close();
  // Read straight after close() returns, without waiting for events, so closing itself must have
  // waited for the run to end.
  EXPECT_TRUE(held.returned);
  EXPECT_TRUE(held.saw_cancel);
  // Gives a late Finished signal time to arrive; after closing there must be none, and so no
  // message either.
  QTest::qWait(50);
  EXPECT_EQ(finished->count(), 0);
  EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(Run, ASettingTheRunCouldNotSaveIsToldWhileItGoesOn) {
  HeldRun held;
  held.unsaved_setting = true;
  Start(held);
  Press(held);
  EXPECT_TRUE(QTest::qWaitFor([&] { return SaveFailures() == 1; }));
  // The English reason handed over by the run is shown in Japanese, followed by the path.
  EXPECT_EQ(dialogs.messages.back().text,
            "INIファイル保存に失敗しました\nデバイスに空き領域がありません\n/p/MyData.ini");
  // The run is still held at this point, so the message did not have to wait for its end.
  EXPECT_EQ(finished->count(), 0);
  held.release = true;
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished->count() == 1; }));
}

struct FormCase {
  const char* lines;
  const char* written;  // the list file's name
  const char* entry;    // how the file a.txt shows in it
};

// The real run, end to end: the list file, the saved settings, the folder the pickers start in.
TEST_F(Run, TheListIsWrittenInTheChosenFormAndThePickersStartInTheLastFolder) {
  const std::string data = tree.Folder("data");
  tree.File("data/a.txt", "abc");
  tree.Folder("data/sub");
  // The same folder is listed in both forms. Text2 says list.txt each time, and for CSV the
  // extension is exchanged when the file is written.
  for (const FormCase& c : {FormCase{"keishiki=True\r\nkakutyo=1\r\n", "list.txt", "*  a.txt\r\n"},
                            FormCase{"keishiki=False\r\nkakutyo=1\r\n", "list.csv", "*  ,a.txt,\r\n"}}) {
    SCOPED_TRACE(c.written);
    dialogs.messages.clear();
    WriteIni(c.lines);
    tree.File("program/Folders.txt", data + "\r\n");
    Open();
    QSignalSpy done(window->findChild<rp::RunWorker*>(), &rp::RunWorker::Finished);
    Find<QAbstractButton>("Command1")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() == 1; }, 20000));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "作成できました");
    ASSERT_TRUE(tree.Exists(std::string("program/") + c.written));
    const std::string list = rp::DecodeCp932(tree.Read(std::string("program/") + c.written));
    // rfind with position 0 tests for a prefix: the list has to open with a line of 60 slashes.
    EXPECT_EQ(list.rfind(std::string(60, '/') + "\r\n", 0), 0u) << list;
    EXPECT_NE(list.find(c.entry), std::string::npos) << list;
    EXPECT_NE(list.find("このリストはPelorinによって作成されました\r\n"), std::string::npos);
    EXPECT_EQ(Ini("syutusaki"), program);
    // The name as typed is saved, not the one written, so it reads list.txt after the CSV pass
    // too.
    EXPECT_EQ(Ini("filena"), "list.txt");
    // RunFinished makes the last target folder the current one; here that is the single folder
    // registered.
    EXPECT_EQ(QDir::currentPath().toStdString(), data);
    window.reset();
  }
}

// The system's reason in Japanese whatever the desktop's language; here the
// real run, in a folder where no file can be created.
TEST_F(Run, AListThatCannotBeCreatedShowsTheSystemsReasonInJapaneseAndThePath) {
  if (!rp::IsFolder("/proc/self")) GTEST_SKIP() << "no /proc";
  tree.File("program/Folders.txt", tree.Folder("data") + "\r\n");
  // Creating a file in /proc fails with "no such file or directory" whatever the user's rights, so
  // the test does not depend on permissions.
  WriteIni("syutusaki=/proc/\r\nkeishiki=True\r\n");
  Open();
  QSignalSpy done(window->findChild<rp::RunWorker*>(), &rp::RunWorker::Finished);
  Find<QAbstractButton>("Command1")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() == 1; }, 20000));
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "そのようなファイルやディレクトリはありません\n/proc/list.txt");
  EXPECT_EQ(dialogs.messages[0].icon, rp::Icon::Exclamation);
}

// The CSV name of Text2 as the window makes it: a dated name keeps its date,
// and no name left is refused with the missing-name warning.
TEST_F(Run, TheCsvNameKeepsEveryCharacterOfANameWithoutAnExtension) {
  tree.File("program/Folders.txt", tree.Folder("data") + "\r\n");
  // A null second value means the run must be refused. The first name has no dot, so .csv is added
  // to the whole of it; list.txt swaps its extension; an empty name and a bare .txt leave nothing
  // in front of one.
  const std::pair<const char*, const char*> cases[] = {
      {"nas-2026-12-25", "nas-2026-12-25.csv"}, {"list.txt", "list.csv"}, {"", nullptr}, {".txt", nullptr}};
  for (const auto& [name, written] : cases) {
    SCOPED_TRACE(name);
    dialogs.messages.clear();
    WriteIni("keishiki=False\r\n");
    Open();
    // Changing the text is enough, as Command1 reads Text2 when it is pressed.
    Find<QLineEdit>("Text2")->setText(QString::fromUtf8(name));
    QSignalSpy done(window->findChild<rp::RunWorker*>(), &rp::RunWorker::Finished);
    Find<QAbstractButton>("Command1")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() == 1; }, 20000));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    if (written) {
      EXPECT_EQ(dialogs.messages[0].text, "作成できました");
      EXPECT_TRUE(tree.Exists(std::string("program/") + written));
    } else {
      EXPECT_EQ(dialogs.messages[0].text, "出力ファイル名が指定されていません");
      EXPECT_EQ(dialogs.messages[0].icon, rp::Icon::Exclamation);
    }
    window.reset();
  }
  // The folder is shared by the four passes, so an exact comparison also shows that the refused
  // names left no file behind and that no list.txt was made along the way.
  EXPECT_EQ(tree.Names("program"),
            (std::set<std::string>{"Folders.txt", "MyData.ini", "list.csv", "nas-2026-12-25.csv"}));
}

}  // namespace
}  // namespace pelmak
