// The guard against a second running copy of a program: one lock file per user, program and program folder.
#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

namespace rp {

class InstanceLock {
 public:
  // The lock file lies in `lock_folder` (the user's runtime folder by
  // default: DefaultLockFolder()), named after the program and its folder, so
  // copies installed in two folders do not block each other.
  InstanceLock(const QString& lock_folder, const QString& program_name, const QString& program_folder);

  // True when this process now holds the lock. A lock left by a process that
  // is gone does not count.
  bool TryLock();
  QString path() const { return path_; }

 private:
  QString path_;
  std::unique_ptr<QLockFile> lock_;
};

// $XDG_RUNTIME_DIR (per user), or a folder of this user's under the temporary folder.
QString DefaultLockFolder();

}  // namespace rp
