#include "common/qt/dialogs.h"

#include <gtest/gtest.h>

namespace rp {
namespace {

TEST(ScriptedDialogs, RecordsWhatWasShownAndGivesQueuedAnswers) {
  ScriptedDialogs d;
  d.answers = {Answer::Retry};
  d.folders = {"/data"};
  Dialogs& dialogs = d;
  EXPECT_EQ(dialogs.Message("書き込めません", "", Icon::Exclamation, Buttons::AbortRetryIgnore), Answer::Retry);
  // The one queued answer went to the first box; with none left, this Ok box is expected to give
  // Ok.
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
