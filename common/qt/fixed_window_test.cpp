/*
 * Checks the size lock on both of its paths, a main window with a layout and a bare dialog without
 * one, then the centring. No window is shown; sizes, flags and positions are read directly.
 */
#include "common/qt/fixed_window.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>

namespace rp {
namespace {

TEST(FixWindowSize, AMainWindowKeepsItsClientAreaBelowTheMenuBar) {
  QMainWindow window;
  auto* client = new QWidget;
  client->setFixedSize(298, 513);
  window.setCentralWidget(client);
  window.menuBar()->addAction("バージョン情報");
  FixWindowSize(&window);
  EXPECT_EQ(window.minimumSize(), window.maximumSize());
  EXPECT_EQ(client->size(), QSize(298, 513));
  // The menu bar adds to the height and takes nothing from the 513 of the client area.
  EXPECT_EQ(window.height(), 513 + window.menuBar()->height());
  EXPECT_EQ(window.width(), 298);
  EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(window.windowFlags() & Qt::WindowCloseButtonHint);
}

TEST(FixWindowSize, AWindowWithoutLayoutKeepsItsSizeAndKind) {
  QDialog box;
  box.resize(233, 129);
  FixWindowSize(&box);
  EXPECT_EQ(box.minimumSize(), QSize(233, 129));
  EXPECT_EQ(box.maximumSize(), QSize(233, 129));
  // The new flags must not turn the dialog into a plain window.
  EXPECT_EQ(box.windowType(), Qt::Dialog);
  EXPECT_FALSE(box.windowFlags() & Qt::WindowMaximizeButtonHint);
}

TEST(CentreOnScreen, PutsTheWindowInTheMiddleOfTheFreeArea) {
  QDialog box;
  box.resize(233, 129);
  CentreOnScreen(&box);
  const QPoint middle = QGuiApplication::primaryScreen()->availableGeometry().center();
  // Half of 233 x 129 is 116 x 64 in whole pixels; the tolerance of 2 covers rounding.
  EXPECT_LE((box.geometry().center() - middle).manhattanLength(), 2);
}

}  // namespace
}  // namespace rp
