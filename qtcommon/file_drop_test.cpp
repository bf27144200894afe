/*
 * Sends hand-made drag events to a list's viewport and checks what the filter accepts and what it
 * hands over. The events go straight to the widget with sendEvent(), so each is handled before the
 * next line and no real drag or mouse is needed.
 */
#include "qtcommon/file_drop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QListWidget>
#include <QMimeData>
#include <QUrl>

#include "qtcommon/testing/window_testing.h"

namespace rp {
namespace {

TEST(LocalPaths, KeepsLocalFilesInTheirOrder) {
  auto data = rp::testing::FileDragData({"/b/2.txt", "/a/1.txt"});
  QList<QUrl> urls = data->urls();
  // A remote URL among local ones is left out without spoiling the rest.
  urls << QUrl("https://example.org/x.txt");
  data->setUrls(urls);
  EXPECT_EQ(LocalPaths(data.get()), QStringList({"/b/2.txt", "/a/1.txt"}));
  QMimeData text;
  text.setText("/a/1.txt");
  EXPECT_TRUE(LocalPaths(&text).isEmpty());
  // A null pointer counts as a drag without files.
  EXPECT_TRUE(LocalPaths(nullptr).isEmpty());
}

// Through the viewport, where a list's drag events arrive, as a real drag
// from a file manager sends them: enter, moves, then the drop.
TEST(FileDropFilter, AcceptsFileDragsAtEnterAndEveryMoveAndHandsOverTheDrop) {
  QListWidget list;
  QStringList dropped;
  // The list is the filter's parent and deletes it, so the bare new does not leak.
  new FileDropFilter(&list, [&](const QStringList& paths) { dropped = paths; });
  QWidget* viewport = list.viewport();
  EXPECT_TRUE(viewport->acceptDrops());

  auto files = rp::testing::FileDragData({"/data/写真", "/data/a.txt"});
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, files.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &enter);
  EXPECT_TRUE(enter.isAccepted());
  // The drag offers both copy and move; the filter settles on copy.
  EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
  for (int x : {6, 20, 40}) {
    QDragMoveEvent move(QPoint(x, 5), Qt::CopyAction | Qt::MoveAction, files.get(), Qt::LeftButton, Qt::NoModifier);
    // Starts the event as refused, so that only the filter can have accepted it.
    move.ignore();
    QApplication::sendEvent(viewport, &move);
    EXPECT_TRUE(move.isAccepted()) << x;
  }
  QDropEvent drop(QPointF(40, 5), Qt::CopyAction | Qt::MoveAction, files.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_EQ(dropped, QStringList({"/data/写真", "/data/a.txt"}));
}

TEST(FileDropFilter, RefusesADragWithoutFiles) {
  QListWidget list;
  int drops = 0;
  new FileDropFilter(&list, [&](const QStringList&) { ++drops; });
  QMimeData text;
  text.setText("just text");
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(list.viewport(), &enter);
  EXPECT_FALSE(enter.isAccepted());
  QDragMoveEvent move(QPoint(6, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(list.viewport(), &move);
  EXPECT_FALSE(move.isAccepted());
  // Sent although the enter and the move were refused, to show that the drop is checked by itself
  // and does not rely on the earlier answers.
  QDropEvent drop(QPointF(6, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(list.viewport(), &drop);
  EXPECT_EQ(drops, 0);
}

}  // namespace
}  // namespace rp
