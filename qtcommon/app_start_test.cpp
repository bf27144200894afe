/*
 * Checks the start-up helpers against the one QApplication that the tests share. Translators and
 * the default locale are process-wide, so a test that changes them puts them back before it ends,
 * or later tests would see Japanese texts.
 */
#include "qtcommon/app_start.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QTranslator>

namespace rp {
namespace {

TEST(ProgramIcon, CarriesEveryDrawnSize) {
  for (const char* name : {"pelorin", "vardix", "ostrum"}) {
    const QList<QSize> sizes = ProgramIcon(name).availableSizes();
    for (int side : {16, 24, 32, 48, 64, 128, 256}) EXPECT_TRUE(sizes.contains(QSize(side, side))) << name << side;
  }
  // An unknown name finds no drawn file and no theme icon either, which leaves an icon without
  // sizes.
  EXPECT_TRUE(ProgramIcon("no-such-program").availableSizes().isEmpty());
}

TEST(OpenedPaths, TheArgumentsAfterTheProgramMadeAbsolute) {
  const QString here = QDir::currentPath();
  // The first argument is dropped as the program's name, an absolute path stays as it is, and
  // relative ones are joined to the current folder.
  EXPECT_EQ(OpenedPaths({"/opt/pelorin/Vardix", "/data/a.txt", "b.csv", "写真/c.txt"}),
            QStringList({"/data/a.txt", here + "/b.csv", here + "/写真/c.txt"}));
  EXPECT_TRUE(OpenedPaths({"Vardix"}).isEmpty());
}

// A Japanese desktop gets 中止, 再試行 and 無視 on its boxes, as on Windows.
TEST(InstallQtTranslations, QtsOwnTextsInTheUsersLanguage) {
  QTranslator* japanese =
      InstallQtTranslations(*QCoreApplication::instance(), QLocale(QLocale::Japanese, QLocale::Japan));
  ASSERT_NE(japanese, nullptr);
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Retry"), "再試行");
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Cancel").isEmpty(), false);
  QCoreApplication::removeTranslator(japanese);
  // The translator is a child of the application, which would otherwise keep it until the end;
  // deleting it here also takes it off that list.
  delete japanese;
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Retry"), "Retry");
  EXPECT_EQ(InstallQtTranslations(*QCoreApplication::instance(), QLocale(QLocale::Sanskrit, QLocale::India)), nullptr);
}

// Under LANG=C.UTF-8 too, the pickers and the boxes speak Japanese (再試行).
TEST(StartApplication, QtsOwnTextsAreJapaneseInEveryLocale) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  ASSERT_NE(app, nullptr);
  // StartApplication() does not return its translator, so the children present beforehand are
  // noted and whatever is new afterwards is removed.
  const QList<QTranslator*> before = app->findChildren<QTranslator*>(Qt::FindDirectChildrenOnly);
  StartApplication(*app, ProgramIdentity{"Vardix", "Vardix", "vardix"});
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Retry"), "再試行");
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), "アドレス:");
  EXPECT_EQ(QLocale().language(), QLocale::Japanese);
  for (QTranslator* t : app->findChildren<QTranslator*>(Qt::FindDirectChildrenOnly)) {
    if (before.contains(t)) continue;
    QCoreApplication::removeTranslator(t);
    delete t;
  }
  // StartApplication() has made Japanese the default for each QLocale built without arguments.
  QLocale::setDefault(QLocale::system());
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Retry"), "Retry");
}

}  // namespace
}  // namespace rp
