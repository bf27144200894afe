/*
 * Checks that a program's icon name yields its drawn sizes and that command-line arguments become
 * absolute paths.
 */
#include "common/qt/app_start.h"

#include <gtest/gtest.h>

#include <QDir>

namespace rp {
namespace {

TEST(ProgramIcon, CarriesEveryDrawnSize) {
  for (const char* name : {"pelorin", "vardix", "ostrum"}) {
    const QList<QSize> sizes = ProgramIcon(name).availableSizes();
    for (int side : {16, 24, 32, 48, 64, 128, 256}) EXPECT_TRUE(sizes.contains(QSize(side, side))) << name << side;
  }
  // An unknown name must give an icon without sizes.
  EXPECT_TRUE(ProgramIcon("no-such-program").availableSizes().isEmpty());
}

TEST(OpenedPaths, TheArgumentsAfterTheProgramMadeAbsolute) {
  const QString here = QDir::currentPath();
  // The first argument is the program itself and is dropped; "/data/a.txt" stays, "b.csv" gains
  // the current folder.
  EXPECT_EQ(OpenedPaths({"/opt/pelorin/Vardix", "/data/a.txt", "b.csv", "写真/c.txt"}),
            QStringList({"/data/a.txt", here + "/b.csv", here + "/写真/c.txt"}));
  EXPECT_TRUE(OpenedPaths({"Vardix"}).isEmpty());
}

}  // namespace
}  // namespace rp
