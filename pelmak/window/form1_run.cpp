// Form1's list creation run: the control lock, one snapshot of the window's values, the outcome.
#include <QDir>
#include <QLocale>

#include "qtcommon/list_entry.h"
#include "qtcommon/run_messages.h"
#include "qtcommon/run_worker.h"
#include "pelmak/engine/exclude_file.h"
#include "pelmak/window/form1.h"
#include "ui_form1.h"

namespace pelmak {

QString ProgressText(const RunProgress& p) {
  const QLocale digits(QLocale::Japanese);
  return QStringLiteral("%1\nフォルダ %2　項目 %3")
      .arg(QString::fromStdString(p.item), digits.toString(qulonglong{p.folders}),
           digits.toString(qulonglong{p.entries}));
}

void Form1::Command1_Click() {
  if (worker_->Running()) return;
  SetControlsLocked(true);
  const RunInput input = Snapshot();
  last_target_folder_ = input.target_folders.empty() ? std::string() : input.target_folders.back();
  worker_->Start([run = setup_.run, input](const RunControl& control) { return run(input, control); });
}

void Form1::RunFinished(const RunResult& result) {
  if (result.ok()) {
    // The pickers start in the folder the run entered last.
    if (!last_target_folder_.empty()) QDir::setCurrent(QString::fromStdString(last_target_folder_));
    dialogs_.Beep();
    SetControlsLocked(false);
    rp::TellListMade(dialogs_);
    ui->Command5->setFocus();
    return;
  }
  // The warning comes while the controls are still locked.
  rp::TellRunFailed(dialogs_, result);
  SetControlsLocked(false);
}

// In the order of the lock's table; Command6 and Command7 come back only
// where their box is checked. lstFolders, List1, List2, Text2 and the menu
// stay usable.
void Form1::SetControlsLocked(bool locked) {
  if (locked) setCursor(Qt::WaitCursor);
  for (QWidget* w : {ui->Command1, ui->Command2, ui->Command3, ui->Command4, ui->Command5}) w->setEnabled(!locked);
  ui->Command6->setEnabled(!locked && ui->Check3->isChecked());
  ui->Command7->setEnabled(!locked && ui->Check4->isChecked());
  for (QWidget* w : std::initializer_list<QWidget*>{ui->Command8, ui->Command9, ui->Check1, ui->Check2, ui->Check3,
                                                    ui->Check4, ui->Check5, ui->Frame1, ui->Frame2})
    w->setEnabled(!locked);
  if (!locked) unsetCursor();
}

RunInput Form1::Snapshot() const {
  RunInput in;
  for (int i = 0; i < ui->lstFolders->count(); ++i)
    in.target_folders.push_back(ui->lstFolders->item(i)->text().toStdString());
  in.output_folder = ui->Label6->text().toStdString();
  in.output_file_name = ui->Text2->text().toStdString();
  in.text_before_path = rp::FirstEntry(ui->List1).toStdString();
  in.text_behind_path = rp::FirstEntry(ui->List2).toStdString();
  in.form = ui->Option1->isChecked() ? OutputForm::Txt : OutputForm::Csv;
  in.naming = ui->Option3->isChecked() ? FolderNaming::Path : FolderNaming::NameOnly;
  in.check1 = ui->Check1->isChecked();
  in.check2 = ui->Check2->isChecked();
  in.check3 = ui->Check3->isChecked();
  in.check4 = ui->Check4->isChecked();
  in.check5 = ui->Check5->isChecked();
  in.program_folder = setup_.program_folder;
  in.exclude_file = ExcludeFilePath(setup_.program_folder);
  in.wait_until_seen = true;
  return in;
}

}  // namespace pelmak
