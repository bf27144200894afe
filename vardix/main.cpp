// Vardix: the window, opened at its fixed size.
#include <QApplication>
#include <QWidget>

#include "common/qt/app_start.h"

int main(int argc, char** argv) {
  // Qt needs the application object before any widget; declared first, it also outlives the
  // window.
  QApplication app(argc, argv);
  rp::StartApplication(app, {QStringLiteral("Vardix"), QStringLiteral("Vardix"), QStringLiteral("vardix")});
  QWidget window;
  window.setObjectName("Form1");
  window.setWindowTitle(QStringLiteral("Vardix"));
  window.setFixedSize(253, 322);
  window.show();
  // Runs the event loop, by default until the window is closed.
  return app.exec();
}
