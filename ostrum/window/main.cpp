// Ostrum: the lines of a list file that hold a keyword.
#include <QApplication>

#include "common/program_folder.h"
#include "qtcommon/app_start.h"
#include "ostrum/window/ostrum_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  rp::StartApplication(app, ostrum::OstrumIdentity());
  ostrum::OstrumWindow window({rp::GetProgramFolder(), rp::DefaultOutputFolder()});
  window.OpenFiles(rp::OpenedPaths(QApplication::arguments()));
  window.show();
  return app.exec();
}
