// Vardix: compares two list files.
#include <QApplication>

#include "common/program_folder.h"
#include "qtcommon/app_start.h"
#include "vardix/window/vardix_window.h"

// Builds the window around the program and output folders, passes it the files named on the
// command line, then shows it and runs the event loop.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  rp::StartApplication(app, vardix::VardixIdentity());
  vardix::VardixWindow window({rp::GetProgramFolder(), rp::DefaultOutputFolder()});
  window.OpenFiles(rp::OpenedPaths(QApplication::arguments()));
  window.show();
  return app.exec();
}
