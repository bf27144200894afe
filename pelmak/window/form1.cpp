/*
 * Fills the main window from the settings file and writes changes of its check boxes, options and
 * chosen paths back. The constructor builds the controls and connects the handlers before Load()
 * applies the stored settings, so a stored state that differs from the control's goes through the
 * same handler as a click. Load() then takes the instance lock and fills in what is still empty;
 * it returns false when the lock is refused. Saving goes through SaveSetting() and SaveState(),
 * which report a failure and leave the control as it is.
 */
#include "pelmak/window/form1.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QLabel>

#include "common/program_folder.h"
#include "qtcommon/app_font.h"
#include "qtcommon/button_mark.h"
#include "qtcommon/file_drop.h"
#include "qtcommon/fixed_window.h"
#include "qtcommon/list_entry.h"
#include "qtcommon/run_messages.h"
#include "qtcommon/run_worker.h"
#include "pelmak/engine/exclude_file.h"
#include "pelmak/engine/main_settings.h"
#include "pelmak/window/frm_about.h"
#include "pelmak/window/identity.h"
#include "ui_form1.h"

namespace pelmak {
namespace {

// The length is passed along because a string_view need not end in a NUL.
QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The labels, buttons, lstFolders, Text2 and Check1 to Check4 are drawn in
// Mincho; the rest keep the desktop's font.
void ApplyFonts(Ui::Form1& ui) {
  const QFont mincho = rp::MinchoFont(9);
  for (QWidget* w : std::initializer_list<QWidget*>{
           ui.Label1, ui.Label2, ui.Label3, ui.Label5, ui.Label6, ui.Command2, ui.Command3, ui.Command4, ui.Command5,
           ui.Command6, ui.Command7, ui.Command8, ui.Command9, ui.lstFolders, ui.Text2, ui.Check1, ui.Check2,
           ui.Check3, ui.Check4})
    w->setFont(mincho);
  QFont create = rp::MinchoFont(18);
  create.setBold(true);
  ui.Command1->setFont(create);
}

}  // namespace

QString ProgressText(const RunProgress& p);  // form1_run.cpp

// With `dialogs` null the window makes and owns its own; a given one is used instead. The later
// members read setup_, not the parameter, which has been moved from, so setup_ has to be
// initialised before ini_ and hs_, and own_dialogs_ before dialogs_.
Form1::Form1(Form1Setup setup, rp::Dialogs* dialogs)
    : setup_(std::move(setup)),
      ini_(MainSettingsPath(setup_.program_folder)),
      ui(std::make_unique<Ui::Form1>()),
      own_dialogs_(dialogs ? nullptr : std::make_unique<rp::QtDialogs>(this, QString::fromLatin1(kProgramTitle))),
      dialogs_(dialogs ? *dialogs : *own_dialogs_),
      hs_(setup_.measure_entry),
      worker_(new rp::RunWorker(this, ProgressText)) {
  ui->setupUi(this);
  ApplyFonts(*ui);
  rp::MarkButton(ui->Command4, rp::Mark::Folder, QStringLiteral("出力先フォルダを選ぶ"));
  rp::MarkButton(ui->Command6, rp::Mark::File, QStringLiteral("リストの前に書き込むテキストを選ぶ"));
  rp::MarkButton(ui->Command7, rp::Mark::File, QStringLiteral("リストの後ろに書き込むテキストを選ぶ"));
  rp::FixWindowSize(this);
  rp::CentreOnScreen(this);
  // After setupUi(), so that states set while the controls are built save nothing.
  ConnectHandlers();
}

// about_ has no parent that would delete it; it is null while bazyo_Click() has not run, which
// delete allows.
Form1::~Form1() { delete about_; }

void Form1::ConnectHandlers() {
  connect(ui->bazyo, &QAction::triggered, this, &Form1::bazyo_Click);
  connect(ui->Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
  connect(ui->Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
  connect(ui->Command3, &QPushButton::clicked, this, &Form1::Command3_Click);
  connect(ui->Command4, &QPushButton::clicked, this, &Form1::Command4_Click);
  connect(ui->Command5, &QPushButton::clicked, this, &Form1::Command5_Click);
  connect(ui->Command6, &QPushButton::clicked, this, [this] { ChooseTextFile(ui->List1, kTextBeforeKey); });
  connect(ui->Command7, &QPushButton::clicked, this, [this] { ChooseTextFile(ui->List2, kTextBehindKey); });
  connect(ui->Command8, &QPushButton::clicked, this, [this] { MoveCurrentFolder(-1); });
  connect(ui->Command9, &QPushButton::clicked, this, [this] { MoveCurrentFolder(+1); });
  // toggled, not clicked: a change made by start-up must run the handler too,
  // and setting the state a box already has must not.
  connect(ui->Check1, &QCheckBox::toggled, this, &Form1::Check1_Click);
  connect(ui->Check2, &QCheckBox::toggled, this, &Form1::Check2_Click);
  connect(ui->Check3, &QCheckBox::toggled, this, &Form1::Check3_Click);
  connect(ui->Check4, &QCheckBox::toggled, this, &Form1::Check4_Click);
  connect(ui->Check5, &QCheckBox::toggled, this, &Form1::Check5_Click);
  connect(ui->Option1, &QRadioButton::toggled, this, &Form1::Option1_Click);
  connect(ui->Option2, &QRadioButton::toggled, this, &Form1::Option2_Click);
  connect(ui->Option3, &QRadioButton::toggled, this, &Form1::Option3_Click);
  connect(ui->Option4, &QRadioButton::toggled, this, &Form1::Option4_Click);
  new rp::FileDropFilter(ui->lstFolders, [this](const QStringList& paths) { lstFolders_Drop(paths); });
  new rp::FileDropFilter(ui->List1, [this](const QStringList& paths) { rp::DropOnListFile(ui->List1, paths); });
  new rp::FileDropFilter(ui->List2, [this](const QStringList& paths) { rp::DropOnListFile(ui->List2, paths); });
  connect(worker_, &rp::RunWorker::Finished, this, &Form1::RunFinished);
  connect(worker_, &rp::RunWorker::SettingNotSaved, this, &Form1::ShowSaveFailure);
}

bool Form1::Load() {
  ApplySettings();
  hs_.ListBox(ui->lstFolders);
  // Needed besides the handlers: a stored state equal to the control's fires no toggled, and the
  // text lists and their buttons would then not be matched to the boxes.
  FollowTextFileChecks();
  if (setup_.take_instance_lock && !setup_.take_instance_lock()) {
    dialogs_.Message(QStringLiteral("Pelorinは重複起動することはできません"), {}, rp::Icon::Exclamation,
                     rp::Buttons::Ok);
    return false;
  }
  ui->lstFolders->setCurrentRow(-1);
  // Only what ApplySettings() left empty gets a default, so these lines must follow it. The
  // defaults are shown but not saved here.
  if (ui->Label6->text().isEmpty()) ui->Label6->setText(Q(setup_.default_output_folder));
  if (ui->Text2->text().isEmpty()) ui->Text2->setText(QString::fromLatin1(kDefaultOutputFileName));
  LoadFolderRegistry();
  ShowExcludeNotice();
  return true;
}

// Only where Exclude.txt holds patterns: one short line in the gap between
// the two frames, so that no control of the window moves.
void Form1::ShowExcludeNotice() {
  const ExcludeFile file = ReadExcludeFile(ExcludeFilePath(setup_.program_folder), true);
  // Nothing is said where the file cannot be read or holds no pattern. A problem is reported even
  // when patterns is empty.
  if (file.failure || (file.problem.empty() && file.patterns.empty())) return;
  auto* label = new QLabel(ui->centralwidget);
  label->setObjectName(QStringLiteral("LabelExclude"));
  label->setFont(ui->Label3->font());
  label->setText(file.problem.empty()
                     ? QStringLiteral("Exclude.txt の除外パターン %1 件を使います").arg(file.patterns.size())
                     : QStringLiteral("Exclude.txt に使えないパターンがあります"));
  label->setGeometry(16, 209, 233, 15);
  label->show();
}

// A state that differs from the control's fires its handler, which writes the
// value back; a key without a valid value leaves its control as it is.
void Form1::ApplySettings() {
  const MainSettings s = ReadMainSettings(ini_);
  ui->Label6->setText(Q(s.output_folder));
  const std::pair<QCheckBox*, std::optional<bool>> checks[] = {
      {ui->Check1, s.check1}, {ui->Check2, s.check2}, {ui->Check3, s.check3}, {ui->Check4, s.check4},
      {ui->Check5, s.check5}};
  for (const auto& [box, state] : checks)
    if (state) box->setChecked(*state);
  if (!s.text_before_path.empty()) rp::SetFirstEntry(ui->List1, Q(s.text_before_path));
  if (!s.text_behind_path.empty()) rp::SetFirstEntry(ui->List2, Q(s.text_behind_path));
  ui->Text2->setText(Q(s.output_file_name));
  // Each pair of options is one stored value: true picks the first, false the second, and an unset
  // one leaves both as they are.
  if (s.option1) (*s.option1 ? ui->Option1 : ui->Option2)->setChecked(true);
  if (s.option3) (*s.option3 ? ui->Option3 : ui->Option4)->setChecked(true);
}

void Form1::SaveSetting(const MainSettingKey& key, std::string_view text) {
  rp::Failure why;
  if (!SaveMainSetting(ini_, key, text, &why)) ShowSaveFailure(why);
}

void Form1::SaveState(const MainSettingKey& key, bool state) {
  rp::Failure why;
  if (!SaveMainSettingState(ini_, key, state, &why)) ShowSaveFailure(why);
}

void Form1::ShowSaveFailure(const rp::Failure& failure) {
  rp::TellSettingNotSaved(dialogs_, failure);
}

void Form1::closeEvent(QCloseEvent* event) {
  // Nothing half-written: the run stops and writes nothing before the window goes.
  worker_->CancelAndWait();
  event->accept();
}

void Form1::bazyo_Click() {
  // A window of its own, not a child: it stays open when Form1 is closed.
  if (!about_) about_ = new frmAbout;
  about_->show();
  about_->raise();
  about_->activateWindow();
}

void Form1::Command5_Click() {
  // Closed by hand, since closing Form1 does not take it along.
  if (about_) about_->close();
  close();
}

void Form1::Check1_Click(bool checked) { SaveState(kCheck1Key, checked); }
void Form1::Check2_Click(bool checked) { SaveState(kCheck2Key, checked); }

void Form1::Check3_Click(bool checked) {
  // Before the save, so that the controls already match the box if a failure is shown.
  FollowTextFileChecks();
  SaveState(kCheck3Key, checked);
}

void Form1::Check4_Click(bool checked) {
  FollowTextFileChecks();
  SaveState(kCheck4Key, checked);
}

void Form1::FollowTextFileChecks() {
  ui->List1->setEnabled(ui->Check3->isChecked());
  ui->Command6->setEnabled(ui->Check3->isChecked());
  ui->List2->setEnabled(ui->Check4->isChecked());
  ui->Command7->setEnabled(ui->Check4->isChecked());
}

void Form1::Check5_Click(bool checked) {
  // The outcome may differ from the click. This also runs at start-up when a stored state changes
  // the box, and the archive readers are probed anew each time.
  const Check5Outcome outcome = ChangeCheck5(checked, ini_, setup_.probe_archive_readers());
  if (outcome.checked != checked) {
    // Without the blocker setChecked() would fire toggled and run this handler again. The box is
    // set back before any message appears.
    const QSignalBlocker already_saved(ui->Check5);
    ui->Check5->setChecked(outcome.checked);
  }
  if (!outcome.saved) ShowSaveFailure(outcome.save_failure);
  if (!outcome.message.empty()) dialogs_.Message(Q(outcome.message), {}, rp::Icon::Exclamation, rp::Buttons::Ok);
}

void Form1::Option1_Click(bool chosen) {
  // When Option2 takes over from Option1, both handlers run: Option1 comes with false and is
  // passed over, Option2 with true and saves false under the shared key. Without the test the two
  // would overwrite each other.
  if (chosen) SaveState(kOutputFormKey, true);
}
void Form1::Option2_Click(bool chosen) {
  if (chosen) SaveState(kOutputFormKey, false);
}
void Form1::Option3_Click(bool chosen) {
  if (chosen) SaveState(kFolderNamingKey, true);
}
void Form1::Option4_Click(bool chosen) {
  if (chosen) SaveState(kFolderNamingKey, false);
}

void Form1::Command4_Click() {
  const QString folder = dialogs_.BrowseForFolder(QStringLiteral("出力するフォルダを指定してください。"));
  // An empty answer keeps the folder shown, and that text is saved all the same, also where it is
  // the default that Load() put there.
  if (!folder.isEmpty()) ui->Label6->setText(Q(rp::WithTrailingSlash(folder.toStdString())));
  SaveSetting(kOutputFolderKey, ui->Label6->text().toStdString());
}

// A cancelled picker empties the choice.
void Form1::ChooseTextFile(QListWidget* list, const MainSettingKey& key) {
  // Label and patterns are each ended by a NUL character, added as QChar(0).
  static const QString filter =
      QStringLiteral("ﾃｷｽﾄﾌｧｲﾙ(*.TXT;*.CSV)") + QChar(0) + QStringLiteral("*.txt;*.csv") + QChar(0);
  rp::SetFirstEntry(list, dialogs_.BrowseForFile(filter, QDir::currentPath()));
  // Read back from the list, so that what is saved is what the window shows.
  SaveSetting(key, rp::FirstEntry(list).toStdString());
}

}  // namespace pelmak
