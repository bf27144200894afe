// A Form1 in a temporary program folder with scripted dialogs, for the window's tests.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QDir>
#include <QMimeData>
#include <QWidget>
#include <memory>
#include <string>

#include "common/cp932.h"
#include "common/ini_file.h"
#include "qtcommon/dialogs.h"
#include "qtcommon/testing/window_testing.h"
#include "common/testing/temp_tree.h"
#include "pelmak/window/form1.h"

// Readable failures.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace pelmak::testing {

class Form1Fixture : public ::testing::Test {
 public:
  void SetUp() override { program = tree.Folder("program") + "/"; }
  void TearDown() override {
    window.reset();
    QDir::setCurrent(start_folder);
  }

  // The seams as a test wants them by default: all archive readers there,
  // the real run, no instance check.
  Form1Setup MakeSetup() {
    Form1Setup setup;
    setup.program_folder = program;
    setup.default_output_folder = program;
    setup.probe_archive_readers = [this] { return readers; };
    return setup;
  }

  // A window after its start-up.
  Form1* Open() { return Open(MakeSetup()); }
  Form1* Open(Form1Setup setup) {
    window = std::make_unique<Form1>(std::move(setup), &dialogs);
    loaded = window->Load();
    return window.get();
  }

  template <typename T = QWidget>
  T* Find(const char* name) const {
    T* found = window->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  // `lines` in UTF-8; the file holds code page 932 as the program writes it.
  void WriteIni(const std::string& lines) {
    tree.File("program/MyData.ini", rp::EncodeCp932("[TestSection]\r\n" + lines));
  }
  std::string Ini(const char* key) const { return rp::ReadIniString("TestSection", key, program + "MyData.ini"); }
  std::string FoldersTxt() const { return tree.Read("program/Folders.txt"); }
  bool RegistryExists() const { return tree.Exists("program/Folders.txt"); }

  // The messages shown so far that say a setting could not be saved (the
  // reason and the file follow on lines of their own).
  int SaveFailures() const {
    int n = 0;
    for (const auto& m : dialogs.messages) n += m.text.startsWith(QStringLiteral("INIファイル保存に失敗しました\n"));
    return n;
  }

  // A real drag as a file manager sends it to the list's viewport: enter, moves, drop.
  static bool Drag(QWidget* target, const QStringList& paths) {
    auto* area = qobject_cast<QAbstractScrollArea*>(target);
    const rp::testing::DragOutcome out =
        rp::testing::DragOnto(area ? area->viewport() : target, *rp::testing::FileDragData(paths));
    return out.entered && out.moved && out.dropped;
  }

  rp::testing::TempTree tree;
  std::string program;
  rp::ScriptedDialogs dialogs;
  ArchiveReaders readers{true, true, true};
  std::unique_ptr<Form1> window;
  bool loaded = false;
  QString start_folder = QDir::currentPath();
};

}  // namespace pelmak::testing
