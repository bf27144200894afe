/*
 * Holds the common behaviour of the list tool windows, from reading the settings to reporting a
 * finished run. StartUp prepares the window and its fields, the pickers fill them and save the
 * output folder, and StartRun hands a job to the worker. EndRun must follow each run that started,
 * as it takes the busy pointer back. Messages and pickers go through dialogs_, which is either the
 * caller's or the window's own.
 */
#include "qtcommon/list_tool_window.h"

#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include "common/list_tool_settings.h"
#include "qtcommon/dialogs.h"
#include "qtcommon/file_drop.h"
#include "qtcommon/fixed_window.h"
#include "qtcommon/list_entry.h"
#include "qtcommon/run_messages.h"
#include "common/run_control.h"

namespace rp {
namespace {

// Null when the caller gave its own, so own_dialogs_ owns only what was made here.
std::unique_ptr<Dialogs> RealDialogsUnless(Dialogs* given, QWidget* owner, const QString& title) {
  return given ? nullptr : std::make_unique<QtDialogs>(owner, title);
}

// The whole path also as the tooltip: a long one is cut off at the label's end.
void ShowOutputFolder(QLabel* label, const QString& folder) {
  label->setText(folder);
  label->setToolTip(folder);
}

}  // namespace

QString ListFileFilter() {
  return QStringLiteral("ﾃｷｽﾄﾌｧｲﾙ(*.TXT;*.CSV)") + QChar(0) + QStringLiteral("*.txt;*.csv") + QChar(0);
}

ListToolWindow::ListToolWindow(Dialogs* dialogs, const QString& title, const std::string& program_folder,
                               RunWorker::ProgressText progress_text)
    : own_dialogs_(RealDialogsUnless(dialogs, this, title)),
      dialogs_(dialogs ? *dialogs : *own_dialogs_),
      settings_path_(ListToolSettingsPath(program_folder)),
      worker_(this, std::move(progress_text)) {}

// Covers a window destroyed without being closed. The wait comes before any member goes, so no job
// is still running while they are torn down.
ListToolWindow::~ListToolWindow() { worker_.CancelAndWait(); }

void ListToolWindow::StartUp(QLabel* output_folder, QLineEdit* output_file_name,
                             const std::string& default_output_folder, std::initializer_list<QListWidget*> lists) {
  // Done before the stored folder is shown, so FitCaptions does not shrink the font for a long
  // path. Centring follows because it needs the final size.
  FixWindowSize(this);
  CentreOnScreen(this);
  // A field on the base colour, white in a light theme.
  output_folder->setBackgroundRole(QPalette::Base);
  // Without this the label would not paint the background role set above.
  output_folder->setAutoFillBackground(true);

  const ListToolSettings settings = ReadListToolSettings(settings_path_, default_output_folder);
  ShowOutputFolder(output_folder, QString::fromStdString(settings.output_folder));
  output_file_name->setText(QString::fromStdString(settings.output_file_name));
  for (QListWidget* list : lists)
    new FileDropFilter(list, [list](const QStringList& paths) { DropOnListFile(list, paths); });
}

void ListToolWindow::PickListFile(QListWidget* list) {
  SetFirstEntry(list, dialogs_.BrowseForFile(ListFileFilter(), QDir::currentPath()));
}

void ListToolWindow::PickOutputFolder(QLabel* label) {
  QString folder = dialogs_.BrowseForFolder(QStringLiteral("出力するフォルダを指定してください。"));
  if (!folder.isEmpty()) {
    // "/tmp" becomes "/tmp/", while the root "/" stays as it is.
    if (!folder.endsWith('/')) folder += '/';
    ShowOutputFolder(label, folder);
  }
  Failure why;
  if (!SaveListToolSetting(settings_path_, kListToolOutputFolderKey, label->text().toStdString(), &why))
    TellSettingNotSaved(why);
}

void ListToolWindow::SaveOutputFileName(const QString& name) {
  Failure why;
  if (!SaveListToolSetting(settings_path_, kListToolOutputFileNameKey, name.toStdString(), &why))
    TellSettingNotSaved(why);
}

bool ListToolWindow::StartRun(RunWorker::Job job) {
  // The pointer changes only once the run is accepted; a refused start leaves the pointer of the
  // run under way alone.
  if (!worker_.Start(std::move(job))) return false;
  setCursor(Qt::BusyCursor);
  return true;
}

void ListToolWindow::EndRun(const RunResult& result, QWidget* focus_on_success) {
  unsetCursor();
  // Told apart from the run's outcome: a run that made its list can still have failed to save its
  // settings, and then both messages appear.
  if (!result.unsaved_keys.empty()) TellSettingNotSaved(result.settings_failure);
  if (result.ok()) {
    dialogs_.Beep();
    TellListMade(dialogs_);
    focus_on_success->setFocus(Qt::OtherFocusReason);
  } else {
    TellRunFailed(dialogs_, result);
  }
}

void ListToolWindow::closeEvent(QCloseEvent* event) {
  // Blocks until the worker has stopped, so the window does not close over a running job. The
  // destructor calls this again later.
  worker_.CancelAndWait();
  event->accept();
}

// The rp:: is needed: the member of the same name hides the free function, and a plain call would
// find only the member.
void ListToolWindow::TellSettingNotSaved(const Failure& failure) { rp::TellSettingNotSaved(dialogs_, failure); }

}  // namespace rp
