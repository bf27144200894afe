// Ostrum's window: one list file, the output folder and name, a keyword, and the extraction run.
#pragma once

#include <QScopedPointer>
#include <functional>
#include <string>

#include "qtcommon/app_start.h"
#include "qtcommon/list_tool_window.h"
#include "ostrum/engine/keyword_extraction.h"

namespace Ui {
class Ostrum;
}

namespace ostrum {

inline rp::ProgramIdentity OstrumIdentity() {
  return {QStringLiteral("Ostrum"), QStringLiteral("Ostrum"), QStringLiteral("ostrum"),
          QStringLiteral("io.github.pelorin_suite.ostrum")};
}

// What the window works with besides its controls; tests replace the seam.
struct OstrumSetup {
  std::string program_folder;         // holds MyData2.ini; ends in "/"
  std::string default_output_folder;  // Label3 while syutusaki is empty; ends in "/"
  // The run of Command3: source, keyword, output path.
  std::function<ExtractResult(const std::string&, const std::string&, const std::string&, const rp::RunControl&)>
      extract = ExtractKeywordLines;
};

class OstrumWindow : public rp::ListToolWindow {
  Q_OBJECT

 public:
  using Setup = OstrumSetup;

  // `dialogs` null: the real boxes and pickers, owned by the window.
  explicit OstrumWindow(OstrumSetup setup, rp::Dialogs* dialogs = nullptr);
  ~OstrumWindow() override;

  // Files opened with the program (its desktop entry's "Open with"), as if
  // dropped on List1.
  void OpenFiles(const QStringList& paths);

 private:
  void Command1_Click();
  void Command6_Click();
  void Command3_Click();
  void Command5_Click();
  void RunFinished(const rp::RunResult& result);

  QScopedPointer<Ui::Ostrum> ui_;
  OstrumSetup setup_;
};

// The progress window's text for a report in bytes scanned: "抽出中… 12 MB";
// "抽出中…" before the first report.
QString ExtractProgressText(const rp::RunProgress& progress);

}  // namespace ostrum
