/*
 * Drives the real window through scripted dialogs and checks what a user would see and find on
 * disk. Most tests write small list files into a temporary tree, pick them through the buttons,
 * run a comparison and compare the output bytes, the saved settings and the messages. Tests about
 * a run in progress swap the setup's compare function for one that waits until released or
 * cancelled. The behaviour shared with another list tool comes from a typed suite, instantiated at
 * the end.
 */
#include "vardix/window/vardix_window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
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
#include "qtcommon/list_tool_window.h"
#include "qtcommon/progress_window.h"
#include "qtcommon/testing/list_tool_window_behaviour.h"
#include "qtcommon/testing/ui_form.h"
#include "qtcommon/testing/window_testing.h"
#include "common/testing/temp_tree.h"

namespace vardix {
namespace {

using rp::testing::TempTree;
using Lines = std::vector<std::string>;

std::string Cp(std::string_view utf8) { return rp::EncodeCp932(utf8); }

using rp::testing::EntryLine;
using rp::testing::ListFileBytes;

// The count in the middle line stays at 3 files whatever entries Block adds; no test's expected
// output contains any of these three lines.
const Lines kHeader = {std::string(60, '/'), "/data/写真  (0 folders, 3 files)", std::string(60, '/')};

// One folder's part of a list file: the heading, the entries, then an empty line. One entry
// therefore makes five lines.
Lines Block(const Lines& entries) {
  Lines out = kHeader;
  out.insert(out.end(), entries.begin(), entries.end());
  out.push_back("");
  return out;
}

// The comparison output, laid out line by line.
std::string Output(Mode mode, const Lines& kept) {
  const std::string stars = "★☆★☆★☆★☆★☆★☆★☆★☆★☆★☆";
  // Only this title and the kept lines differ between the two modes; the frame around them is the
  // same.
  Lines lines = {std::string(40, '/'),
                 mode == Mode::BothLists ? "テキスト1,2両方にあるファイル名を抽出" : "テキスト1にのみあるファイル",
                 std::string(40, '/'), ""};
  lines.insert(lines.end(), kept.begin(), kept.end());
  // stars is a named string, so the pointers taken from it stay valid for the whole loop.
  for (const char* l : {"", "", stars.c_str(), "このリストはVardixによって作成されました", stars.c_str()})
    lines.emplace_back(l);
  // The helper that makes the input files also makes the expected bytes, so both share one file
  // format.
  return ListFileBytes(lines);
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

class VardixWindowTest : public rp::testing::ListToolWindowTest<VardixWindow> {
 protected:
  QString Entry0(const char* list) const { return rp::FirstEntry(Find<QListWidget>(list)); }
  // Picks both lists and the output folder through the pickers.
  void Choose(const std::string& first, const std::string& second, const std::string& folder) {
    // The answers are queued before the clicks and used in order: Command1 takes the first file,
    // Command2 the second, and Command6 the folder.
    dialogs.files = {Q(first), Q(second)};
    dialogs.folders = {Q(folder)};
    Click("Command1");
    Click("Command2");
    Click("Command6");
  }
  std::vector<QString> MessageTexts() const {
    std::vector<QString> out;
    for (const auto& m : dialogs.messages) out.push_back(m.text);
    return out;
  }
};

// Checks the form together with what the constructor adds to it: fonts, button marks and lists
// without scroll bars.
TEST_F(VardixWindowTest, ControlsAreTheFormsAndFontsAndMarksAreSet) {
  Open();
  EXPECT_EQ(rp::testing::ExpectWindowIsForm(*window, VARDIX_UI, {"Label3", "Text7"}), 14);
  EXPECT_FALSE(window->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  const struct {
    const char* name;
    const char* family;  // nullptr: the desktop's font, not set
    double points;
    bool bold;
  } fonts[] = {
      {"Label1", "ＭＳ Ｐ明朝", 9, false},
      {"Label2", "ＭＳ Ｐ明朝", 9, false},
      {"Label3", "ＭＳ Ｐ明朝", 9, false},
      {"Label4", "ＭＳ Ｐ明朝", 9, false},
      {"Label5", "ＭＳ Ｐ明朝", 9, false},
      {"Text7", "ＭＳ Ｐ明朝", 9, false},
      {"Command1", "ＭＳ Ｐ明朝", 9, false},
      {"Command2", "ＭＳ Ｐ明朝", 9, false},
      {"Command5", "ＭＳ Ｐ明朝", 9, false},
      {"Command3", "ＭＳ Ｐゴシック", 14.25, true},
      {"Command4", "ＭＳ Ｐゴシック", 14.25, true},
      {"List1", nullptr, 0, false},
      {"List2", nullptr, 0, false},
      {"Command6", nullptr, 0, false},
  };
  for (const auto& f : fonts) {
    const QWidget* w = Find(f.name);
    if (!f.family) {
      // Qt sets this attribute once a widget is given a font of its own, so the check tells an
      // untouched font from one that merely looks like the default.
      EXPECT_FALSE(w->testAttribute(Qt::WA_SetFont)) << f.name;
      continue;
    }
    EXPECT_EQ(w->font().families().value(0).toStdString(), f.family) << f.name;
    // The size picks the expected fallback, which works because the table has only two sizes: 9
    // points goes with Mincho, 14.25 with Gothic.
    EXPECT_TRUE(w->font().families().contains(f.points == 9 ? "IPAPMincho" : "IPAPGothic")) << f.name;
    EXPECT_DOUBLE_EQ(w->font().pointSizeF(), f.points) << f.name;
    EXPECT_EQ(w->font().bold(), f.bold) << f.name;
  }
  // These are the three buttons passed to MarkButton, which has to leave both an icon and a name
  // for screen readers.
  for (const char* name : {"Command1", "Command2", "Command6"}) {
    const auto* b = Find<QPushButton>(name);
    EXPECT_FALSE(b->icon().isNull()) << name;
    EXPECT_FALSE(b->accessibleName().isEmpty()) << name;
  }
  for (const char* name : {"List1", "List2"}) {
    const auto* list = Find<QListWidget>(name);
    EXPECT_EQ(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff) << name;
    EXPECT_EQ(list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff) << name;
  }
}

TEST_F(VardixWindowTest, FilesOpenedWithTheProgramAreDroppedOnTheTwoLists) {
  Open();
  // The test creates none of these files, so a drop is taken without the file being there. The
  // third path goes nowhere, as there are only two lists.
  window->OpenFiles({"/l/first.txt", "/l/second.csv", "/l/third.txt"});
  EXPECT_EQ(rp::FirstEntry(Find<QListWidget>("List1")), "/l/first.txt");
  EXPECT_EQ(rp::FirstEntry(Find<QListWidget>("List2")), "/l/second.csv");
  // A single path is meant for List1 only, and this one is not taken: List1 keeps first.txt, and
  // List2 is not touched.
  window->OpenFiles({"/l/LIST.TXT"});
  EXPECT_EQ(rp::FirstEntry(Find<QListWidget>("List1")), "/l/first.txt");
  EXPECT_EQ(rp::FirstEntry(Find<QListWidget>("List2")), "/l/second.csv");
}

// The four names of the first list split between the modes. readme.txt counts as present although
// list 2 has readme.doc, while photo.jpeg does not count as photo.jpg. Kept lines are the first
// list's own, in its order.
TEST_F(VardixWindowTest, BothRunsWriteTheComparisonAndSaveTheFileName) {
  const std::string first =
      t.File("lists/一覧1.txt", ListFileBytes(Block({EntryLine("readme.txt"), EntryLine("写真.jpg"),
                                                     EntryLine("only1.txt"), EntryLine("photo.jpeg")})));
  const std::string second =
      t.File("lists/一覧2.txt",
             ListFileBytes(Block({EntryLine("readme.doc"), EntryLine("写真.jpg"), EntryLine("photo.jpg")})));
  const struct {
    const char* button;
    Mode mode;
    Lines kept;
  } cases[] = {
      {"Command3", Mode::BothLists, {EntryLine("readme.txt"), EntryLine("写真.jpg")}},
      {"Command4", Mode::FirstListOnly, {EntryLine("only1.txt"), EntryLine("photo.jpeg")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    Open();
    Choose(first, second, t.Folder("out"));
    Find<QLineEdit>("Text7")->setText("比較結果.txt");
    RunAndWait(c.button);
    // Both cases write to the same path, so the second also shows that an earlier result is
    // replaced and not appended to.
    EXPECT_EQ(t.Read("out/比較結果.txt"), Output(c.mode, c.kept));
    EXPECT_EQ(Ini("filena"), "比較結果.txt");
    // The folder is stored with a closing slash.
    EXPECT_EQ(Ini("syutusaki"), t.Path("out") + "/");
    EXPECT_EQ(dialogs.beeps, 1);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "作成できました");
    EXPECT_EQ(dialogs.messages[0].title, "リスト作成完了");
    EXPECT_EQ(dialogs.messages[0].icon, rp::Icon::Information);
    EXPECT_EQ(dialogs.messages[0].buttons, rp::Buttons::Ok);
    EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor) << "the busy pointer is gone";
    // Messages and beeps add up in dialogs, so it is renewed and the window destroyed before the
    // next case counts them from zero.
    dialogs = rp::ScriptedDialogs();
    window.reset();
  }
}

TEST_F(VardixWindowTest, AfterSuccessTheFocusIsOnTheExitButtonAndEnterEndsTheProgram) {
  const std::string list = t.File("l.txt", ListFileBytes(Block({EntryLine("a.txt")})));
  Open();
  // Without an active window no widget has the focus, and focusWidget() would return null below.
  ASSERT_TRUE(rp::testing::ActivateWindow(window.get()));
  Choose(list, list, t.Folder("out"));
  // The focus starts somewhere else, so finding it on Command5 later proves that the run moved it.
  Find<QLineEdit>("Text7")->setFocus();
  RunAndWait("Command3");
  EXPECT_EQ(QApplication::focusWidget(), Find("Command5"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_FALSE(window->isVisible());
}

// Each row breaks one input and runs both buttons in the same window, so a failed run must also
// leave the window ready for the next one.
TEST_F(VardixWindowTest, FailuresShowTheWarningTitledVardix) {
  const std::string good = t.File("good.txt", ListFileBytes(Block({EntryLine("a.txt")})));
  const std::string bad_cut = t.File("bad.txt", ListFileBytes({"heading", EntryLine("a.txt"), ":     512Byte  *a"}));
  // A link that points to itself: it exists as a name, but opening it fails with the system's
  // error for too many link levels, so it is not taken for a missing file.
  t.Symlink("loop.txt", "loop.txt");
  const std::string loop = t.Path("loop.txt");
  const std::string out = t.Folder("out");
  // The first five causes share one text. The last two name the error and the file, and the last
  // one the line as well.
  const struct {
    const char* what;
    std::string first, second, folder, name;
    std::string warning;
  } cases[] = {
      {"no first list", "", good, out, "r.txt", "テキストが指定されていません"},
      {"no second list", good, "", out, "r.txt", "テキストが指定されていません"},
      {"a list file missing", t.Path("none.txt"), good, out, "r.txt", "テキストが指定されていません"},
      {"output folder missing", good, good, t.Path("gone"), "r.txt", "テキストが指定されていません"},
      {"empty output file name", good, good, out, "", "テキストが指定されていません"},
      {"any other failure", loop, good, out, "r.txt", std::string("シンボリックリンクの階層が多すぎます\n") + loop},
      {"a line that cannot be cut", bad_cut, good, out, "r.txt", "無効な引数です\n" + bad_cut + "\n3行目"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Open();
    Choose(c.first, c.second, c.folder);
    Find<QLineEdit>("Text7")->setText(Q(c.name));
    for (const char* button : {"Command3", "Command4"}) {
      // Only the messages are cleared between the buttons; the beep count checked after the loop
      // covers both runs.
      dialogs.messages.clear();
      RunAndWait(button);
      ASSERT_EQ(dialogs.messages.size(), 1u) << button;
      EXPECT_EQ(dialogs.messages[0].text.toStdString(), c.warning) << button;
      EXPECT_EQ(dialogs.messages[0].title, "") << "the program's title, Vardix";
      EXPECT_EQ(dialogs.messages[0].icon, rp::Icon::Exclamation);
      EXPECT_EQ(dialogs.messages[0].buttons, rp::Buttons::Ok);
    }
    EXPECT_EQ(dialogs.beeps, 0);
    EXPECT_FALSE(t.Exists("out/r.txt"));
    EXPECT_EQ(Ini("filena"), c.name) << "saved at the run's start all the same";
    window.reset();
  }
}

TEST_F(VardixWindowTest, AFailedSettingsSaveIsToldAndTheRunGoesOn) {
  // No folder is made at this path, so MyData2.ini cannot be written under it.
  program = t.Path("not-a-folder") + "/";
  const std::string list = t.File("l.txt", ListFileBytes(Block({EntryLine("a.txt")})));
  Open();
  Choose(list, list, t.Folder("out"));
  const QString unsaved = QString::fromStdString(
      "INIファイル保存に失敗しました\nそのようなファイルやディレクトリはありません\n" + program + "MyData2.ini");
  // Three picks lead to one message, so picking the lists alone does not try to save.
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, unsaved);
  EXPECT_EQ(dialogs.messages[0].icon, rp::Icon::None);
  EXPECT_EQ(dialogs.messages[0].buttons, rp::Buttons::Ok);
  EXPECT_EQ(Find<QLabel>("Label3")->text().toStdString(), t.Path("out") + "/") << "shown all the same";
  RunAndWait("Command3");
  // The second warning comes from the run saving the file name; the comparison still goes on to
  // its success message.
  EXPECT_EQ(MessageTexts(), (std::vector<QString>{unsaved, unsaved, "作成できました"}));
  // Text7 was not filled in here, so the result goes to the name the window starts with.
  EXPECT_EQ(t.Read("out/kavlolist.txt"), Output(Mode::BothLists, {EntryLine("a.txt")}));
}

// A comparison that reports 45% and waits inside until the test lets it go.
VardixSetup HeldCompare(VardixSetup setup, rp::testing::HeldRun& held) {
  // held is captured by reference and has to outlive every run started with this setup.
  setup.compare = [&held](const CompareInput& input, const rp::RunControl& control) {
    // Reported before waiting, so the progress text is fixed while the run is held: 450 of 1000 is
    // 45%.
    control.Report(450, 1000);
    // Hold returns true when the run was cancelled. Returning before CompareLists means that a
    // cancelled run never writes an output file; a released one goes on to the real comparison.
    if (held.Hold(control)) {
      rp::RunResult r;
      r.status = rp::RunStatus::Cancelled;
      return r;
    }
    return CompareLists(input, control);
  };
  return setup;
}

class HeldVardixTest : public VardixWindowTest {
 protected:
  // Leaves the window ready to run with the held comparison: both lists are the same file and the
  // file name is the one the window starts with.
  void OpenHeld() {
    Open(HeldCompare(Defaults(), held));
    list = t.File("l.txt", ListFileBytes(Block({EntryLine("a.txt")})));
    Choose(list, list, t.Folder("out"));
  }
  rp::testing::HeldRun held;
  std::string list;
};

TEST_F(HeldVardixTest, ASecondClickDuringARunStartsNothing) {
  OpenHeld();
  // Set up before the first click so that no signal can be missed.
  QSignalSpy finished(&window->worker(), &rp::RunWorker::Finished);
  Click("Command3");
  // The clicks below prove something only while a run is under way, so the test waits until the
  // comparison is inside Hold.
  EXPECT_TRUE(QTest::qWaitFor([&] { return held.holding(); }));
  EXPECT_EQ(window->cursor().shape(), Qt::BusyCursor);
  Click("Command3");
  Click("Command4");
  Find<QLineEdit>("Text7")->setText("changed.txt");  // the run keeps the values it started with
  held.Release();
  EXPECT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }));
  // Gives a second run, had one been queued, time to finish and show up in the counts below.
  QTest::qWait(50);
  EXPECT_EQ(finished.count(), 1);
  EXPECT_EQ(held.calls(), 1);
  EXPECT_FALSE(window->worker().Running());
  // The name was changed after the input had been copied, so the file appears under the old name
  // and not under changed.txt.
  EXPECT_TRUE(t.Exists("out/kavlolist.txt"));
  EXPECT_FALSE(t.Exists("out/changed.txt"));
  EXPECT_EQ(MessageTexts(), std::vector<QString>{"作成できました"});
}

// Cancels from the progress window while the comparison is held at 45%, then checks that the run
// ends quietly: no message, no file and the normal pointer.
TEST_F(HeldVardixTest, ALongRunShowsItsProgressAndCanBeCancelled) {
  OpenHeld();
  EXPECT_TRUE(rp::testing::CancelThroughProgressWindow(*window, window->worker(), "Command4", "比較中… 45%"));
  EXPECT_TRUE(dialogs.messages.empty()) << "a cancelled run shows no warning";
  EXPECT_FALSE(t.Exists("out/kavlolist.txt"));
  EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
}

// What the window shares with Ostrum's, tested once for both.
struct VardixWindowKind {
  using Window = VardixWindow;
  using Test = rp::testing::ListToolWindowTest<VardixWindow>;
  static constexpr const char* kRunButton = "Command3";
  // Pairs each pick button with the list box it fills.
  static std::vector<std::pair<const char*, const char*>> Pickers() {
    return {{"Command1", "List1"}, {"Command2", "List2"}};
  }
  static std::vector<const char*> EmptyAtStart() { return {}; }
  static VardixSetup HeldSetup(Test& test, rp::testing::HeldRun& held) { return HeldCompare(test.Defaults(), held); }
  static void ChooseRunInputs(Test& test) {
    const std::string list = test.t.File("l.txt", ListFileBytes(Block({EntryLine("a.txt")})));
    // One answer for each picker about to open: two files for the lists, then a folder for
    // Command6.
    test.dialogs.files = {Q(list), Q(list)};
    test.dialogs.folders = {Q(test.t.Folder("out"))};
    for (const char* button : {"Command1", "Command2", "Command6"}) test.Click(button);
  }
};

TEST(CompareProgressText, PercentOfTheThousandths) {
  EXPECT_EQ(CompareProgressText({0, 0, 0, 0, {}}), "比較中…");
  // A report of 0 out of 1000 shows 0%; only a total of 0 hides the number.
  EXPECT_EQ(CompareProgressText({0, 1000, 0, 0, {}}), "比較中… 0%");
  EXPECT_EQ(CompareProgressText({450, 1000, 0, 0, {}}), "比較中… 45%");
  EXPECT_EQ(CompareProgressText({1000, 1000, 0, 0, {}}), "比較中… 100%");
}

}  // namespace
}  // namespace vardix

namespace rp::testing {
// Has to stand in the namespace that defines the suite, because the macro refers to names declared
// there.
INSTANTIATE_TYPED_TEST_SUITE_P(Vardix, ListToolWindowBehaviour, vardix::VardixWindowKind);
}  // namespace rp::testing
