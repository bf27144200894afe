// What main() does once the application is set up: one Pelorin per user and folder, its window, its event loop.
#pragma once

#include <QString>
#include <QStringList>
#include <string>

namespace rp {
class Dialogs;
}

namespace pelmak {

struct PelorinStart {
  std::string program_folder;         // rp::GetProgramFolder()
  std::string default_output_folder;  // rp::DefaultOutputFolder()
  QString lock_folder;                // rp::DefaultLockFolder()
  QStringList opened_paths;           // what the program was opened with, rp::OpenedPaths()
};

// The window started and run until the program ends; its exit code. A second
// instance shows its message and ends at once, without reading Folders.txt.
// `dialogs` null: the window's real boxes.
int RunPelorin(const PelorinStart& start, rp::Dialogs* dialogs = nullptr);

}  // namespace pelmak
