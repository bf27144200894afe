// The icons compiled in: the path each program asks for, and every theme size.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QIcon>
#include <QImage>

namespace {

// Checks that the images compiled into the Qt resources are complete and distinct. A program name
// from the instantiation below runs through the three parameterised tests, which load the plain
// path, then the size folders, then go through QIcon's theme lookup. The last test compares the
// programs' 16x16 images in pairs. The suite setup creates the QGuiApplication first, because the
// theme lookup needs one.
class Icons : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() {
    // Static, since QGuiApplication keeps references to argc and argv and they must live as long
    // as it does.
    static int argc = 1;
    static char name[] = "icons_test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
  }
};

TEST_P(Icons, TheProgramsPathHoldsTheLargeImage) {
  const QString name = QString::fromLatin1(GetParam());
  QImage big(":/icons/" + name + ".png");
  ASSERT_FALSE(big.isNull()) << GetParam();
  EXPECT_EQ(big.size(), QSize(256, 256));
  EXPECT_EQ(big, QImage(":/icons/hicolor/256x256/apps/" + name + ".png"));
}

TEST_P(Icons, EveryThemeSizeIsThereAtItsSize) {
  const QString name = QString::fromLatin1(GetParam());
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    // Both %1 take the one argument, so 16 gives "16x16".
    const QString dir = QString("%1x%1").arg(size);
    QImage image(":/icons/hicolor/" + dir + "/apps/" + name + ".png");
    ASSERT_FALSE(image.isNull()) << GetParam() << " " << size;
    EXPECT_EQ(image.size(), QSize(size, size)) << GetParam();
    EXPECT_TRUE(image.hasAlphaChannel()) << GetParam() << " " << size;
  }
}

TEST_P(Icons, TheThemeLookupFindsEverySizeCompiledIn) {
  QIcon::setThemeName("hicolor");
  const QIcon icon = QIcon::fromTheme(QString::fromLatin1(GetParam()));
  ASSERT_FALSE(icon.isNull()) << GetParam();
  const QList<QSize> sizes = icon.availableSizes();
  // Further sizes would pass; a missing one fails.
  for (int size : {16, 24, 32, 48, 64, 128, 256})
    EXPECT_TRUE(sizes.contains(QSize(size, size))) << GetParam() << " " << size;
}

INSTANTIATE_TEST_SUITE_P(Programs, Icons, ::testing::Values("pelorin", "vardix", "ostrum"));

TEST(IconsDiffer, EachProgramHasItsOwn) {
  const QImage p(":/icons/hicolor/16x16/apps/pelorin.png");
  const QImage v(":/icons/hicolor/16x16/apps/vardix.png");
  const QImage o(":/icons/hicolor/16x16/apps/ostrum.png");
  EXPECT_NE(p, v);
  EXPECT_NE(v, o);
  EXPECT_NE(p, o);
}

}  // namespace
