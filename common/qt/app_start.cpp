#include "common/qt/app_start.h"

#include <QApplication>
#include <QFile>
#include <QIcon>

#include "common/process_setup.h"

namespace rp {

void StartApplication(QApplication& app, const ProgramIdentity& identity) {
  PrepareProcess();
  QApplication::setApplicationName(identity.name);
  // No display name: Qt would append it to every caption that does not end
  // in it, and "Pelorinのﾊﾞｰｼﾞｮﾝ情報" must stand as it is.
  QGuiApplication::setDesktopFileName(identity.name);
  const QString resource = ":/icons/" + identity.icon_name + ".png";
  const QIcon icon = QFile::exists(resource) ? QIcon(resource) : QIcon::fromTheme(identity.icon_name);
  if (!icon.isNull()) app.setWindowIcon(icon);
}

}  // namespace rp
