#include "qtcommon/app_start.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "common/process_setup.h"

namespace rp {

QIcon ProgramIcon(const QString& icon_name) {
  // Every size drawn for the theme, so that a title bar gets its 16 px drawing
  // rather than the 256 px one scaled down.
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    const QString file = QStringLiteral(":/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(icon_name);
    if (QFile::exists(file)) icon.addFile(file, QSize(size, size));
  }
  if (icon.isNull()) icon = QIcon::fromTheme(icon_name);
  return icon;
}

QStringList OpenedPaths(const QStringList& arguments) {
  QStringList paths;
  for (qsizetype i = 1; i < arguments.size(); ++i) paths << QFileInfo(arguments[i]).absoluteFilePath();
  return paths;
}

QTranslator* InstallQtTranslations(QCoreApplication& app, const QLocale& locale) {
  auto* translator = new QTranslator(&app);
  if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
      QCoreApplication::installTranslator(translator))
    return translator;
  delete translator;
  return nullptr;
}

void StartApplication(QApplication& app, const ProgramIdentity& identity) {
  PrepareProcess();
  QApplication::setApplicationName(identity.name);
  // No display name: Qt would append it to every caption that does not end
  // in it, and "Pelorinのﾊﾞｰｼﾞｮﾝ情報" must stand as it is.
  QGuiApplication::setDesktopFileName(identity.desktop_id);
  app.setWindowIcon(ProgramIcon(identity.icon_name));
  // The programs speak Japanese: Qt's own texts (pickers, box buttons) too,
  // whatever the desktop's language.
  const QLocale japanese(QLocale::Japanese, QLocale::Japan);
  QLocale::setDefault(japanese);
  InstallQtTranslations(app, japanese);
}

}  // namespace rp
