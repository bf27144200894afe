// The start of every window program: the process set up, the application named, its icon given.
#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

class QApplication;
class QCoreApplication;
class QLocale;
class QTranslator;

namespace rp {

struct ProgramIdentity {
  QString name;        // the executable's name: "pelmak", "Vardix", "Ostrum"
  QString title;       // the window's caption and the message boxes' title: "Pelorin", "Vardix", "Ostrum"
  QString icon_name;   // ":/icons/<icon_name>.png" in the program, else the theme's icon of that name
  QString desktop_id;  // the desktop entry's name without ".desktop": "io.github.pelorin_suite.pelorin"
};

// Call first in main(), right after the QApplication is made and before any
// thread: rp::PrepareProcess(), the application's name and desktop file name
// (so the window manager matches the window to its menu entry), and the
// window icon every window of the program shows, and Qt's own texts in
// Japanese, the programs' language, in every locale.
void StartApplication(QApplication& app, const ProgramIdentity& identity);

// The files or folders a desktop entry's "Open with" passes (its %F), as
// absolute paths: the arguments after the program's own name.
QStringList OpenedPaths(const QStringList& arguments);

// Qt's own texts (the pickers' labels, the message boxes' buttons) in the
// language of `locale`, where Qt has a translation for it; null otherwise.
// The application owns the translator.
QTranslator* InstallQtTranslations(QCoreApplication& app, const QLocale& locale);

// The program's icon in all its drawn sizes (the compiled-in hicolor set),
// else the theme's icon of that name.
QIcon ProgramIcon(const QString& icon_name);

}  // namespace rp
