/*
 * Tests the main window in three stages: how the form is laid out, what start-up shows from
 * MyData.ini, and what changes to its controls save. The layout tests build the window directly;
 * the others call Open(), with any settings written first, since start-up reads them there. A test
 * then finds controls by object name, acts on them and looks at the settings file and at the
 * messages that the scripted dialogs recorded. Two tables, one of settings files and one of
 * clicks, run as parameterised suites on the same fixture.
 */
#include "pelmak/window/form1.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QScrollBar>
#include <cmath>
#include <functional>

#include "qtcommon/app_font.h"
#include "qtcommon/list_entry.h"
#include "qtcommon/testing/ui_form.h"
#include "pelmak/window/testing/form1_fixture.h"

namespace pelmak {
namespace {

using testing::Form1Fixture;

// A case's name as a test name.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  // GoogleTest allows only ASCII letters, digits and underscores in a parameter's name, and no two
  // alike in a suite. "date hidden: unchanged" becomes date_hidden__unchanged, so names that
  // differ only in punctuation would clash.
  std::string n;
  for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
}

// The form is the one copy of the control table.
TEST_F(Form1Fixture, EveryControlHasItsKindPlaceSizeAndCaptionFromTheForm) {
  window = std::make_unique<Form1>(MakeSetup(), &dialogs);
  EXPECT_EQ(rp::testing::ExpectWindowIsForm(*window, PELMAK_FORM1_UI), 31);
  // Radio buttons exclude one another within one parent, so it takes two frames for Option2 and
  // Option4 to be checked at the same time.
  EXPECT_EQ(Find("Option1")->parentWidget(), Find("Frame1"));
  EXPECT_EQ(Find("Option4")->parentWidget(), Find("Frame2"));
}

TEST_F(Form1Fixture, AFixedWindowWithItsClientAreaBelowTheOneMenuItem) {
  window = std::make_unique<Form1>(MakeSetup(), &dialogs);
  EXPECT_EQ(window->objectName(), "Form1");
  EXPECT_EQ(window->windowTitle(), "Pelorin");
  EXPECT_EQ(window->centralWidget()->size(), QSize(4470 / 15, 7695 / 15));
  EXPECT_EQ(window->centralWidget()->y(), window->menuBar()->height());
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  EXPECT_FALSE(window->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  const QList<QAction*> items = window->menuBar()->actions();
  ASSERT_EQ(items.size(), 1);
  EXPECT_EQ(items[0]->objectName(), "bazyo");
  EXPECT_EQ(items[0]->text(), "バージョン情報");
  // No drop-down: the item itself is the action, triggered straight from the bar.
  EXPECT_EQ(items[0]->menu(), nullptr);
}

TEST_F(Form1Fixture, MinchoWhereDesignedTheDesktopFontElsewhere) {
  window = std::make_unique<Form1>(MakeSetup(), &dialogs);
  // families() returns the names asked for, not the font the system finds for them, so the
  // comparison does not depend on which fonts are installed.
  const QStringList mincho = rp::MinchoFont(9).families();
  for (const char* name : {"Label1", "Label2", "Label3", "Label5", "Label6", "Command2", "Command3", "Command4",
                           "Command5", "Command6", "Command7", "Command8", "Command9", "lstFolders", "Text2", "Check1",
                           "Check2", "Check3", "Check4"}) {
    EXPECT_EQ(Find(name)->font().families(), mincho) << name;
    EXPECT_EQ(Find(name)->font().pointSize(), 9) << name;
  }
  const QFont create = Find("Command1")->font();
  EXPECT_EQ(create.families(), mincho);
  EXPECT_EQ(create.pointSize(), 18);
  EXPECT_TRUE(create.bold());
  for (const char* name : {"Check5", "Option1", "Option4", "Frame1", "List1", "List2"})
    EXPECT_NE(Find(name)->font().families(), mincho) << name;
}

TEST_F(Form1Fixture, CaptionlessButtonsShowAMarkAndHaveANameTheOneLineListsNoScrollBars) {
  window = std::make_unique<Form1>(MakeSetup(), &dialogs);
  for (const char* name : {"Command4", "Command6", "Command7"}) {
    auto* b = Find<QAbstractButton>(name);
    EXPECT_FALSE(b->icon().isNull()) << name;
    EXPECT_FALSE(b->accessibleName().isEmpty()) << name;
  }
  // QListWidget shows scroll bars as needed by default, and in a one-line list a bar would cover
  // the entry.
  for (const char* name : {"List1", "List2"}) {
    auto* list = Find<QListWidget>(name);
    EXPECT_EQ(list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff) << name;
    EXPECT_EQ(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff) << name;
  }
  EXPECT_EQ(Find<QListWidget>("lstFolders")->selectionMode(), QAbstractItemView::ExtendedSelection);
}

TEST_F(Form1Fixture, EveryButtonAnswersEnterWhenFocused) {
  Open();
  // Outside a QDialog a QPushButton has autoDefault off, and then Enter does not press it, so the
  // window must turn it on for each button.
  for (QPushButton* button : window->findChildren<QPushButton*>())
    EXPECT_TRUE(button->autoDefault()) << button->objectName().toStdString();
  // Pressed with nothing selected, 上へ moves nothing: Enter on it is harmless.
  auto* up = Find<QPushButton>("Command8");
  QSignalSpy clicked(up, &QPushButton::clicked);
  QTest::keyClick(up, Qt::Key_Return);
  QTest::keyClick(up, Qt::Key_Enter);
  EXPECT_EQ(clicked.count(), 2);
}

// ---- Start-up ----

TEST_F(Form1Fixture, WithoutSettingsTheFirstStatesAndTheDefaultsAreShownAndNothingIsWritten) {
  Open();
  EXPECT_TRUE(loaded);
  for (const char* name : {"Check1", "Check2", "Check3", "Check4", "Check5", "Option1", "Option3"})
    EXPECT_FALSE(Find<QAbstractButton>(name)->isChecked()) << name;
  EXPECT_TRUE(Find<QAbstractButton>("Option2")->isChecked());
  EXPECT_TRUE(Find<QAbstractButton>("Option4")->isChecked());
  for (const char* name : {"List1", "Command6", "List2", "Command7"}) EXPECT_FALSE(Find(name)->isEnabled()) << name;
  EXPECT_EQ(Find<QLabel>("Label6")->text().toStdString(), program);
  EXPECT_EQ(Find<QLineEdit>("Text2")->text(), "list.txt");
  EXPECT_EQ(Find<QListWidget>("lstFolders")->count(), 0);
  // Showing the defaults must not save them: a file here would mean that start-up fired a change
  // handler.
  EXPECT_FALSE(tree.Exists("program/MyData.ini"));
  EXPECT_FALSE(RegistryExists());
  EXPECT_TRUE(dialogs.messages.empty());
}

// One settings file and the state it must lead to. Both lists of names are complete: a name left
// out must be unchecked, or disabled.
struct StartCase {
  const char* name;
  const char* lines;           // MyData.ini below [TestSection]
  const char* checked;         // the buttons checked after start-up, among Check1-5 and Option1-4
  const char* enabled;         // which of List1 Command6 List2 Command7 are enabled
  int writes;                  // values written back (each fails once on a read-only file)
};

// A write is counted for each value that moves a control from its first state, as that fires the
// change handler. hiduke=1 checks Check1 and counts 1; hiduke=0 matches the unchecked box and
// counts 0. keishiki=True counts 1 although two radio buttons change, and both texts count 2.
// Values that are not a state, such as yes or maybe, leave the first state alone.
const StartCase kStartCases[] = {
    {"nothing", "", "Option2 Option4", "", 0},
    {"date shown", "hiduke=1\r\n", "Check1 Option2 Option4", "", 1},
    {"date hidden: unchanged", "hiduke=0\r\n", "Option2 Option4", "", 0},
    {"check key not a state", "hiduke=yes\r\nkakutyo=\r\n", "Option2 Option4", "", 0},
    {"extensions", "kakutyo=1\r\n", "Check2 Option2 Option4", "", 1},
    {"text before", "gaibumae=1\r\ngaibuusiro=0\r\n", "Check3 Option2 Option4", "List1 Command6", 1},
    {"text behind", "gaibumae=0\r\ngaibuusiro=1\r\n", "Check4 Option2 Option4", "List2 Command7", 1},
    {"both texts", "gaibumae=1\r\ngaibuusiro=1\r\n", "Check3 Check4 Option2 Option4",
     "List1 Command6 List2 Command7", 2},
    {"archive counts", "UnCheck=1\r\n", "Check5 Option2 Option4", "", 1},
    {"TXT form", "keishiki=True\r\n", "Option1 Option4", "", 1},
    {"CSV form: unchanged", "keishiki=False\r\n", "Option2 Option4", "", 0},
    {"choice not a word", "keishiki=maybe\r\nkeishiki2=\r\n", "Option2 Option4", "", 0},
    {"path form", "keishiki2=True\r\n", "Option2 Option3", "", 1},
    {"name only: unchanged", "keishiki2=False\r\n", "Option2 Option4", "", 0},
    {"paths and names: never written back",
     "syutusaki=/media/usb/\r\ngaibutextmae=/t/a.txt\r\ngaibutextusiro=/t/b.csv\r\nfilena=disk.txt\r\n",
     "Option2 Option4", "", 0},
};

class StartUp : public Form1Fixture, public ::testing::WithParamInterface<StartCase> {};

// On a read-only settings file every value written back shows the save
// message once, which counts the handlers that start-up fired.
TEST_P(StartUp, AppliesEachKeyAndWritesBackOnlyWhatChanged) {
  const StartCase& c = GetParam();
  WriteIni(c.lines);
  // Made read-only only after WriteIni has filled it; from here on each save fails and leaves a
  // message to count.
  tree.Chmod("program/MyData.ini", 0444);
  const std::string before = tree.Read("program/MyData.ini");
  Open();
  const QStringList checked = QString::fromUtf8(c.checked).split(' ', Qt::SkipEmptyParts);
  for (const char* name :
       {"Check1", "Check2", "Check3", "Check4", "Check5", "Option1", "Option2", "Option3", "Option4"})
    EXPECT_EQ(Find<QAbstractButton>(name)->isChecked(), checked.contains(name)) << name;
  const QStringList enabled = QString::fromUtf8(c.enabled).split(' ', Qt::SkipEmptyParts);
  for (const char* name : {"List1", "Command6", "List2", "Command7"})
    EXPECT_EQ(Find(name)->isEnabled(), enabled.contains(name)) << name;
  EXPECT_EQ(SaveFailures(), c.writes);
  // Counts messages of every kind, so nothing but failed saves was reported.
  EXPECT_EQ(dialogs.messages.size(), static_cast<size_t>(c.writes));
  EXPECT_EQ(tree.Read("program/MyData.ini"), before);
}

INSTANTIATE_TEST_SUITE_P(Keys, StartUp, ::testing::ValuesIn(kStartCases),
                         CaseName<StartCase>);

TEST_F(Form1Fixture, StartUpShowsTheStoredPathsAndNamesWhole) {
  // 168 characters, more than a window 298 pixels wide can show on one line: the label must keep
  // the text whole even so.
  const std::string folder = "/media/" + std::string(160, 'f') + "/";
  WriteIni("syutusaki=" + folder + "\r\ngaibutextmae=/t/前.txt\r\ngaibutextusiro=/t/後.csv\r\nfilena=" +
           std::string(60, 'n') + ".txt\r\n");
  Open();
  EXPECT_EQ(Find<QLabel>("Label6")->text().toStdString(), folder);
  EXPECT_EQ(rp::FirstEntry(Find<QListWidget>("List1")), "/t/前.txt");
  EXPECT_EQ(rp::FirstEntry(Find<QListWidget>("List2")), "/t/後.csv");
  EXPECT_EQ(Find<QLineEdit>("Text2")->text().toStdString(), std::string(60, 'n') + ".txt");
}

TEST_F(Form1Fixture, AChangedStateIsWrittenBackInTheFormTheProgramWrites) {
  // true and 1 are both read as a chosen option, and since each one changes a radio button it is
  // saved again as True. The empty syutusaki makes the label fall back to the program's folder
  // without a save.
  WriteIni("keishiki=true\r\nkeishiki2=1\r\nhiduke=1\r\nsyutusaki=\r\n");
  Open();
  EXPECT_TRUE(Find<QAbstractButton>("Option1")->isChecked());
  EXPECT_TRUE(Find<QAbstractButton>("Option3")->isChecked());
  EXPECT_EQ(Ini("keishiki"), "True");
  EXPECT_EQ(Ini("keishiki2"), "True");
  EXPECT_EQ(Ini("hiduke"), "1");
  // The default output folder is shown, not saved.
  EXPECT_EQ(Find<QLabel>("Label6")->text().toStdString(), program);
  EXPECT_EQ(Ini("syutusaki"), "");
}

TEST_F(Form1Fixture, ArchiveCountsWithAReaderMissingAreUncheckedAtStartUpWithTheMessage) {
  WriteIni("UnCheck=1\r\n");
  // Set before Open(), because start-up itself checks for the readers when UnCheck is 1.
  readers.zip = false;
  // Runs while the message is up: the box must be cleared by then, not after the user answers.
  dialogs.on_message = [this](const rp::ScriptedDialogs::Shown&) {
    EXPECT_FALSE(Find<QAbstractButton>("Check5")->isChecked());
  };
  Open();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text.toStdString(), ArchiveAvailabilityMessage(readers));
  EXPECT_EQ(dialogs.messages[0].icon, rp::Icon::Exclamation);
  EXPECT_EQ(dialogs.messages[0].title, "");
  EXPECT_FALSE(Find<QAbstractButton>("Check5")->isChecked());
  EXPECT_EQ(Ini("UnCheck"), "0");
}

// ---- Change handlers ----

struct ChangeCase {
  const char* name;
  std::function<void(Form1Fixture&)> action;
  const char* key;
  const char* stored;
};

// click() toggles a check box and does nothing on a disabled button, so a control must be enabled
// first. The name has to be that of a button in the window, as the result of findChild is used
// directly.
void Click(Form1Fixture& f, const char* name) { f.window->findChild<QAbstractButton*>(name)->click(); }

// The order inside a case matters. Option2 and Option4 are checked at start-up, so the other
// option is clicked first to make theirs a change; Command6 and Command7 are disabled until Check3
// or Check4 is on. With no answer queued a picker counts as cancelled: Command4 then keeps its
// folder, while the two file pickers clear their path. A folder is stored with one closing slash,
// so /media/usb becomes /media/usb/ and / stays /.
const ChangeCase kChangeCases[] = {
    {"Check1 on", [](auto& f) { Click(f, "Check1"); }, "hiduke", "1"},
    {"Check1 off", [](auto& f) { Click(f, "Check1"), Click(f, "Check1"); }, "hiduke", "0"},
    {"Check2 on", [](auto& f) { Click(f, "Check2"); }, "kakutyo", "1"},
    {"Check3 on", [](auto& f) { Click(f, "Check3"); }, "gaibumae", "1"},
    {"Check3 off", [](auto& f) { Click(f, "Check3"), Click(f, "Check3"); }, "gaibumae", "0"},
    {"Check4 on", [](auto& f) { Click(f, "Check4"); }, "gaibuusiro", "1"},
    {"Check5 on", [](auto& f) { Click(f, "Check5"); }, "UnCheck", "1"},
    {"Check5 off", [](auto& f) { Click(f, "Check5"), Click(f, "Check5"); }, "UnCheck", "0"},
    {"Option1", [](auto& f) { Click(f, "Option1"); }, "keishiki", "True"},
    {"Option2", [](auto& f) { Click(f, "Option1"), Click(f, "Option2"); }, "keishiki", "False"},
    {"Option3", [](auto& f) { Click(f, "Option3"); }, "keishiki2", "True"},
    {"Option4", [](auto& f) { Click(f, "Option3"), Click(f, "Option4"); }, "keishiki2", "False"},
    {"Command4 a folder", [](auto& f) { f.dialogs.folders = {"/media/usb"}, Click(f, "Command4"); }, "syutusaki",
     "/media/usb/"},
    {"Command4 the root", [](auto& f) { f.dialogs.folders = {"/"}, Click(f, "Command4"); }, "syutusaki", "/"},
    {"Command4 cancelled", [](auto& f) { Click(f, "Command4"); }, "syutusaki", "/shown/"},
    {"Command6 a file",
     [](auto& f) { Click(f, "Check3"), f.dialogs.files = {"/t/前.txt"}, Click(f, "Command6"); }, "gaibutextmae",
     "/t/前.txt"},
    {"Command6 cancelled", [](auto& f) { Click(f, "Check3"), Click(f, "Command6"); }, "gaibutextmae", ""},
    {"Command7 a file", [](auto& f) { Click(f, "Check4"), f.dialogs.files = {"/t/b.csv"}, Click(f, "Command7"); },
     "gaibutextusiro", "/t/b.csv"},
    {"Command7 cancelled", [](auto& f) { Click(f, "Check4"), Click(f, "Command7"); }, "gaibutextusiro", ""},
};

class ChangeHandler : public Form1Fixture, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeHandler, SavesItsKeyAtOnce) {
  const ChangeCase& c = GetParam();
  // The keys start out filled so that a cancelled picker shows its effect: /shown/ has to survive
  // and the /old/ paths have to go.
  WriteIni("syutusaki=/shown/\r\ngaibutextmae=/old/a.txt\r\ngaibutextusiro=/old/b.txt\r\n");
  Open();
  c.action(*this);
  // Read while the window is still open, so a save put off until closing would fail here.
  EXPECT_EQ(Ini(c.key), c.stored);
  EXPECT_TRUE(dialogs.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Controls, ChangeHandler, ::testing::ValuesIn(kChangeCases), CaseName<ChangeCase>);

TEST_F(Form1Fixture, ThePickersAskWithTheirPromptsAndTheirFilterInTheCurrentFolder) {
  Open();
  QDir::setCurrent(QString::fromStdString(tree.Folder("here")));
  dialogs.folders = {"/media/usb/"};
  Click(*this, "Command4");
  EXPECT_EQ(Find<QLabel>("Label6")->text(), "/media/usb/");
  Click(*this, "Check3");
  dialogs.files = {"/t/a.txt"};
  Click(*this, "Command6");
  EXPECT_EQ(dialogs.folder_titles, QStringList({"出力するフォルダを指定してください。"}));
  // Description and patterns are each closed by a NUL; QString keeps these characters and compares
  // them too.
  const QString filter = QStringLiteral("ﾃｷｽﾄﾌｧｲﾙ(*.TXT;*.CSV)") + QChar(0) + QStringLiteral("*.txt;*.csv") + QChar(0);
  EXPECT_EQ(dialogs.file_filters, QStringList({filter}));
  EXPECT_EQ(dialogs.file_initial_folders, QStringList({QDir::currentPath()}));
  EXPECT_EQ(rp::FirstEntry(Find<QListWidget>("List1")), "/t/a.txt");
}

TEST_F(Form1Fixture, CheckingTheTextBoxesEnablesTheirListAndButtonAndUncheckingKeepsTheChoice) {
  WriteIni("gaibutextmae=/t/a.txt\r\n");
  Open();
  Click(*this, "Check3");
  EXPECT_TRUE(Find("List1")->isEnabled());
  EXPECT_TRUE(Find("Command6")->isEnabled());
  EXPECT_FALSE(Find("Command7")->isEnabled());
  Click(*this, "Check3");
  EXPECT_FALSE(Find("List1")->isEnabled());
  EXPECT_FALSE(Find("Command6")->isEnabled());
  // The path stays in the disabled list, ready for the box to be checked again.
  EXPECT_EQ(rp::FirstEntry(Find<QListWidget>("List1")), "/t/a.txt");
  Click(*this, "Check4");
  EXPECT_TRUE(Find("List2")->isEnabled());
  EXPECT_TRUE(Find("Command7")->isEnabled());
}

TEST_F(Form1Fixture, TheOutputFileNameIsNotSavedWhenTyped) {
  Open();
  Find<QLineEdit>("Text2")->setText("other.txt");
  EXPECT_FALSE(tree.Exists("program/MyData.ini"));
}

TEST_F(Form1Fixture, AFailedSaveShowsItsMessageAndTheControlKeepsItsState) {
  // 0 matches the unchecked box, so start-up saves nothing and the first message is the click's.
  WriteIni("hiduke=0\r\n");
  tree.Chmod("program/MyData.ini", 0444);
  Open();
  Click(*this, "Check1");
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text.toStdString(),
            "INIファイル保存に失敗しました\n許可がありません\n" + program + "MyData.ini");
  EXPECT_EQ(dialogs.messages[0].title, "");  // the program's title
  EXPECT_EQ(dialogs.messages[0].icon, rp::Icon::None);
  EXPECT_EQ(dialogs.messages[0].buttons, rp::Buttons::Ok);
  EXPECT_TRUE(Find<QAbstractButton>("Check1")->isChecked());
  EXPECT_EQ(Ini("hiduke"), "0");
  Click(*this, "Check1");  // the next change tries again
  // One failure per click: the second unchecks the box and fails like the first.
  EXPECT_EQ(SaveFailures(), 2);
}

TEST_F(Form1Fixture, CheckingArchiveCountsWithReadersMissingNamesThemAndUnchecks) {
  Open();
  // Changed after Open(), so the click has to look at the readers afresh.
  readers = {false, true, false};
  // By the time the message shows, the box is cleared and 0 is stored.
  dialogs.on_message = [this](const rp::ScriptedDialogs::Shown&) {
    EXPECT_FALSE(Find<QAbstractButton>("Check5")->isChecked());
    EXPECT_EQ(Ini("UnCheck"), "0");
  };
  Click(*this, "Check5");
  // Clearing the box in code must not raise a second message.
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text.toStdString(), ArchiveAvailabilityMessage(readers));
  EXPECT_EQ(dialogs.messages[0].icon, rp::Icon::Exclamation);
  EXPECT_FALSE(Find<QAbstractButton>("Check5")->isChecked());
}

}  // namespace
}  // namespace pelmak
