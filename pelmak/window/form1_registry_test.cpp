// lstFolders and Folders.txt: load, add, delete, move, drops, and a file that cannot be written.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDragEnterEvent>
#include <QListWidget>
#include <QMimeData>

#include "qtcommon/list_entry.h"
#include "pelmak/window/horizontal_extent_list.h"
#include "pelmak/window/testing/form1_fixture.h"

namespace pelmak {
namespace {

// Drives the folder list through its buttons, drops and OpenFolders, and compares two things after
// each step: the entries in lstFolders and the bytes of Folders.txt. OpenWith loads a file without
// a final line break, while the window writes one after each entry, so a test can tell a rewritten
// file from an untouched one even when the entries are the same. Pickers and message boxes are
// scripted through dialogs, whose answers must be set before the click that uses them. The last
// tests cover a file that cannot be written and the horizontal extent.
class Registry : public testing::Form1Fixture {
 public:
  QListWidget* List() { return Find<QListWidget>("lstFolders"); }
  QStringList Entries() {
    QStringList entries;
    for (int i = 0; i < List()->count(); ++i) entries << List()->item(i)->text();
    return entries;
  }
  void Click(const char* name) { Find<QAbstractButton>(name)->click(); }
  // Loaded from a file whose last line has no CR LF, so a rewrite shows.
  void OpenWith(const QStringList& entries) {
    tree.File("program/Folders.txt", entries.join("\r\n").toStdString());
    Open();
    // An ASSERT leaves just this helper, not the test that called it; the failure is still
    // recorded.
    ASSERT_EQ(Entries(), entries);
  }
};

TEST_F(Registry, LoadsEveryLineAnEmptyLineAnEmptyEntryTheLastOneWithoutItsBreak) {
  tree.File("program/Folders.txt", "/data/my photos\r\n\r\n/\r\n/mnt/last");
  Open();
  EXPECT_EQ(Entries(), QStringList({"/data/my photos", "", "/", "/mnt/last"}));
  EXPECT_EQ(List()->currentRow(), -1);
  EXPECT_TRUE(List()->selectedItems().isEmpty());
  EXPECT_EQ(FoldersTxt(), "/data/my photos\r\n\r\n/\r\n/mnt/last");  // loading writes nothing
}

TEST_F(Registry, AddAppendsThePickedFolderAndWritesTheWholeList) {
  OpenWith({"/data/a"});
  // One folder for each of the two clicks. The second is already in the list, which shows that
  // duplicates are accepted.
  dialogs.folders = {"/data/写真 2026", "/data/a"};
  Click("Command2");
  Click("Command2");
  EXPECT_EQ(dialogs.folder_titles, QStringList({"入力フォルダを指定してください", "入力フォルダを指定してください"}));
  EXPECT_EQ(Entries(), QStringList({"/data/a", "/data/写真 2026", "/data/a"}));
  EXPECT_EQ(FoldersTxt(), rp::EncodeCp932("/data/a\r\n/data/写真 2026\r\n/data/a\r\n"));
}

TEST_F(Registry, ACancelledAddChangesNothingButStillWritesTheFile) {
  OpenWith({"/data/a", "/data/b"});
  // No folder is scripted, so the picker returns an empty path and nothing is added. The handler
  // writes regardless, which the new final line break proves.
  Click("Command2");
  EXPECT_EQ(Entries(), QStringList({"/data/a", "/data/b"}));
  EXPECT_EQ(FoldersTxt(), "/data/a\r\n/data/b\r\n");
}

TEST_F(Registry, DeleteRemovesTheSelectedEntriesAndTheLastDeleteLeavesAnEmptyFile) {
  OpenWith({"/1", "/2", "/3", "/4", "/5"});
  // Rows 2 and 3 are neighbours on purpose: removing row 2 moves /4 up into its place, so a loop
  // running upwards would skip it. RemoveSelectedFolders therefore counts down from the end.
  for (int i : {0, 2, 3}) List()->item(i)->setSelected(true);
  Click("Command3");
  EXPECT_EQ(Entries(), QStringList({"/2", "/5"}));
  EXPECT_EQ(FoldersTxt(), "/2\r\n/5\r\n");
  List()->selectAll();
  Click("Command3");
  EXPECT_TRUE(Entries().isEmpty());
  // An emptied list leaves a file of zero bytes; the file itself is not removed.
  ASSERT_TRUE(RegistryExists());
  EXPECT_EQ(FoldersTxt(), "");
}

TEST_F(Registry, DeleteWithNothingSelectedKeepsTheListAndWritesTheFile) {
  OpenWith({"/1", "/2"});
  Click("Command3");
  EXPECT_EQ(Entries(), QStringList({"/1", "/2"}));
  EXPECT_EQ(FoldersTxt(), "/1\r\n/2\r\n");
}

// One press of Command8 (up) or Command9 (down) on the list /a, /b, /c. `written` tells whether
// Folders.txt is rewritten, which depends on there being a current entry and not on whether
// anything moved.
struct MoveCase {
  const char* name;
  int current;  // -1: none
  const char* button;
  QStringList after;
  bool written;
  int current_after;
  int bystander;  // an entry that takes no part, selected before the move
};

class Move : public Registry, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(Move, MovesTheCurrentEntryAndWritesUnlessThereIsNone) {
  const MoveCase& c = GetParam();
  OpenWith({"/a", "/b", "/c"});
  // NoUpdate makes the entry current without selecting it, so a selection seen after the move was
  // set by the move itself.
  if (c.current >= 0) List()->setCurrentRow(c.current, QItemSelectionModel::NoUpdate);
  List()->item(c.bystander)->setSelected(true);
  const QString bystander = List()->item(c.bystander)->text();
  Click(c.button);
  EXPECT_EQ(Entries(), c.after);
  // A rewritten file ends in a line break; an untouched one still has the bytes that OpenWith gave
  // it.
  EXPECT_EQ(FoldersTxt(), c.written ? c.after.join("\r\n").toStdString() + "\r\n" : std::string("/a\r\n/b\r\n/c"));
  EXPECT_EQ(List()->currentRow(), c.current_after);
  // An entry that did move must be selected afterwards. At the end of the list the order stays as
  // it was and the selection is left alone, so those cases are not checked here.
  if (c.current_after >= 0 && c.after != QStringList({"/a", "/b", "/c"})) {
    EXPECT_TRUE(List()->item(c.current_after)->isSelected());
  }
  EXPECT_TRUE(List()->findItems(bystander, Qt::MatchExactly).value(0)->isSelected());
}

// In up_middle the entry is taken from row 1 and inserted at row 0, giving /b, /a, /c. In up_first
// the target row is -1 and in down_last it is 3, the count, so nothing moves but the file is
// written. With no current entry the handler returns before the write.
INSTANTIATE_TEST_SUITE_P(
    UpAndDown, Move,
    ::testing::Values(MoveCase{"up_middle", 1, "Command8", {"/b", "/a", "/c"}, true, 0, 2},
                      MoveCase{"up_last", 2, "Command8", {"/a", "/c", "/b"}, true, 1, 0},
                      MoveCase{"up_first", 0, "Command8", {"/a", "/b", "/c"}, true, 0, 2},
                      MoveCase{"down_first", 0, "Command9", {"/b", "/a", "/c"}, true, 1, 2},
                      MoveCase{"down_last", 2, "Command9", {"/a", "/b", "/c"}, true, 2, 0},
                      MoveCase{"up_no_current", -1, "Command8", {"/a", "/b", "/c"}, false, -1, 1},
                      MoveCase{"down_no_current", -1, "Command9", {"/a", "/b", "/c"}, false, -1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty list has no current row, so neither button gets as far as creating the file.
TEST_F(Registry, MoveOnAnEmptyListTouchesNoFile) {
  Open();
  Click("Command8");
  Click("Command9");
  EXPECT_FALSE(RegistryExists());
}

TEST_F(Registry, DroppedFoldersAreAppendedInTheirOrderAndFilesSkipped) {
  OpenWith({"/first"});
  const std::string a = tree.Folder("drop/写真");
  const std::string b = tree.Folder("drop/b");
  const std::string c = tree.Folder("drop/c d");
  const std::string f1 = tree.File("drop/x.txt", "x");
  const std::string f2 = tree.File("drop/y.zip", "y");
  auto q = [](const std::string& s) { return QString::fromStdString(s); };
  // The folders are given as b, 写真, "c d" with files between them, so the result shows drop order
  // rather than sorted order.
  EXPECT_TRUE(Drag(List(), {q(b), q(f1), q(a), q(f2), q(c)}));
  EXPECT_EQ(Entries(), QStringList({"/first", q(b), q(a), q(c)}));
  EXPECT_EQ(FoldersTxt(), rp::EncodeCp932("/first\r\n" + b + "\r\n" + a + "\r\n" + c + "\r\n"));
}

TEST_F(Registry, FoldersOpenedWithTheProgramAreRegisteredAsADropWould) {
  OpenWith({"/first"});
  const QString folder = QString::fromStdString(tree.Folder("opened/写真"));
  const QString file = QString::fromStdString(tree.File("opened/a.txt", "a"));
  window->OpenFolders({file, folder});
  EXPECT_EQ(Entries(), QStringList({"/first", folder}));
  EXPECT_EQ(FoldersTxt(), rp::EncodeCp932("/first\r\n" + folder.toStdString() + "\r\n"));
}

TEST_F(Registry, OpenedWithNothingTheRegistryIsNotTouched) {
  Open();
  // Without the check for an empty list of paths, the shared drop handler would go on to write and
  // so create the file.
  window->OpenFolders({});
  EXPECT_FALSE(RegistryExists());
}

TEST_F(Registry, ADragWithoutFilesIsRefused) {
  OpenWith({"/first"});
  QMimeData text;
  // The text looks like a path, but the drag carries no URLs, and that is what counts. The event
  // goes to the viewport because that is where an item view receives its drags.
  text.setText("/data/a");
  QDragEnterEvent enter(QPoint(4, 4), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(List()->viewport(), &enter);
  EXPECT_FALSE(enter.isAccepted());
  EXPECT_EQ(FoldersTxt(), "/first");
}

TEST_F(Registry, DropsOnTheTextListsKeepTheirTxtAndCsvRule) {
  WriteIni("gaibumae=1\r\ngaibuusiro=1\r\ngaibutextmae=/old/before.txt\r\n");
  Open();
  auto* list1 = Find<QListWidget>("List1");
  auto* list2 = Find<QListWidget>("List2");
  // The drag itself is accepted, yet the upper-case extension is not taken and the old entry
  // stays. The next drop replaces that entry, which is why the count is then 2 and not 3.
  EXPECT_TRUE(Drag(list1, {"/t/LIST.TXT"}));
  EXPECT_EQ(rp::FirstEntry(list1), "/old/before.txt");
  EXPECT_TRUE(Drag(list1, {"/t/a.txt", "/t/b.csv"}));
  EXPECT_EQ(list1->count(), 2);
  EXPECT_EQ(rp::FirstEntry(list1), "/t/a.txt");
  EXPECT_TRUE(Drag(list2, {"/t/後.csv"}));
  EXPECT_EQ(rp::FirstEntry(list2), "/t/後.csv");
  // A drop is not saved; the run saves the first entry when it starts.
  EXPECT_EQ(Ini("gaibutextmae"), "/old/before.txt");
  EXPECT_EQ(Ini("gaibutextusiro"), "");
}

// Folders.txt is replaced whole or not at all: whatever the answer, the old
// file is never cut short.
TEST_F(Registry, AReadOnlyFileAsksAndRetryWritesTheWholeListOnceItIsWritable) {
  OpenWith({"/a", "/b"});
  tree.Chmod("program/Folders.txt", 0444);
  // Three writes take place. The first fails and is retried, the second fails and its message
  // makes the file writable, and the third succeeds with the list that already holds /c.
  dialogs.answers = {rp::Answer::Retry, rp::Answer::Retry};
  int shown = 0;
  dialogs.on_message = [&](const rp::ScriptedDialogs::Shown&) {
    if (++shown == 2) tree.Chmod("program/Folders.txt", 0644);
  };
  dialogs.folders = {"/c"};
  Click("Command2");
  ASSERT_EQ(dialogs.messages.size(), 2u);
  const auto& m = dialogs.messages[0];
  EXPECT_TRUE(m.text.startsWith("Folders.txt 出力中にエラーが発生しました。\n")) << m.text.toStdString();
  EXPECT_TRUE(m.text.endsWith("\n処理を選択してください。")) << m.text.toStdString();
  // Heading, the reason for the failure and the prompt, on one line each.
  EXPECT_EQ(m.text.split('\n').size(), 3);
  EXPECT_FALSE(m.text.split('\n')[1].isEmpty());
  EXPECT_EQ(m.icon, rp::Icon::None);
  EXPECT_EQ(m.buttons, rp::Buttons::AbortRetryIgnore);
  EXPECT_EQ(FoldersTxt(), "/a\r\n/b\r\n/c\r\n");
}

TEST_F(Registry, AbortOrIgnoreLeaveTheOldFileWholeAndTheListAsChanged) {
  for (rp::Answer answer : {rp::Answer::Abort, rp::Answer::Ignore}) {
    SCOPED_TRACE(static_cast<int>(answer));
    dialogs.messages.clear();
    // Each pass starts from the full three entries, since the window opened below loads them anew.
    // The mode is set back to 0644 at the end so that the next pass can write the file again.
    tree.File("program/Folders.txt", "/a\r\n/b\r\n/c\r\n");
    tree.Chmod("program/Folders.txt", 0444);
    Open();
    List()->item(1)->setSelected(true);
    dialogs.answers = {answer};
    Click("Command3");
    EXPECT_EQ(dialogs.messages.size(), 1u);
    // The deletion stands in the window although the file was not updated, so the two differ until
    // a later write succeeds.
    EXPECT_EQ(Entries(), QStringList({"/a", "/c"}));
    EXPECT_EQ(FoldersTxt(), "/a\r\n/b\r\n/c\r\n");
    tree.Chmod("program/Folders.txt", 0644);
  }
}

TEST_F(Registry, EveryChangeRecomputesTheHorizontalExtent) {
  Form1Setup setup = MakeSetup();
  // Ten units a character, independent of the desktop's fonts: the slash and 49 letters make 500.
  setup.measure_entry = [](const QString& text) { return static_cast<int>(text.size()) * 10; };
  Open(std::move(setup));
  auto* list = Find<HorizontalExtentList>("lstFolders");
  dialogs.folders = {"/" + QString(49, 'x')};  // 500 measured, 358 after scaling
  Click("Command2");
  EXPECT_EQ(list->HorizontalExtent(), 358);
  list->item(0)->setSelected(true);
  Click("Command3");
  EXPECT_EQ(list->HorizontalExtent(), 0);
}

}  // namespace
}  // namespace pelmak
