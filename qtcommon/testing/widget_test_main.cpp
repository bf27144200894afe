// The main() of every widget test: a QApplication on the offscreen platform, and no window left behind by a test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace {

// A test that leaves a top-level window behind (a box never closed, a window
// never deleted) would leak into the next one.
class NoWindowLeftBehind : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QStringList left;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      // Qt keeps a few of its own hidden helpers (menus, tooltips) alive.
      if (w->isVisible() || !w->objectName().isEmpty())
        left << QString("%1 \"%2\"").arg(w->metaObject()->className(), w->objectName());
    }
    EXPECT_TRUE(left.isEmpty()) << "windows left behind: " << left.join(", ").toStdString();
  }
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new NoWindowLeftBehind);
  return RUN_ALL_TESTS();
}
