// What the windows of Vardix and Ostrum do alike: their pickers, MyData2.ini, the run worker and a run's end.
#pragma once

#include <QString>
#include <QWidget>
#include <memory>
#include <string>

#include "qtcommon/run_worker.h"

class QLabel;
class QLineEdit;
class QListWidget;

namespace rp {

class Dialogs;

// The one filter pair of every list file picker, NUL after each.
QString ListFileFilter();

class ListToolWindow : public QWidget {
  Q_OBJECT

 public:
  ~ListToolWindow() override;  // cancels a run under way and waits for it

  RunWorker& worker() { return worker_; }

 protected:
  // `dialogs` null: the real message boxes and pickers, titled `title`;
  // otherwise a test's, which outlives the window. MyData2.ini is in
  // `program_folder`.
  ListToolWindow(Dialogs* dialogs, const QString& title, const std::string& program_folder,
                 RunWorker::ProgressText progress_text);

  // After setupUi: the window fixed and centred, the stored output folder and
  // file name (or `default_output_folder` and "kavlolist.txt") shown, the
  // lists taking dropped files by the txt/csv rule.
  void StartUp(QLabel* output_folder, QLineEdit* output_file_name, const std::string& default_output_folder,
               std::initializer_list<QListWidget*> lists);

  // The file picker, starting in the process's current folder; its answer,
  // "" on cancel, becomes the list's first entry.
  void PickListFile(QListWidget* list);
  // The folder picker: a chosen folder, with "/" appended unless it ends in
  // one, goes into `label`; then, cancel or not, the label's text is saved.
  void PickOutputFolder(QLabel* label);
  // Saves the output file name, telling the user when that fails.
  void SaveOutputFileName(const QString& name);

  // Starts a run with the busy pointer; false, and nothing started, while one goes.
  bool StartRun(RunWorker::Job job);
  // The pointer back; then one message when the run could not save its settings;
  // on success the beep, "作成できました" and the focus to `focus_on_success`;
  // on failure the run's warning; nothing when it was cancelled.
  void EndRun(const RunResult& result, QWidget* focus_on_success);

  // The program ends with its window; a run under way is cancelled and writes nothing.
  void closeEvent(QCloseEvent* event) override;

  const std::string& settings_path() const { return settings_path_; }

 private:
  void TellSettingNotSaved(const Failure& failure);

  std::unique_ptr<Dialogs> own_dialogs_;
  Dialogs& dialogs_;
  const std::string settings_path_;
  RunWorker worker_;
};

}  // namespace rp
