// Exclude.txt beside Folders.txt: its one line in the window, and the runs that leave out what it names.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <map>

#include "common/cp932.h"
#include "qtcommon/run_worker.h"
#include "pelmak/window/testing/form1_fixture.h"

namespace pelmak {
namespace {

// Checks how the patterns in Exclude.txt show in the window and act on a run. A test writes its
// files into the fixture's tree and then calls Open, because the label and its text follow what
// the file holds at that point. Geometries records the layout, so a window with the label can be
// compared with a plain one. RunOnce presses Command1, waits for the worker and hands back the
// message, after which a test reads the list file to see what was left out.
class Exclude : public testing::Form1Fixture {
 public:
  // Where every control of the window lies.
  std::map<QString, QRect> Geometries() const {
    std::map<QString, QRect> all;
    // findChildren also returns nested widgets, whose geometry is relative to their own parent, so
    // the map keeps direct children of the central widget. LabelExclude is left out because it
    // exists in some of the compared windows and not in others.
    for (const QWidget* w : window->findChildren<QWidget*>())
      if (w->parentWidget() == window->centralWidget() && w->objectName() != "LabelExclude")
        all[w->objectName()] = w->geometry();
    return all;
  }

  // Runs 作成 and returns the one message it shows.
  QString RunOnce() {
    // The spy is attached before the click so that the signal cannot be missed. The message count
    // is not reset here, so a second call in one test would need dialogs.messages cleared first.
    QSignalSpy done(window->findChild<rp::RunWorker*>(), &rp::RunWorker::Finished);
    Find<QAbstractButton>("Command1")->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.count() == 1; }, 20000));
    EXPECT_EQ(dialogs.messages.size(), 1u);
    return dialogs.messages.empty() ? QString() : dialogs.messages[0].text;
  }
};

TEST_F(Exclude, TheWindowSaysSoInOneLineAndNoControlMoves) {
  Open();
  const std::map<QString, QRect> plain = Geometries();
  const QImage plain_image = window->grab().toImage();
  EXPECT_EQ(window->findChild<QLabel*>("LabelExclude"), nullptr);
  window.reset();

  // A file without patterns is no file at all: the window is the same, pixel for pixel.
  tree.File("program/Exclude.txt", "# nothing yet\r\n\r\n");
  Open();
  EXPECT_EQ(window->findChild<QLabel*>("LabelExclude"), nullptr);
  EXPECT_EQ(window->grab().toImage(), plain_image);
  window.reset();

  // Three lines, three patterns, hence the 3 in the label. The backslash lets a pattern begin with
  // '#', which otherwise starts a comment line like the one above.
  tree.File("program/Exclude.txt", "@eaDir\r\n\\#recycle\r\n*.tmp\r\n");
  Open();
  const QLabel* label = window->findChild<QLabel*>("LabelExclude");
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->isVisibleTo(window.get()));
  EXPECT_NE(window->grab().toImage(), plain_image);
  EXPECT_EQ(label->text(), "Exclude.txt の除外パターン 3 件を使います");
  EXPECT_EQ(Geometries(), plain);
  // It lies in the gap between the frames, clear of every control.
  for (const QWidget* w : window->findChildren<QWidget*>()) {
    if (w == label || w->parentWidget() != label->parentWidget() || !w->isVisibleTo(window.get())) continue;
    EXPECT_FALSE(w->geometry().intersects(label->geometry())) << w->objectName().toStdString();
  }
  // The text needs no more width than the label has, so the line is not cut off.
  EXPECT_LE(label->sizeHint().width(), label->width());
}

TEST_F(Exclude, ARunLeavesOutWhatItNames) {
  // The sizes run from 1 to 6 bytes, with 1 again for sub/c, so a file that slips through shows in
  // the totals. What remains is keep.txt and sub in data, and c in sub: 1 file, 1 byte. Had b.tmp
  // been counted, sub would show 2 files and 7 bytes.
  tree.File("data/keep.txt", "1");
  tree.File("data/a.tmp", "22");
  tree.File("data/@eaDir/x", "333");
  tree.File("data/#recycle/y", "4444");
  tree.File("data/sub/@eaDir/z", "55555");
  tree.File("data/sub/b.tmp", "666666");
  tree.File("data/sub/c", "7");
  tree.File("program/Folders.txt", tree.Path("data") + "\r\n");
  tree.File("program/Exclude.txt", "@eaDir\r\n\\#recycle\r\n*.tmp\r\n");
  WriteIni("keishiki=True\r\nkakutyo=1\r\n");
  Open();
  EXPECT_EQ(RunOnce(), "作成できました");
  const std::string list = rp::DecodeCp932(tree.Read("program/list.txt"));
  EXPECT_NE(list.find("data　フォルダ数：1　ファイル数:1\r\n"), std::string::npos) << list;
  EXPECT_NE(list.find(": フォルダ    1file       1Byte  *  sub\r\n"), std::string::npos) << list;
  EXPECT_NE(list.find("keep.txt"), std::string::npos) << list;
  for (const char* gone : {"a.tmp", "@eaDir", "#recycle"}) EXPECT_EQ(list.find(gone), std::string::npos) << gone;
}

TEST_F(Exclude, APatternThatCannotBeUsedFailsTheRunNamingTheFile) {
  tree.File("data/keep.txt", "1");
  tree.File("program/Folders.txt", tree.Path("data") + "\r\n");
  tree.File("program/Exclude.txt", "ok\r\n[broken\r\n");
  Open();
  EXPECT_EQ(Find<QLabel>("LabelExclude")->text(), "Exclude.txt に使えないパターンがあります");
  // The line number counts from 1, and the usable first pattern does not rescue the run.
  EXPECT_EQ(RunOnce().toStdString(), "line 2: a '[' without its ']'\n" + program + "Exclude.txt");
  EXPECT_FALSE(tree.Exists("program/list.csv"));
}

}  // namespace
}  // namespace pelmak
