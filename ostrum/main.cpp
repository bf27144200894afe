// Ostrum: the window, opened at its fixed size.
#include <QApplication>
#include <QWidget>

#include "common/qt/app_start.h"

// QApplication has to exist before any widget is made; the process ends with the exit code that
// the event loop returns.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  rp::StartApplication(app, {QStringLiteral("Ostrum"), QStringLiteral("Ostrum"), QStringLiteral("ostrum")});
  QWidget window;
  window.setObjectName("Form1");
  window.setWindowTitle(QStringLiteral("Ostrum"));
  window.setFixedSize(253, 283);
  window.show();
  return app.exec();
}
