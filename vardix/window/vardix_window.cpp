/*
 * Connects the form's controls to the shared list-tool base. The pick buttons fill the two list
 * boxes and the output folder label, and the two run buttons differ only in the mode they pass to
 * one comparison. Compare copies the controls' values into a closure for StartRun, and the
 * worker's Finished signal leads back to RunFinished, which closes the run.
 */
#include "vardix/window/vardix_window.h"

#include "qtcommon/app_font.h"
#include "qtcommon/button_mark.h"
#include "qtcommon/list_entry.h"
#include "ui_vardix.h"

namespace vardix {

// The base is initialised before the members, so it reads setup.program_folder before setup_ takes
// over the argument's contents.
VardixWindow::VardixWindow(VardixSetup setup, rp::Dialogs* dialogs)
    : ListToolWindow(dialogs, VardixIdentity().title, setup.program_folder, CompareProgressText),
      ui_(new Ui::Vardix),
      setup_(std::move(setup)) {
  // Has to come first: it creates the widgets that the lines below reach through ui_.
  ui_->setupUi(this);
  // List1, List2 and Command6 are left out on purpose of the font table: they keep the desktop's
  // font.
  for (QWidget* w : std::initializer_list<QWidget*>{ui_->Label1, ui_->Label2, ui_->Label3, ui_->Label4, ui_->Label5,
                                                    ui_->Text7, ui_->Command1, ui_->Command2, ui_->Command5})
    w->setFont(rp::MinchoFont(9));
  QFont big = rp::GothicFont(14);
  // Replaces the 14 points asked for above with the fractional size.
  big.setPointSizeF(14.25);
  big.setBold(true);
  ui_->Command3->setFont(big);
  ui_->Command4->setFont(big);
  rp::MarkButton(ui_->Command1, rp::Mark::File, QStringLiteral("テキスト1を選ぶ"));
  rp::MarkButton(ui_->Command2, rp::Mark::File, QStringLiteral("テキスト2を選ぶ"));
  rp::MarkButton(ui_->Command6, rp::Mark::Folder, QStringLiteral("LIST出力先を選ぶ"));
  // Reads setup_, not setup, which has been moved from by now.
  StartUp(ui_->Label3, ui_->Text7, setup_.default_output_folder, {ui_->List1, ui_->List2});

  connect(ui_->Command1, &QPushButton::clicked, this, &VardixWindow::Command1_Click);
  connect(ui_->Command2, &QPushButton::clicked, this, &VardixWindow::Command2_Click);
  connect(ui_->Command6, &QPushButton::clicked, this, &VardixWindow::Command6_Click);
  connect(ui_->Command3, &QPushButton::clicked, this, &VardixWindow::Command3_Click);
  connect(ui_->Command4, &QPushButton::clicked, this, &VardixWindow::Command4_Click);
  connect(ui_->Command5, &QPushButton::clicked, this, &VardixWindow::Command5_Click);
  connect(&worker(), &rp::RunWorker::Finished, this, &VardixWindow::RunFinished);
}

// Defined here because the header only declares Ui::Vardix, and QScopedPointer needs the complete
// type to delete it.
VardixWindow::~VardixWindow() = default;

// With one path List2 is left alone; paths after the second are ignored.
void VardixWindow::OpenFiles(const QStringList& paths) {
  if (paths.size() > 0) rp::DropOnListFile(ui_->List1, {paths[0]});
  if (paths.size() > 1) rp::DropOnListFile(ui_->List2, {paths[1]});
}

void VardixWindow::Command1_Click() { PickListFile(ui_->List1); }

void VardixWindow::Command2_Click() { PickListFile(ui_->List2); }

void VardixWindow::Command6_Click() { PickOutputFolder(ui_->Label3); }

void VardixWindow::Command3_Click() { Compare(Mode::BothLists); }

void VardixWindow::Command4_Click() { Compare(Mode::FirstListOnly); }

void VardixWindow::Command5_Click() { close(); }

// The run works on a copy of the window's values, and saves filena itself;
// while it goes, a click on either run button starts nothing.
void VardixWindow::Compare(Mode mode) {
  const CompareInput input{rp::FirstEntry(ui_->List1).toStdString(),
                           rp::FirstEntry(ui_->List2).toStdString(),
                           ui_->Label3->text().toStdString(),
                           ui_->Text7->text().toStdString(),
                           mode,
                           settings_path()};
  // The closure owns copies of the compare function and the input, so the run reads nothing from
  // the window or its controls.
  StartRun([compare = setup_.compare, input](const rp::RunControl& control) { return compare(input, control); });
}

// Command5 gets the focus after a successful run, so that Enter then closes the window.
void VardixWindow::RunFinished(const rp::RunResult& result) { EndRun(result, ui_->Command5); }

QString CompareProgressText(const rp::RunProgress& progress) {
  // This also keeps a zero total out of the division below.
  if (progress.total == 0) return QStringLiteral("比較中…");  // nothing reported yet
  // Multiplying first matters in whole numbers: 450 * 100 / 1000 is 45, while 450 / 1000 * 100
  // would be 0. The last % is plain text, since arg() replaces only a % followed by a digit.
  return QStringLiteral("比較中… %1%").arg(progress.done * 100 / progress.total);
}

}  // namespace vardix
