// What the windows of Vardix and Ostrum do alike, tested once over both: a program's test instantiates the
// suite with a description of its window (see VardixWindowKind in vardix_window_test.cpp).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <string>
#include <utility>
#include <vector>

#include "common/cp932.h"
#include "qtcommon/list_entry.h"
#include "qtcommon/list_tool_window.h"
#include "qtcommon/testing/window_testing.h"

namespace rp::testing {

// A window kind describes:
//   using Window = ...;                      the window class, with its Setup
//   static constexpr const char* kName;      the program's name, for messages
//   static std::vector<std::pair<const char*, const char*>> Pickers();  {button, list} of each list file
//   static std::vector<const char*> EmptyAtStart();  line edits that start empty besides the file name
//   static typename Window::Setup HeldSetup(ListToolWindowTest<Window>&, HeldRun&);  a run held inside
//   static void ChooseRunInputs(ListToolWindowTest<Window>&);  what a run needs, chosen as a user would
//   static constexpr const char* kRunButton;
template <typename Kind>
class ListToolWindowBehaviour : public ListToolWindowTest<typename Kind::Window> {
 protected:
  QListWidget* List(const char* name) const { return this->template Find<QListWidget>(name); }
  static QString Q(const std::string& s) { return QString::fromStdString(s); }
  static QStringList Entries(const QListWidget* list) {
    QStringList entries;
    for (int i = 0; i < list->count(); ++i) entries << list->item(i)->text();
    return entries;
  }
};

TYPED_TEST_SUITE_P(ListToolWindowBehaviour);

// MyData2.ini's values are shown whole (past the former 150 and 50 bytes);
// opening the window writes nothing.
TYPED_TEST_P(ListToolWindowBehaviour, StartsFromMyData2AndWritesNothing) {
  std::string long_folder = this->t.root() + "/";
  while (long_folder.size() < 300) long_folder += "とても長いフォルダ名/";
  const std::string long_name = std::string(70, 'n') + "一覧.txt";
  const struct {
    const char* what;
    std::string file;  // "": no settings file
    std::string folder, name;
  } cases[] = {
      {"first start", "", this->output, "kavlolist.txt"},
      {"empty values", "[TestSection]\r\nsyutusaki=\r\nfilena=\r\n", this->output, "kavlolist.txt"},
      {"long values", EncodeCp932("[TestSection]\r\nsyutusaki=" + long_folder + "\r\nfilena=" + long_name + "\r\n"),
       long_folder, long_name},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink((this->program + "MyData2.ini").c_str());
    if (!c.file.empty()) this->t.File("program/MyData2.ini", c.file);
    this->Open();
    EXPECT_EQ(this->template Find<QLabel>("Label3")->text().toStdString(), c.folder);
    EXPECT_EQ(this->template Find<QLineEdit>("Text7")->text().toStdString(), c.name);
    for (const auto& [button, list] : TypeParam::Pickers()) EXPECT_EQ(this->List(list)->count(), 0) << list;
    for (const char* edit : TypeParam::EmptyAtStart())
      EXPECT_EQ(this->template Find<QLineEdit>(edit)->text(), "") << edit;
    EXPECT_EQ(this->t.Exists("program/MyData2.ini"), !c.file.empty());
    if (!c.file.empty()) EXPECT_EQ(this->t.Read("program/MyData2.ini"), c.file) << "left as it was";
    this->window.reset();
  }
}

TYPED_TEST_P(ListToolWindowBehaviour, ListPickersTakeTheAnswerAndACancelEmptiesTheEntry) {
  this->Open();
  const auto pickers = TypeParam::Pickers();
  for (const auto& [button, name] : pickers) {
    SCOPED_TRACE(button);
    QListWidget* list = this->List(name);
    this->dialogs.files = {"/lists/一覧.txt", "/lists/other.csv"};
    this->Click(button);
    EXPECT_EQ(FirstEntry(list), "/lists/一覧.txt");
    this->Click(button);
    EXPECT_EQ(FirstEntry(list), "/lists/other.csv");
    EXPECT_EQ(list->count(), 1);
    this->Click(button);  // cancelled
    EXPECT_EQ(list->count(), 1);
    EXPECT_EQ(FirstEntry(list), "");
  }
  const qsizetype asked = static_cast<qsizetype>(pickers.size() * 3);
  EXPECT_EQ(this->dialogs.file_filters, QStringList(asked, ListFileFilter()));
  EXPECT_EQ(this->dialogs.file_initial_folders, QStringList(asked, QDir::currentPath()));
  EXPECT_FALSE(this->t.Exists("program/MyData2.ini"));
}

TYPED_TEST_P(ListToolWindowBehaviour, FolderPickerSavesTheOutputFolderEvenOnCancel) {
  this->Open();
  const std::string root = this->t.root();
  const struct {
    const char* what;
    QString answer;  // "": cancelled
    std::string shown;
  } cases[] = {
      {"a folder", this->Q(root + "/出力"), root + "/出力/"},
      {"cancel keeps it", "", root + "/出力/"},
      {"the root", "/", "/"},
      {"already with /", this->Q(root + "/x/"), root + "/x/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    this->dialogs.folders = {c.answer};
    this->Click("Command6");
    EXPECT_EQ(this->template Find<QLabel>("Label3")->text().toStdString(), c.shown);
    EXPECT_EQ(this->Ini("syutusaki"), c.shown);
  }
  SCOPED_TRACE("a cancel saves the shown folder again");
  ::unlink((this->program + "MyData2.ini").c_str());
  this->Click("Command6");
  EXPECT_EQ(this->Ini("syutusaki"), root + "/x/");
  EXPECT_EQ(this->dialogs.folder_titles, QStringList(5, "出力するフォルダを指定してください。"));
  EXPECT_TRUE(this->dialogs.messages.empty());
  EXPECT_EQ(this->Ini("filena"), "") << "the file name is saved only by a run";
}

// The rule itself is list_entry_test's; here, that every list of the window
// takes real drags by it.
TYPED_TEST_P(ListToolWindowBehaviour, DropsOnEachListFollowTheTxtCsvRule) {
  this->Open();
  const std::string upper = this->t.File("drops/LIST.TXT"), txt = this->t.File("drops/list.txt"),
                    csv = this->t.File("drops/list.csv"), doc = this->t.File("drops/a.doc"),
                    folder = this->t.Folder("drops/lists");
  const QString old = "/old/list.txt";
  const struct {
    const char* what;
    QString before;  // the entry before the drop, "" for an empty list
    std::vector<std::string> dropped;
    QStringList entries;
  } cases[] = {
      {"LIST.TXT refused: the former entry", old, {upper}, {old}},
      {"LIST.TXT on an empty list: an empty entry", "", {upper}, {""}},
      {"list.txt taken", old, {txt}, {this->Q(txt)}},
      {"list.csv taken", old, {csv}, {this->Q(csv)}},
      {"two files, the first used", "", {txt, csv}, {this->Q(txt), this->Q(csv)}},
      {"a folder refused", old, {folder}, {old}},
      {"first refused, the rest kept", old, {doc, txt, csv}, {old, this->Q(txt), this->Q(csv)}},
  };
  for (const auto& [button, name] : TypeParam::Pickers()) {
    QListWidget* list = this->List(name);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(name) + ": " + c.what);
      list->clear();
      if (!c.before.isEmpty()) SetFirstEntry(list, c.before);
      QStringList paths;
      for (const std::string& p : c.dropped) paths << this->Q(p);
      const DragOutcome drag = DragOnto(list->viewport(), *FileDragData(paths));
      EXPECT_TRUE(drag.entered && drag.moved && drag.dropped);
      EXPECT_EQ(this->Entries(list), c.entries);
    }
    SCOPED_TRACE(std::string(name) + ": a text drag");
    QMimeData text;
    text.setText(this->Q(txt));
    const DragOutcome drag = DragOnto(list->viewport(), text);
    EXPECT_FALSE(drag.entered || drag.moved || drag.dropped);
    EXPECT_EQ(this->Entries(list), QStringList({old, this->Q(txt), this->Q(csv)}));
  }
}

TYPED_TEST_P(ListToolWindowBehaviour, ClosingTheWindowDuringARunCancelsItAndWritesNothing) {
  HeldRun held;
  this->Open(TypeParam::HeldSetup(*this, held));
  TypeParam::ChooseRunInputs(*this);
  EXPECT_TRUE(CloseDuringRun(*this->window, this->window->worker(), held, TypeParam::kRunButton));
  EXPECT_TRUE(this->dialogs.messages.empty());
  EXPECT_FALSE(this->t.Exists("out/kavlolist.txt"));
}

REGISTER_TYPED_TEST_SUITE_P(ListToolWindowBehaviour, StartsFromMyData2AndWritesNothing,
                            ListPickersTakeTheAnswerAndACancelEmptiesTheEntry,
                            FolderPickerSavesTheOutputFolderEvenOnCancel, DropsOnEachListFollowTheTxtCsvRule,
                            ClosingTheWindowDuringARunCancelsItAndWritesNothing);

}  // namespace rp::testing
