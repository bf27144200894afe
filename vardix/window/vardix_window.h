// Vardix's window: two list files, the output folder and name, and the two comparison runs.
#pragma once

#include <QScopedPointer>
#include <functional>
#include <string>

#include "qtcommon/app_start.h"
#include "qtcommon/list_tool_window.h"
#include "vardix/engine/compare_run.h"

namespace Ui {
class Vardix;
}

namespace vardix {

inline rp::ProgramIdentity VardixIdentity() {
  return {QStringLiteral("Vardix"), QStringLiteral("Vardix"), QStringLiteral("vardix"),
          QStringLiteral("io.github.pelorin_suite.vardix")};
}

// What the window works with besides its controls; tests replace the seam.
struct VardixSetup {
  std::string program_folder;         // holds MyData2.ini; ends in "/"
  std::string default_output_folder;  // Label3 while syutusaki is empty; ends in "/"
  std::function<CompareResult(const CompareInput&, const rp::RunControl&)> compare = CompareLists;
};

class VardixWindow : public rp::ListToolWindow {
  Q_OBJECT

 public:
  using Setup = VardixSetup;

  // `dialogs` null: the real boxes and pickers, owned by the window.
  explicit VardixWindow(VardixSetup setup, rp::Dialogs* dialogs = nullptr);
  ~VardixWindow() override;

  // Files opened with the program (its desktop entry's "Open with"): the
  // first as if dropped on List1, the second as if dropped on List2.
  void OpenFiles(const QStringList& paths);

 private:
  void Command1_Click();
  void Command2_Click();
  void Command6_Click();
  void Command3_Click();
  void Command4_Click();
  void Command5_Click();
  void Compare(Mode mode);
  void RunFinished(const rp::RunResult& result);

  QScopedPointer<Ui::Vardix> ui_;
  VardixSetup setup_;
};

// The progress window's text for a report in thousandths: "比較中… 45%";
// "比較中…" before the first report.
QString CompareProgressText(const rp::RunProgress& progress);

}  // namespace vardix
