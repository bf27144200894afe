/*
 * Runs the window functions on real Qt widgets, so a QApplication must exist when the tests start.
 * Sizes are set by hand and the results compared with them or with the widgets' own size hints,
 * which keeps the checks independent of the font in use. The FitOnScreen cases bring their own
 * screen area, while the CentreOnScreen tests use the primary screen.
 */
#include "qtcommon/fixed_window.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <memory>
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
  // Equal limits mean that the user cannot resize the window.
  EXPECT_EQ(window.minimumSize(), window.maximumSize());
  EXPECT_EQ(client->size(), QSize(298, 513));
  // The menu bar adds to the height and takes nothing from the 513 pixels of the client.
  EXPECT_EQ(window.height(), 513 + window.menuBar()->height());
  EXPECT_EQ(window.width(), 298);
  EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(window.windowFlags() & Qt::WindowCloseButtonHint);
}

TEST(FixWindowSize, AWindowWithoutLayoutKeepsItsSizeAndKind) {
  QDialog box;
  // With no layout to ask, FixWindowSize takes this present size.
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
    // A size in points, since FitCaptions skips fonts sized in pixels, and well above its limit of
    // 6 so that there is room to shrink.
    f.setPointSizeF(9);
    w->setFont(f);
  }
  wide->resize(wide->sizeHint().width() + 10, 17);
  // Three quarters of the width calls for about 6.75 pt, which lies above the limit, so a fit can
  // be reached.
  narrow->resize(narrow->sizeHint().width() * 3 / 4, 17);
  // The check mark does not shrink with the font, so the text has to give up more than the fifth
  // taken from the whole width.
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
  // No readable size fits 5 pixels, so the lower limit ends the loop and not the width.
  label->resize(5, 17);
  FitCaptions(&window);
  EXPECT_EQ(label->font().pointSizeF(), 6);
}

TEST(CentreOnScreen, PutsTheWindowInTheMiddleOfTheFreeArea) {
  QDialog box;
  box.resize(233, 129);
  CentreOnScreen(&box);
  const QPoint middle = QGuiApplication::primaryScreen()->availableGeometry().center();
  // Leaves room for one pixel of rounding on each axis, as the middle is found by whole-number
  // halving.
  EXPECT_LE((box.geometry().center() - middle).manhattanLength(), 2);
}

// At a high scale factor on a small screen the window is larger than the
// screen: it becomes scrollable instead of running off it.
struct FitCase {
  // Becomes the end of the test's name, where gtest takes only letters, digits and underscores.
  const char* name;
  // Chooses between the two ways FitOnScreen wraps: around the central widget, or around the
  // window's own children.
  bool main_window;
  // The size of the client area in a main window, of the whole window otherwise.
  QSize window;
  QRect area;
  bool scrollable;
};

class FitOnScreenTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitOnScreenTest, EveryControlStaysReachable) {
  const FitCase& c = GetParam();
  std::unique_ptr<QWidget> window;
  // The button's parent: the central widget of a main window, or the plain window itself.
  QWidget* holder = nullptr;
  if (c.main_window) {
    auto* main = new QMainWindow;
    holder = new QWidget;
    holder->setFixedSize(c.window);
    main->setCentralWidget(holder);
    window.reset(main);
  } else {
    window = std::make_unique<QWidget>();
    window->resize(c.window);
    holder = window.get();
  }
  auto* far_button = new QPushButton(QStringLiteral("終了"), holder);
  far_button->setObjectName(QStringLiteral("Command5"));
  // Ends 10 pixels from the right edge and 5 from the bottom, so it is among the first things lost
  // when the window is too large.
  far_button->setGeometry(c.window.width() - 60, c.window.height() - 30, 50, 25);
  FixWindowSize(window.get());
  const QSize before = window->size();

  EXPECT_EQ(FitOnScreen(window.get(), c.area), c.scrollable);
  auto* scroll = window->findChild<QScrollArea*>();
  ASSERT_EQ(scroll != nullptr, c.scrollable);
  // Found where it was, at the same place in what it belongs to.
  EXPECT_EQ(window->findChild<QPushButton*>(QStringLiteral("Command5")), far_button);
  // pos() counts from the parent. In the plain window that parent is now the scrolled content, and
  // the place within it must be the same.
  EXPECT_EQ(far_button->pos(), QPoint(c.window.width() - 60, c.window.height() - 30));
  if (!c.scrollable) {
    EXPECT_EQ(window->size(), before);
    return;
  }
  EXPECT_LE(window->width(), c.area.width());
  // Strictly less, because room for the title bar is taken off the height.
  EXPECT_LT(window->height(), c.area.height());
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  // The viewport has its real size only once the window is laid out and shown, and
  // ensureWidgetVisible relies on it.
  window->show();
  scroll->ensureWidgetVisible(far_button);
  const QPoint in_view = far_button->mapTo(scroll->viewport(), QPoint(0, 0));
  // The whole button must be in view, not just its corner.
  EXPECT_TRUE(scroll->viewport()->rect().contains(QRect(in_view, far_button->size())));
}

// The main window that is too tall exceeds 1024 by only 2 pixels and fits in width, so it needs
// one scroll bar; the large plain window needs both.
INSTANTIATE_TEST_SUITE_P(
    Windows, FitOnScreenTest,
    ::testing::Values(FitCase{"MainWindowFits", true, QSize(298, 400), QRect(0, 0, 1280, 1024), false},
                      FitCase{"MainWindowTooTall", true, QSize(596, 1026), QRect(0, 0, 1280, 1024), true},
                      FitCase{"WidgetFits", false, QSize(300, 200), QRect(0, 0, 640, 480), false},
                      FitCase{"WidgetTooWideAndTall", false, QSize(900, 700), QRect(0, 0, 640, 480), true}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

TEST(CentreOnScreen, NeverPutsTheFrameAboveTheFreeArea) {
  QWidget window;
  // Meant to be far taller than the free area: centring alone would give a negative offset and put
  // the title bar out of reach.
  window.resize(400, 5000);
  FixWindowSize(&window);
  CentreOnScreen(&window);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_GE(window.pos().y(), area.top());
  EXPECT_GE(window.pos().x(), area.left());
  EXPECT_LT(window.height(), area.height());
}

}  // namespace
}  // namespace rp
