// Pelorin: makes list files of the folders the user registers.
#include <QApplication>

#include "common/program_folder.h"
#include "qtcommon/app_start.h"
#include "qtcommon/instance_lock.h"
#include "pelmak/window/identity.h"
#include "pelmak/window/pelorin_start.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Must come before the window is built: the name, the icon and the Japanese texts are then in
  // place for a message shown during start-up.
  rp::StartApplication(app, pelmak::PelorinIdentity());
  return pelmak::RunPelorin({rp::GetProgramFolder(), rp::DefaultOutputFolder(), rp::DefaultLockFolder(),
                             rp::OpenedPaths(QApplication::arguments())});
}
