/*
 * Tests the lock between real processes by forking. The child tries its locks and reports through
 * its exit status, because a gtest failure recorded in the child would not reach the parent. The
 * parent waits for the child before it judges the result.
 */
#include "qtcommon/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>

#include "common/testing/temp_tree.h"

namespace rp {
namespace {

TEST(InstanceLock, ASecondCopyOfTheSameProgramAndFolderIsRefused) {
  rp::testing::TempTree tree;
  const QString folder = QString::fromStdString(tree.Path("locks"));
  InstanceLock first(folder, "pelmak", "/opt/pelorin/");
  ASSERT_TRUE(first.TryLock());
  // The lock binds processes, so the second copy is another process.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    InstanceLock same(folder, "pelmak", "/opt/pelorin/");
    InstanceLock other_folder(folder, "pelmak", "/home/u/pelorin/");
    InstanceLock other_program(folder, "Vardix", "/opt/pelorin/");
    // The parent still holds the first lock, so the same program and folder must fail, while a
    // change of either one gives another lock file and succeeds.
    const bool ok = !same.TryLock() && other_folder.TryLock() && other_program.TryLock();
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(InstanceLock, ALockLeftByACrashedCopyDoesNotBlock) {
  rp::testing::TempTree tree;
  const QString folder = QString::fromStdString(tree.Path("locks"));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    InstanceLock crashed(folder, "pelmak", "/opt/pelorin/");
    ::_exit(crashed.TryLock() ? 0 : 1);  // ends without unlocking, as a crash does
  }
  int status = 0;
  // After this the child is gone for good, so the process named in its lock file no longer exists.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  InstanceLock next(folder, "pelmak", "/opt/pelorin/");
  // Shows that the child really left its file behind; without it the next check would pass on an
  // empty folder.
  ASSERT_TRUE(QFile::exists(next.path()));
  EXPECT_TRUE(next.TryLock());
}

}  // namespace
}  // namespace rp
