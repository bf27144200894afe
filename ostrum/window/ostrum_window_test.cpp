/*
 * Drives the window with scripted dialogs and checks its controls, messages, settings and output
 * files. Choose fills in a run's inputs through the pickers and RunAndWait starts the run with
 * Command3; files are kept in a temporary tree. Tests that need a run to be under way replace the
 * extraction with one that waits inside until it is released or cancelled. Behaviour shared with
 * other list windows is tested at the end through OstrumWindowKind.
 */
#include "ostrum/window/ostrum_window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <cerrno>
#include <cstring>

#include "common/cp932.h"
#include "common/ini_file.h"
#include "qtcommon/dialogs.h"
#include "qtcommon/list_entry.h"
#include "qtcommon/progress_window.h"
#include "qtcommon/testing/list_tool_window_behaviour.h"
#include "qtcommon/testing/ui_form.h"
#include "qtcommon/testing/window_testing.h"
#include "common/testing/temp_tree.h"
#include "vardix/window/vardix_window.h"

namespace ostrum {
namespace {

using rp::testing::TempTree;
using Lines = std::vector<std::string>;

using rp::testing::EntryLine;
using rp::testing::ListFileBytes;

const std::string kRule(60, '/');

// Three folder blocks; the keyword 写真 is in the first and the last, and in
// the first one's folder line, which is never searched.
const Lines kList = {kRule,
                     "/data/写真アルバム",
                     kRule,
                     EntryLine("写真1.jpg"),
                     EntryLine("memo.txt"),
                     "",
                     kRule,
                     "/data/docs",
                     kRule,
                     EntryLine("readme.txt"),
                     "",
                     kRule,
                     "/data/c",
                     kRule,
                     EntryLine("旅行の写真.png"),
                     ""};
// The block of /data/docs falls out with its header, and memo.txt with it. The folder line
// /data/写真アルバム is here because an entry below it matches, not for the keyword in it. The empty
// string at the end is the line break that closes the file.
const Lines kExtracted = {kRule, "/data/写真アルバム",        kRule, EntryLine("写真1.jpg"), "", kRule, "/data/c",
                          kRule, EntryLine("旅行の写真.png"), ""};

QString Q(const std::string& s) { return QString::fromStdString(s); }

class OstrumWindowTest : public rp::testing::ListToolWindowTest<OstrumWindow> {
 protected:
  // The source through its picker, the output folder through its own, and the keyword typed.
  void Choose(const std::string& source, const std::string& folder, const QString& keyword) {
    // The scripted answers have to be in place before the clicks, since the pickers take their
    // answers from them.
    dialogs.files = {Q(source)};
    dialogs.folders = {Q(folder)};
    Click("Command1");
    Click("Command6");
    Find<QLineEdit>("Text1")->setText(keyword);
  }
  // This hides the base method of the same name, so the call has to be qualified: plain lookup
  // would stop at this class and find no version that takes a button.
  void RunAndWait() { ListToolWindowTest::RunAndWait("Command3"); }
  bool Command3Enabled() const { return Find<QPushButton>("Command3")->isEnabled(); }
};

TEST_F(OstrumWindowTest, ControlsAreTheFormsAndFontsAndMarksAreSet) {
  Open();
  EXPECT_EQ(rp::testing::ExpectWindowIsForm(*window, OSTRUM_UI, {"Label3", "Text7"}), 12);
  EXPECT_FALSE(window->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  for (const char* name : {"Label1", "Command1", "Label4", "Label3", "Label5", "Text7", "Command5"}) {
    const QFont f = Find(name)->font();
    EXPECT_EQ(f.families().value(0), "ＭＳ Ｐ明朝") << name;
    EXPECT_TRUE(f.families().contains("IPAPMincho")) << name;
    EXPECT_EQ(f.pointSizeF(), 9) << name;
  }
  const QFont big = Find("Command3")->font();
  EXPECT_EQ(big.families().value(0), "ＭＳ Ｐゴシック");
  EXPECT_TRUE(big.families().contains("IPAPGothic"));
  EXPECT_DOUBLE_EQ(big.pointSizeF(), 14.25);
  EXPECT_TRUE(big.bold());
  // Qt sets WA_SetFont on a widget that was given a font of its own, so this notices a setFont
  // call even if the result looks the same.
  for (const char* name : {"List1", "Command6", "Label2", "Text1"})
    EXPECT_FALSE(Find(name)->testAttribute(Qt::WA_SetFont)) << name << " keeps the desktop's font";
  for (const char* name : {"Command1", "Command6"}) {
    EXPECT_FALSE(Find<QPushButton>(name)->icon().isNull()) << name;
    EXPECT_FALSE(Find<QPushButton>(name)->accessibleName().isEmpty()) << name;
  }
  EXPECT_EQ(Find<QListWidget>("List1")->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(Find<QListWidget>("List1")->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST_F(OstrumWindowTest, FilesOpenedWithTheProgramAreDroppedOnTheSourceList) {
  Open();
  window->OpenFiles({"/l/list.txt", "/l/other.csv"});
  auto* list = Find<QListWidget>("List1");
  EXPECT_EQ(rp::FirstEntry(list), "/l/list.txt");
  EXPECT_EQ(list->count(), 2);
  window->OpenFiles({"/l/memo.doc"});
  EXPECT_EQ(rp::FirstEntry(list), "/l/list.txt");
}

TEST_F(OstrumWindowTest, TheKeywordComesThroughTheInputMethod) {
  Open();
  auto* text1 = Find<QLineEdit>("Text1");
  EXPECT_TRUE(text1->testAttribute(Qt::WA_InputMethodEnabled));
  // Pre-edit text is still being composed and is not part of text(); only the commit string below
  // is inserted.
  QInputMethodEvent preedit("しゃしん", {});
  QApplication::sendEvent(text1, &preedit);
  QInputMethodEvent commit;
  commit.setCommitString("写真");
  QApplication::sendEvent(text1, &commit);
  EXPECT_EQ(text1->text(), "写真");
}

TEST_F(OstrumWindowTest, ExtractsTheKeywordLinesTwiceAlikeAndThenFocusesTheExitButton) {
  const std::string source = t.File("lists/一覧.txt", ListFileBytes(kList));
  Open();
  // QApplication::focusWidget() is null while no window of the program is active, so the focus
  // checks below need this.
  ASSERT_TRUE(rp::testing::ActivateWindow(window.get()));
  Choose(source, t.Folder("out"), "写真");
  Find<QLineEdit>("Text7")->setText("抽出結果.txt");
  // Called while the message is up, the moment at which the order of enabling and message can be
  // seen.
  dialogs.on_message = [&](const rp::ScriptedDialogs::Shown&) {
    EXPECT_TRUE(Command3Enabled()) << "enabled before the completion message";
  };
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    RunAndWait();
    EXPECT_EQ(t.Read("out/抽出結果.txt"), ListFileBytes(kExtracted));
    EXPECT_EQ(dialogs.beeps, run);
    ASSERT_EQ(dialogs.messages.size(), static_cast<size_t>(run));
    EXPECT_EQ(dialogs.messages.back().text, "作成できました");
    EXPECT_EQ(dialogs.messages.back().title, "リスト作成完了");
    EXPECT_EQ(dialogs.messages.back().icon, rp::Icon::Information);
    EXPECT_EQ(QApplication::focusWidget(), Find("Command5"));
    EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
  }
  EXPECT_EQ(Ini("filena"), "抽出結果.txt");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_FALSE(window->isVisible()) << "Enter on 終了 ends the program";
}

// The text depends on the kind of failure, so a missing source folder gives the same warning as a
// missing output folder. In each row the file name is saved, no output is written and there is no
// beep.
TEST_F(OstrumWindowTest, FailuresByKindWithCommand3DisabledUntilTheWarningIsClosed) {
  const std::string source = t.File("list.txt", ListFileBytes(kList));
  t.Symlink("loop.txt", "loop.txt");
  const std::string loop = t.Path("loop.txt"), out = t.Folder("out");
  const struct {
    const char* what;
    std::string source, folder, name;
    std::string warning;
  } cases[] = {
      {"a missing source", t.Path("none.txt"), out, "r.txt", "テキストが指定されていません"},
      {"no source chosen", "", out, "r.txt", "抽出元LISTが指定されていません"},
      {"a folder as source", out, out, "r.txt", "抽出元LISTが指定されていません"},
      {"an empty output file name", source, out, "", "出力ファイル名が指定されていません"},
      {"an output folder gone", source, t.Path("gone"), "r.txt", "出力ファイル名が指定されていません"},
      {"a source whose folder is gone", t.Path("gone/list.txt"), out, "r.txt", "出力ファイル名が指定されていません"},
      {"any other failure", loop, out, "r.txt", std::string("シンボリックリンクの階層が多すぎます\n") + loop},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Open();
    Choose(c.source, c.folder, "写真");
    Find<QLineEdit>("Text7")->setText(Q(c.name));
    dialogs.on_message = [&](const rp::ScriptedDialogs::Shown&) { EXPECT_FALSE(Command3Enabled()); };
    RunAndWait();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text.toStdString(), c.warning);
    EXPECT_EQ(dialogs.messages[0].title, "") << "the program's title, Ostrum";
    EXPECT_EQ(dialogs.messages[0].icon, rp::Icon::Exclamation);
    EXPECT_EQ(dialogs.messages[0].buttons, rp::Buttons::Ok);
    EXPECT_TRUE(Command3Enabled());
    EXPECT_EQ(dialogs.beeps, 0);
    EXPECT_EQ(Ini("filena"), c.name) << "saved at the run's start all the same";
    EXPECT_FALSE(t.Exists("out/r.txt"));
    // Messages, beeps and the callback start afresh, as the next row expects exactly one message.
    dialogs = rp::ScriptedDialogs();
    window.reset();
  }
}

TEST_F(OstrumWindowTest, AFailedSettingsSaveIsToldFirstAndTheRunGoesOn) {
  // The folder is not created, so MyData2.ini cannot be written there. The path has to be set
  // before Open, which makes the window.
  program = t.Path("not-a-folder") + "/";
  const std::string source = t.File("list.txt", ListFileBytes(kList));
  Open();
  // No output folder is picked, so the run writes to the default folder under the default name,
  // read below as home/kavlolist.txt.
  dialogs.files = {Q(source)};
  Click("Command1");
  Find<QLineEdit>("Text1")->setText("写真");
  RunAndWait();
  ASSERT_EQ(dialogs.messages.size(), 2u);
  EXPECT_EQ(dialogs.messages[0].text.toStdString(),
            "INIファイル保存に失敗しました\nそのようなファイルやディレクトリはありません\n" + program + "MyData2.ini");
  EXPECT_EQ(dialogs.messages[0].icon, rp::Icon::None);
  EXPECT_EQ(dialogs.messages[1].text, "作成できました");
  EXPECT_EQ(t.Read("home/kavlolist.txt"), ListFileBytes(kExtracted));
}

// An extraction that reports 12% and waits inside until the test lets it go.
OstrumSetup HeldExtract(OstrumSetup setup, rp::testing::HeldRun& held) {
  // `held` is taken by reference, because the test releases and inspects the same object; it has
  // to live until the run has returned.
  setup.extract = [&held](const std::string& source, const std::string& keyword, const std::string& output,
                          const rp::RunControl& control) {
    control.Report(120, 1000);
    // Hold returns true for a run cancelled while it waited. Returning here skips the real
    // extraction, so no output file is made.
    if (held.Hold(control)) {
      rp::RunResult r;
      r.status = rp::RunStatus::Cancelled;
      return r;
    }
    return ExtractKeywordLines(source, keyword, output, control);
  };
  return setup;
}

// Opens the window with the waiting extraction and its inputs chosen, so a test only has to press
// Command3.
class HeldOstrumTest : public OstrumWindowTest {
 protected:
  void OpenHeld() {
    Open(HeldExtract(Defaults(), held));
    Choose(t.File("list.txt", ListFileBytes(kList)), t.Folder("out"), "写真");
  }
  rp::testing::HeldRun held;
};

TEST_F(HeldOstrumTest, Command3IsDisabledDuringARunAndAClickStartsNothing) {
  OpenHeld();
  QSignalSpy finished(&window->worker(), &rp::RunWorker::Finished);
  Click("Command3");
  // The run goes on in the worker after the click, so the test waits until it is inside the
  // extraction; the checks that follow then see the window in mid-run.
  EXPECT_TRUE(QTest::qWaitFor([&] { return held.holding(); }));
  EXPECT_FALSE(Command3Enabled());
  EXPECT_EQ(window->cursor().shape(), Qt::BusyCursor);
  Click("Command3");
  Find<QLineEdit>("Text1")->setText("memo");  // the run keeps the keyword it started with
  held.Release();
  EXPECT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }));
  // Events get 50 ms more, in which a second run started by the extra click could show up in the
  // call count.
  QTest::qWait(50);
  EXPECT_EQ(held.calls(), 1);
  EXPECT_TRUE(Command3Enabled());
  // With the keyword typed in mid-run, only memo.txt would have been found.
  EXPECT_EQ(t.Read("out/kavlolist.txt"), ListFileBytes(kExtracted));
}

// Holding the run keeps it going long enough for the progress window to appear, with 120 of 1000
// shown as 12%. A cancel ends without a message, unlike success and failure.
TEST_F(HeldOstrumTest, ALongRunShowsItsProgressAndACancelWritesNothing) {
  OpenHeld();
  EXPECT_TRUE(rp::testing::CancelThroughProgressWindow(*window, window->worker(), "Command3", "抽出中… 12%"));
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_TRUE(Command3Enabled()) << "enabled again after a cancel too";
  EXPECT_FALSE(t.Exists("out/kavlolist.txt"));
}

// Installed side by side, each shows what the other chose last.
TEST_F(OstrumWindowTest, SharesMyData2WithVardix) {
  // Declared before the window that is given its address, so it is destroyed after it.
  rp::ScriptedDialogs vardix_dialogs;
  auto vardix_window = std::make_unique<vardix::VardixWindow>(vardix::VardixSetup{program, output}, &vardix_dialogs);
  vardix_dialogs.folders = {Q(t.Folder("共有"))};
  vardix_window->findChild<QPushButton*>("Command6")->click();
  // Gone before Ostrum opens, so the chosen folder has to reach it through the settings file in
  // the program folder both are given.
  vardix_window.reset();

  Open();
  EXPECT_EQ(Find<QLabel>("Label3")->text().toStdString(), t.Path("共有") + "/");
  Find<QLineEdit>("Text7")->setText("ostrum.txt");
  RunAndWait();  // fails for want of a source, with the name saved
  window.reset();

  vardix_window = std::make_unique<vardix::VardixWindow>(vardix::VardixSetup{program, output}, &vardix_dialogs);
  EXPECT_EQ(vardix_window->findChild<QLabel*>("Label3")->text().toStdString(), t.Path("共有") + "/");
  EXPECT_EQ(vardix_window->findChild<QLineEdit*>("Text7")->text(), "ostrum.txt");
}

// What the window shares with Vardix's, tested once for both.
struct OstrumWindowKind {
  using Window = OstrumWindow;
  using Test = rp::testing::ListToolWindowTest<OstrumWindow>;
  static constexpr const char* kRunButton = "Command3";
  static std::vector<std::pair<const char*, const char*>> Pickers() { return {{"Command1", "List1"}}; }
  static std::vector<const char*> EmptyAtStart() { return {"Text1"}; }
  static OstrumSetup HeldSetup(Test& test, rp::testing::HeldRun& held) { return HeldExtract(test.Defaults(), held); }
  // Takes the same steps as Choose, which is out of reach here: Test is the shared fixture, not
  // OstrumWindowTest.
  static void ChooseRunInputs(Test& test) {
    test.dialogs.files = {Q(test.t.File("list.txt", ListFileBytes(kList)))};
    test.dialogs.folders = {Q(test.t.Folder("out"))};
    test.Click("Command1");
    test.Click("Command6");
    test.window->template findChild<QLineEdit*>("Text1")->setText("写真");
  }
};

// A total of 0 means that nothing was reported yet and must not be divided by. The other values
// are rounded down: 9 of 1000 is 0.9 and shows 0%, 125 is 12.5 and shows 12%.
TEST(ExtractProgressText, PercentOfTheRun) {
  EXPECT_EQ(ExtractProgressText({0, 0, 0, 0, {}}), "抽出中…");
  EXPECT_EQ(ExtractProgressText({9, 1000, 0, 0, {}}), "抽出中… 0%");
  EXPECT_EQ(ExtractProgressText({125, 1000, 0, 0, {}}), "抽出中… 12%");
}

}  // namespace
}  // namespace ostrum

namespace rp::testing {
// The macro builds on names made by the suite's definition, so it has to stand in the suite's own
// namespace, with the Ostrum type qualified.
INSTANTIATE_TYPED_TEST_SUITE_P(Ostrum, ListToolWindowBehaviour, ostrum::OstrumWindowKind);
}  // namespace rp::testing
