/*
 * Connects the form's controls to the extraction and its worker. The pickers fill in the source
 * list and the output folder; Command3 saves the file name, gathers the values and hands them to
 * StartRun. When the worker signals Finished, RunFinished passes the result to EndRun and makes
 * Command3 available again. Pickers, settings and the run itself go through the base class
 * ListToolWindow.
 */
#include "ostrum/window/ostrum_window.h"

#include "qtcommon/app_font.h"
#include "qtcommon/button_mark.h"
#include "qtcommon/list_entry.h"
#include "ui_ostrum.h"

namespace ostrum {

// The base class is initialised before the members, so setup.program_folder is read while `setup`
// is still intact; setup_ takes it over only afterwards.
OstrumWindow::OstrumWindow(OstrumSetup setup, rp::Dialogs* dialogs)
    : ListToolWindow(dialogs, OstrumIdentity().title, setup.program_folder, ExtractProgressText),
      ui_(new Ui::Ostrum),
      setup_(std::move(setup)) {
  ui_->setupUi(this);
  for (QWidget* w : std::initializer_list<QWidget*>{ui_->Label1, ui_->Label3, ui_->Label4, ui_->Label5, ui_->Text7,
                                                    ui_->Command1, ui_->Command5})
    w->setFont(rp::MinchoFont(9));
  QFont big = rp::GothicFont(14);
  big.setPointSizeF(14.25);
  big.setBold(true);
  ui_->Command3->setFont(big);
  rp::MarkButton(ui_->Command1, rp::Mark::File, QStringLiteral("抽出元LISTを選ぶ"));
  rp::MarkButton(ui_->Command6, rp::Mark::Folder, QStringLiteral("LIST出力先を選ぶ"));
  StartUp(ui_->Label3, ui_->Text7, setup_.default_output_folder, {ui_->List1});

  connect(ui_->Command1, &QPushButton::clicked, this, &OstrumWindow::Command1_Click);
  connect(ui_->Command6, &QPushButton::clicked, this, &OstrumWindow::Command6_Click);
  connect(ui_->Command3, &QPushButton::clicked, this, &OstrumWindow::Command3_Click);
  connect(ui_->Command5, &QPushButton::clicked, this, &OstrumWindow::Command5_Click);
  connect(&worker(), &rp::RunWorker::Finished, this, &OstrumWindow::RunFinished);
}

// Defined here, where ui_ostrum.h makes Ui::Ostrum a complete type; QScopedPointer needs that to
// delete it.
OstrumWindow::~OstrumWindow() = default;

void OstrumWindow::OpenFiles(const QStringList& paths) { rp::DropOnListFile(ui_->List1, paths); }

void OstrumWindow::Command1_Click() { PickListFile(ui_->List1); }

void OstrumWindow::Command6_Click() { PickOutputFolder(ui_->Label3); }

// Command3 stays disabled until the run has ended; the run works on a copy
// of the window's values.
void OstrumWindow::Command3_Click() {
  ui_->Command3->setEnabled(false);
  SaveOutputFileName(ui_->Text7->text());
  const std::string source = rp::FirstEntry(ui_->List1).toStdString();
  const std::string keyword = ui_->Text1->text().toStdString();
  // Joined without a slash, as Label3's text ends in one: "/out/" and "a.txt" give "/out/a.txt".
  const std::string output = (ui_->Label3->text() + ui_->Text7->text()).toStdString();
  StartRun([extract = setup_.extract, source, keyword, output](const rp::RunControl& control) {
    return extract(source, keyword, output, control);
  });
}

void OstrumWindow::Command5_Click() { close(); }

// Enabled again before the completion message, after a warning.
void OstrumWindow::RunFinished(const rp::RunResult& result) {
  if (result.ok()) ui_->Command3->setEnabled(true);
  EndRun(result, ui_->Command5);
  ui_->Command3->setEnabled(true);
}

// The percentage is rounded down: 125 of 1000 gives 12.
QString ExtractProgressText(const rp::RunProgress& progress) {
  if (progress.total == 0) return QStringLiteral("抽出中…");  // nothing reported yet
  return QStringLiteral("抽出中… %1%").arg(progress.done * 100 / progress.total);
}

}  // namespace ostrum
