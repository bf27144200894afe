/*
 * Ties the single-instance lock to the main window's start-up, then runs the event loop.
 */
#include "pelmak/window/pelorin_start.h"

#include <QApplication>

#include "qtcommon/instance_lock.h"
#include "pelmak/window/form1.h"

namespace pelmak {

int RunPelorin(const PelorinStart& start, rp::Dialogs* dialogs) {
  // Declared before the window and so destroyed after it: the window's callback holds a reference
  // to this lock.
  rp::InstanceLock lock(start.lock_folder, QStringLiteral("pelmak"), QString::fromStdString(start.program_folder));
  Form1Setup setup;
  setup.program_folder = start.program_folder;
  setup.default_output_folder = start.default_output_folder;
  setup.take_instance_lock = [&lock] { return lock.TryLock(); };
  Form1 window(std::move(setup), dialogs);
  if (!window.Load()) return 0;
  window.OpenFolders(start.opened_paths);
  window.show();
  return QApplication::exec();
}

}  // namespace pelmak
