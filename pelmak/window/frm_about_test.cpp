/*
 * Tests the About box alone and then as the main window opens it. The box deletes itself when
 * closed, so its end is recognised by a QPointer turned null or by a search of the top-level
 * windows that comes back empty, once events have run. The last two tests go through Form1Fixture
 * and follow the box from the menu item to the end of the program.
 */
#include "pelmak/window/frm_about.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "qtcommon/testing/ui_form.h"
#include "pelmak/window/testing/form1_fixture.h"

namespace pelmak {
namespace {

QList<frmAbout*> AboutBoxes() {
  QList<frmAbout*> boxes;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<frmAbout*>(w)) boxes << box;
  return boxes;
}

// Deletes the box if a test failed before it closed.
struct AboutBox {
  // Turns null when the box deletes itself, so the destructor does not delete it twice.
  QPointer<frmAbout> box = new frmAbout;
  ~AboutBox() { delete box; }
};

TEST(frmAbout, ShowsTheTitleVersionAndCopyrightInTheFormsPlaces) {
  QPixmap icon(64, 64);
  icon.fill(Qt::darkCyan);
  QApplication::setWindowIcon(QIcon(icon));
  AboutBox about;
  EXPECT_EQ(about.box->windowTitle(), "Pelorinのﾊﾞｰｼﾞｮﾝ情報");
  // The three names are the ones whose text the constructor sets at run time.
  EXPECT_EQ(rp::testing::ExpectWindowIsForm(*about.box, PELMAK_ABOUT_UI, {"frmAbout", "lblTitle", "lblVersion"}), 5);
  EXPECT_EQ(about.box->findChild<QLabel*>("lblTitle")->text(), "Pelorin");
  EXPECT_EQ(about.box->findChild<QLabel*>("lblVersion")->text(), "ﾊﾞｰｼﾞｮﾝ 2.82.0");
  const auto* copyright = about.box->findChild<QLabel*>("lblDescription");
  EXPECT_TRUE(copyright->text().contains("©"));
  EXPECT_LE(copyright->fontMetrics().horizontalAdvance(copyright->text()), copyright->width());
  EXPECT_FALSE(about.box->findChild<QLabel*>("picIcon")->pixmap().isNull());
  auto* ok = about.box->findChild<QPushButton*>("cmdOK");
  EXPECT_EQ(ok->text(), "OK");
  EXPECT_TRUE(ok->isDefault());
  // The icon belongs to the whole application, so it is taken back for the tests that follow.
  QApplication::setWindowIcon(QIcon());
}

TEST(frmAbout, OkEnterAndEscCloseAndUnloadIt) {
  // 0 stands for a click on OK, the rest for a key sent to the box.
  for (int key : {0, int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Escape)}) {
    SCOPED_TRACE(key);
    AboutBox about;
    about.box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about.box));
    if (key == 0) {
      about.box->findChild<QPushButton*>("cmdOK")->click();
    } else {
      QTest::keyClick(about.box, static_cast<Qt::Key>(key));
    }
    // WA_DeleteOnClose deletes through the event loop, not inside close(), so the test has to
    // wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return about.box.isNull(); }));
  }
}

using AboutFromForm1 = testing::Form1Fixture;

TEST_F(AboutFromForm1, TheMenuItemShowsOneAboutBoxAndBringsItToTheFront) {
  Open();
  QAction* bazyo = window->findChild<QAction*>("bazyo");
  bazyo->trigger();
  ASSERT_EQ(AboutBoxes().size(), 1);
  frmAbout* first = AboutBoxes()[0];
  EXPECT_TRUE(first->isVisible());
  // Without a parent the box is a window of its own, neither kept above the main window nor closed
  // with it.
  EXPECT_EQ(first->parentWidget(), nullptr);
  EXPECT_FALSE(first->isModal());
  bazyo->trigger();
  ASSERT_EQ(AboutBoxes().size(), 1);
  EXPECT_EQ(AboutBoxes()[0], first);
  // The main window stays usable while it is open.
  EXPECT_TRUE(window->isEnabled());
  dialogs.folders = {"/data"};
  window->findChild<QAbstractButton*>("Command2")->click();
  EXPECT_EQ(FoldersTxt(), "/data\r\n");
  first->close();
  EXPECT_TRUE(QTest::qWaitFor([] { return AboutBoxes().isEmpty(); }));
  bazyo->trigger();
  EXPECT_EQ(AboutBoxes().size(), 1);
  EXPECT_EQ(AboutBoxes()[0]->windowTitle(), "Pelorinのﾊﾞｰｼﾞｮﾝ情報");
}

TEST_F(AboutFromForm1, ExitEndsItWithTheProgramTheCloseBoxLeavesItOpen) {
  Open();
  window->show();
  QApplication::setActiveWindow(window.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  window->findChild<QAction*>("bazyo")->trigger();
  QPointer<frmAbout> about = AboutBoxes().value(0);
  ASSERT_TRUE(about);
  QSignalSpy last(qApp, &QGuiApplication::lastWindowClosed);
  window->close();
  EXPECT_TRUE(about && about->isVisible());
  EXPECT_EQ(last.count(), 0);  // the program goes on

  // Shown again because closing hid it; Command5 must then end both windows.
  window->show();
  window->findChild<QAbstractButton*>("Command5")->click();
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(QTest::qWaitFor([&] { return about.isNull(); }));
}

}  // namespace
}  // namespace pelmak
