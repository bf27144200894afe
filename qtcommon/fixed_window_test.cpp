#include "qtcommon/fixed_window.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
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
  EXPECT_EQ(box.windowType(), Qt::Dialog);
  EXPECT_FALSE(box.windowFlags() & Qt::WindowMaximizeButtonHint);
}

TEST(FitCaptions, ACaptionWiderThanItsControlIsDrawnSmallerUntilItFits) {
  QWidget window;
  auto* wide = new QLabel(QStringLiteral("出力ファイル名"), &window);
  auto* narrow = new QLabel(QStringLiteral("出力ファイル名"), &window);
  auto* box = new QCheckBox(QStringLiteral("外部テキスト文書をリストの前に書き込む"), &window);
  for (QWidget* w : std::initializer_list<QWidget*>{wide, narrow, box}) {
    QFont f = w->font();
    f.setPointSizeF(9);
    w->setFont(f);
  }
  wide->resize(wide->sizeHint().width() + 10, 17);
  narrow->resize(narrow->sizeHint().width() * 3 / 4, 17);
  box->resize(box->sizeHint().width() * 4 / 5, 17);
  FitCaptions(&window);
  EXPECT_EQ(wide->font().pointSizeF(), 9);
  EXPECT_LT(narrow->font().pointSizeF(), 9);
  EXPECT_LE(narrow->sizeHint().width(), narrow->width());
  EXPECT_LT(box->font().pointSizeF(), 9);
  EXPECT_LE(box->sizeHint().width(), box->width());
}

TEST(FitCaptions, NeverBelowSixPoints) {
  QWidget window;
  auto* label = new QLabel(QStringLiteral("とても長い見出しのラベル"), &window);
  label->resize(5, 17);
  FitCaptions(&window);
  EXPECT_EQ(label->font().pointSizeF(), 6);
}

TEST(CentreOnScreen, PutsTheWindowInTheMiddleOfTheFreeArea) {
  QDialog box;
  box.resize(233, 129);
  CentreOnScreen(&box);
  const QPoint middle = QGuiApplication::primaryScreen()->availableGeometry().center();
  EXPECT_LE((box.geometry().center() - middle).manhattanLength(), 2);
}

}  // namespace
}  // namespace rp
