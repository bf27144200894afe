// A second Pelorin: its message, and an end before Folders.txt is read.
#include "pelmak/window/pelorin_start.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QListWidget>
#include <QTimer>

#include "qtcommon/instance_lock.h"
#include "pelmak/window/testing/form1_fixture.h"

namespace pelmak {
namespace {

using SecondInstance = testing::Form1Fixture;

// The settings come before the instance check and the folder list after it: hiduke=1 has ticked
// Check1 although Load() fails, while the one entry in Folders.txt never reaches the list.
TEST_F(SecondInstance, AppliesTheSettingsThenSaysSoAndEndsWithoutReadingTheRegistry) {
  WriteIni("hiduke=1\r\n");
  tree.File("program/Folders.txt", "/data/a\r\n");
  Form1Setup setup = MakeSetup();
  setup.take_instance_lock = [] { return false; };
  Open(std::move(setup));
  EXPECT_FALSE(loaded);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "Pelorinは重複起動することはできません");
  EXPECT_EQ(dialogs.messages[0].icon, rp::Icon::Exclamation);
  EXPECT_EQ(dialogs.messages[0].buttons, rp::Buttons::Ok);
  // An empty title stands for the program's own, which the dialogs fill in.
  EXPECT_EQ(dialogs.messages[0].title, "");
  EXPECT_TRUE(Find<QAbstractButton>("Check1")->isChecked());
  EXPECT_EQ(Find<QListWidget>("lstFolders")->count(), 0);
}

TEST_F(SecondInstance, TheFirstInstanceLoadsAsUsual) {
  tree.File("program/Folders.txt", "/data/a\r\n");
  Form1Setup setup = MakeSetup();
  // The same Folders.txt as in the refused start, so the lock's answer alone decides whether its
  // entry is listed.
  setup.take_instance_lock = [] { return true; };
  Open(std::move(setup));
  EXPECT_TRUE(loaded);
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(Find<QListWidget>("lstFolders")->count(), 1);
}

// The lock of a Pelorin already running from the same folder.
TEST_F(SecondInstance, RunPelorinEndsAtOnceWhileTheLockIsHeld) {
  const QString locks = QString::fromStdString(tree.Folder("locks"));
  // Built from the same folder, name and program path as the lock inside RunPelorin(), so that the
  // two compete for one lock.
  rp::InstanceLock first(locks, "pelmak", QString::fromStdString(program));
  ASSERT_TRUE(first.TryLock());
  // Should the second start not be refused, its event loop ends here.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] {
    for (QWidget* w : QApplication::topLevelWidgets()) w->close();
  });
  guard.start(3000);
  EXPECT_EQ(RunPelorin({program, program, locks, {}}, &dialogs), 0);
  // A single-shot timer turns inactive once it fires, so this shows that RunPelorin() returned by
  // itself and was not ended by the guard closing the windows.
  EXPECT_TRUE(guard.isActive());
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "Pelorinは重複起動することはできません");
}

}  // namespace
}  // namespace pelmak
