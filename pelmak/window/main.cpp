// Pelorin: the window, opened at its fixed size.
#include <QApplication>
#include <QWidget>

#include "common/qt/app_start.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  rp::StartApplication(app, {QStringLiteral("pelmak"), QStringLiteral("Pelorin"), QStringLiteral("pelorin")});
  QWidget window;
  window.setObjectName("Form1");
  window.setWindowTitle(QStringLiteral("Pelorin"));
  window.setFixedSize(298, 513);
  window.show();
  return app.exec();
}
