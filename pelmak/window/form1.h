// Form1: Pelorin's one window, its start-up and the handlers of its controls.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qtcommon/dialogs.h"
#include "qtcommon/run_worker.h"
#include "pelmak/engine/archive_availability.h"
#include "pelmak/engine/list_run.h"
#include "pelmak/window/list_box_hs.h"

class QListWidget;

namespace Ui {
class Form1;
}

namespace pelmak {

class frmAbout;
struct MainSettingKey;

// What the window works with besides its controls; tests replace the seams.
struct Form1Setup {
  std::string program_folder;         // holds MyData.ini and Folders.txt; ends in "/"
  std::string default_output_folder;  // Label6 while syutusaki is empty; ends in "/"
  // False when another Pelorin already runs; empty: no check.
  std::function<bool()> take_instance_lock;
  std::function<ArchiveReaders()> probe_archive_readers = ProbeArchiveReaders;
  std::function<RunResult(const RunInput&, const RunControl&)> run = RunListCreation;
  ListBoxHS::Measure measure_entry;  // empty: the desktop font's measure
};

class Form1 : public QMainWindow {
  Q_OBJECT

 public:
  // `dialogs` null: the real boxes and pickers, owned by the window.
  explicit Form1(Form1Setup setup, rp::Dialogs* dialogs = nullptr);
  ~Form1() override;

  // The start-up: the settings applied to the controls, then the instance
  // check, the defaults and the folder registry. False when another Pelorin
  // runs (its message shown): the program then ends.
  bool Load();

  // Folders opened with the program (its desktop entry's "Open with"),
  // registered as a drop of them on lstFolders would; none: nothing changes.
  void OpenFolders(const QStringList& paths);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void ConnectHandlers();
  void ApplySettings();
  void SaveSetting(const MainSettingKey& key, std::string_view text);
  void SaveState(const MainSettingKey& key, bool state);
  void ShowSaveFailure(const rp::Failure& failure);

  void bazyo_Click();
  void Check1_Click(bool checked);
  void Check2_Click(bool checked);
  void Check3_Click(bool checked);
  void Check4_Click(bool checked);
  void Check5_Click(bool checked);
  void Option1_Click(bool chosen);
  void Option2_Click(bool chosen);
  void Option3_Click(bool chosen);
  void Option4_Click(bool chosen);
  void Command4_Click();
  void Command5_Click();
  void ChooseTextFile(QListWidget* list, const MainSettingKey& key);
  void FollowTextFileChecks();

  // The folder registry (form1_registry.cpp).
  void LoadFolderRegistry();
  void ShowExcludeNotice();
  void WriteFolderRegistry();
  void Command2_Click();
  void Command3_Click();
  void RemoveSelectedFolders();
  void MoveCurrentFolder(int step);
  void lstFolders_Drop(const QStringList& paths);
  void RefreshExtent();

  // The list creation run (form1_run.cpp).
  void Command1_Click();
  void RunFinished(const RunResult& result);
  void SetControlsLocked(bool locked);
  RunInput Snapshot() const;

  Form1Setup setup_;
  std::string ini_;
  std::unique_ptr<Ui::Form1> ui;
  std::unique_ptr<rp::Dialogs> own_dialogs_;
  rp::Dialogs& dialogs_;
  ListBoxHS hs_;
  rp::RunWorker* worker_;
  std::string last_target_folder_;  // of the run under way
  QPointer<frmAbout> about_;
};

}  // namespace pelmak
