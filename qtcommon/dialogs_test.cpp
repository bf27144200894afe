/*
 * Checks the scripted dialogs through the base interface, as a window uses them, and the width of
 * a real message box. The real box blocks its caller, so a timer inspects and closes it from
 * inside the box's own event loop.
 */
#include "qtcommon/dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTimer>

namespace rp {
namespace {

TEST(ScriptedDialogs, RecordsWhatWasShownAndGivesQueuedAnswers) {
  ScriptedDialogs d;
  d.answers = {Answer::Retry};
  d.folders = {"/data"};
  Dialogs& dialogs = d;
  EXPECT_EQ(dialogs.Message("書き込めません", "", Icon::Exclamation, Buttons::AbortRetryIgnore), Answer::Retry);
  // The one queued answer is used up, so this gets the default for an Ok box.
  EXPECT_EQ(dialogs.Message("作成できました", "リスト作成完了", Icon::Information, Buttons::Ok), Answer::Ok);
  EXPECT_EQ(dialogs.BrowseForFolder("フォルダを選択"), "/data");
  EXPECT_EQ(dialogs.BrowseForFolder("again"), "");  // nothing queued: cancelled
  EXPECT_EQ(dialogs.BrowseForFile("x", "/"), "");
  dialogs.Beep();
  ASSERT_EQ(d.messages.size(), 2u);
  EXPECT_EQ(d.messages[0].text, "書き込めません");
  EXPECT_EQ(d.messages[0].buttons, Buttons::AbortRetryIgnore);
  EXPECT_EQ(d.messages[1].title, "リスト作成完了");
  EXPECT_EQ(d.messages[1].icon, Icon::Information);
  EXPECT_EQ(d.folder_titles, QStringList({"フォルダを選択", "again"}));
  EXPECT_EQ(d.beeps, 1);
}

}  // namespace
}  // namespace rp

namespace rp {
namespace {

// The real box, looked at while it is open and then closed.
TEST(QtDialogs, ABoxIsAsWideAsItsCaption) {
  int width = 0;
  QString caption;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // The timer repeats, so a tick before the box is up is simply passed over.
    if (!box) return;
    look.stop();
    width = box->width();
    caption = box->windowTitle();
    // Ends the box's event loop; without this Message() would never return.
    box->accept();
  });
  look.start(10);
  QtDialogs dialogs(nullptr, "Pelorin");
  EXPECT_EQ(dialogs.Message("作成できました", "リスト作成完了", Icon::Information, Buttons::Ok), Answer::Ok);
  EXPECT_EQ(caption, "リスト作成完了");
  // Caption * 5 / 4 + 120 lies above this bound for any caption width.
  EXPECT_GT(width, QFontMetrics(QApplication::font()).horizontalAdvance(caption) + 100);
}

}  // namespace
}  // namespace rp
