/*
 * Checks the filter texts made for QFileDialog, and then the real file picker. The text tests
 * compare exact strings and try the patterns as wildcards. The picker test has to act from a
 * timer, because the call under test does not return while its dialog is open.
 */
#include "qtcommon/pickers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QRegularExpression>
#include <QTimer>

namespace rp {
namespace {

TEST(FileDialogFilters, PatternsMatchInAnyLetterCase) {
  const QString filter = QStringLiteral("ﾃｷｽﾄﾌｧｲﾙ(*.TXT;*.CSV)") + QChar(0) + "*.txt;*.csv" + QChar(0);
  const QStringList filters = FileDialogFilters(filter);
  // The closing NUL leaves an empty third part after the split, which must not count as the start
  // of another pair.
  ASSERT_EQ(filters.size(), 1);
  EXPECT_EQ(filters[0], QStringLiteral("ﾃｷｽﾄﾌｧｲﾙ(*.TXT;*.CSV) (*.[tT][xX][tT] *.[cC][sS][vV])"));
  // The patterns as QFileDialog applies them, as wildcards.
  const QStringList patterns = {"*.[tT][xX][tT]", "*.[cC][sS][vV]"};
  auto matches = [&](const QString& name) {
    for (const QString& p : patterns)
      if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(p)).match(name).hasMatch())
        return true;
    return false;
  };
  for (const char* name : {"list.txt", "LIST.TXT", "a.Csv", "b.cSV"}) EXPECT_TRUE(matches(name)) << name;
  for (const char* name : {"list.tx", "a.doc", "txt"}) EXPECT_FALSE(matches(name)) << name;
}

TEST(FileDialogFilters, SeveralPairs) {
  const QString filter = QString("A") + QChar(0) + "*.a" + QChar(0) + "B" + QChar(0) + "*.b1" + QChar(0);
  // A digit has no letter case, so the 1 stays outside the brackets.
  EXPECT_EQ(FileDialogFilters(filter), QStringList({"A (*.[aA])", "B (*.[bB]1)"}));
}

}  // namespace
}  // namespace rp

namespace rp {
namespace {

// The real picker, looked at while it is open and then cancelled.
TEST(BrowseForFile, ShowsTheDescriptionAsGivenStartsInTheFolderAndCancelsToEmpty) {
  QString shown_filter;
  QString shown_folder;
  QTimer look;
  // Fires inside the dialog's own event loop, every 10 ms. A tick that comes before the dialog is
  // active finds nothing and leaves the work to the next.
  QObject::connect(&look, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    look.stop();
    // The name Qt gives the filter box in its own file dialog; if it is not found, shown_filter
    // stays empty and the check below fails.
    if (auto* types = dialog->findChild<QComboBox*>("fileTypeCombo")) shown_filter = types->currentText();
    shown_folder = dialog->directory().absolutePath();
    // Ends the dialog as a cancel does, which lets BrowseForFile return.
    dialog->reject();
  });
  look.start(10);
  const QString filter = QStringLiteral("ﾃｷｽﾄﾌｧｲﾙ(*.TXT;*.CSV)") + QChar(0) + QStringLiteral("*.txt;*.csv") + QChar(0);
  EXPECT_EQ(BrowseForFile(nullptr, filter, QDir::tempPath()), QString());
  // Trimmed because hiding the patterns can leave the blank that stood before them.
  EXPECT_EQ(shown_filter.trimmed(), QStringLiteral("ﾃｷｽﾄﾌｧｲﾙ(*.TXT;*.CSV)"));
  EXPECT_EQ(shown_folder, QDir(QDir::tempPath()).absolutePath());
}

}  // namespace
}  // namespace rp
