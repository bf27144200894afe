/*
 * Keeps a second copy of a program from running, by means of a QLockFile. The constructor only
 * works out the path; TryLock creates the folder and takes the lock, which lasts until the object
 * is destroyed or the process ends.
 */
#include "qtcommon/instance_lock.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QStandardPaths>

namespace rp {

InstanceLock::InstanceLock(const QString& lock_folder, const QString& program_name, const QString& program_folder) {
  // A folder path has slashes and cannot be part of a file name, so a piece of its hash is used.
  // The text is hashed as given: "/opt/a" and "/opt/a/" make two different locks.
  const QByteArray folder_hash =
      QCryptographicHash::hash(program_folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
  path_ = QDir(lock_folder).filePath(program_name + "-" + QString::fromLatin1(folder_hash) + ".lock");
  lock_ = std::make_unique<QLockFile>(path_);
  lock_->setStaleLockTime(0);  // stale only when its process is gone, however old
}

bool InstanceLock::TryLock() {
  // QLockFile does not create missing folders; without this a first start would fail to lock.
  QDir().mkpath(QFileInfo(path_).absolutePath());
  // Zero means no waiting: a lock held elsewhere gives false at once.
  return lock_->tryLock(0);
}

QString DefaultLockFolder() {
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (!runtime.isEmpty()) return runtime;
  return QDir::temp().filePath(QStringLiteral("pelorin-suite-%1").arg(::getuid()));
}

}  // namespace rp
