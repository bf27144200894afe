// A Form1 in a temporary program folder with scripted dialogs, for the window's tests.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <memory>
#include <string>

#include "common/cp932.h"
#include "common/ini_file.h"
#include "common/qt/dialogs.h"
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

  // The messages shown so far that say a setting could not be saved.
  int SaveFailures() const {
    int n = 0;
    for (const auto& m : dialogs.messages) n += m.text == QStringLiteral("INIファイル保存に失敗しました");
    return n;
  }

  // A real drag as a file manager sends it to the list's viewport: enter, moves, drop.
  static bool Drag(QWidget* target, const QStringList& paths) {
    QWidget* viewport = qobject_cast<QAbstractScrollArea*>(target) ? static_cast<QAbstractScrollArea*>(target)->viewport()
                                                                   : target;
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    data.setUrls(urls);
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent enter(QPoint(4, 4), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(QPoint(8, 6), actions, &data, Qt::LeftButton, Qt::NoModifier);
    move.ignore();
    QApplication::sendEvent(viewport, &move);
    QDropEvent drop(QPointF(8, 6), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    return enter.isAccepted() && move.isAccepted() && drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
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
