// Widget tests of whole windows: file drags as a file manager sends them, and a run held until a test lets it go.
#pragma once

#include <gtest/gtest.h>

#include <QStringList>
#include <QWidget>
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/ini_file.h"
#include "common/list_tool_settings.h"
#include "common/run_control.h"
#include "qtcommon/dialogs.h"
#include "qtcommon/run_worker.h"
#include "common/testing/temp_tree.h"

class QMimeData;

namespace rp::testing {

// The child `name` of `window`; a test failure when there is none.
template <typename T = QWidget>
T* Child(const QWidget& window, const char* name) {
  T* w = window.findChild<T*>(name);
  EXPECT_NE(w, nullptr) << name;
  return w;
}

// Clicks the button `name` as a user would: nothing happens when it is disabled.
void Click(const QWidget& window, const char* name);

// Clicks `button` and waits until the run it starts has ended.
bool ClickAndWaitForRun(const QWidget& window, RunWorker& worker, const char* button);

class HeldRun;

// Starts a run with `button` at once shown in the progress window, waits for
// its text to read `text`, then presses キャンセル: true when the run ended as
// cancelled and the progress window is gone.
bool CancelThroughProgressWindow(const QWidget& window, RunWorker& worker, const char* button, const QString& text);

// Starts the held run with `button` and closes the window meanwhile: true
// when the window is closed, the run stopped and no result came back.
bool CloseDuringRun(QWidget& window, RunWorker& worker, const HeldRun& held, const char* button);

// A fixture for the window of a list tool: a program folder and a default
// output folder in a temporary tree, the scripted dialogs, and the window
// (`Open` builds it, from `Defaults()` or a setup a test changed).
template <typename Window>
class ListToolWindowTest : public ::testing::Test {
 public:  // to the window kinds of the shared behaviour tests too
  using Setup = typename Window::Setup;

  Setup Defaults() const { return Setup{program, output}; }
  void Open(Setup setup) { window = std::make_unique<Window>(std::move(setup), &dialogs); }
  void Open() { Open(Defaults()); }
  template <typename T = QWidget>
  T* Find(const char* name) const {
    return Child<T>(*window, name);
  }
  void Click(const char* name) { testing::Click(*window, name); }
  void RunAndWait(const char* button) { EXPECT_TRUE(ClickAndWaitForRun(*window, window->worker(), button)); }
  // A key of the program folder's MyData2.ini, "" when missing.
  std::string Ini(const char* key) const { return ReadIniString(kListToolSection, key, ListToolSettingsPath(program)); }

  TempTree t;
  std::string program = t.Folder("program") + "/";
  std::string output = t.Folder("home") + "/";
  ScriptedDialogs dialogs;
  std::unique_ptr<Window> window;
};

// A list file's bytes: each line in code page 932 and ended by CR LF.
std::string ListFileBytes(const std::vector<std::string>& lines);
// An entry line of a list file, in the TXT form.
std::string EntryLine(std::string_view name);

// text/uri-list data of these local files, in their order.
std::unique_ptr<QMimeData> FileDragData(const QStringList& paths);

struct DragOutcome {
  bool entered = false;  // the enter was accepted
  bool moved = false;    // every move was accepted
  bool dropped = false;  // the drop was accepted
};

// Enter, three moves and the drop, sent to `receiver` (a list's viewport).
DragOutcome DragOnto(QWidget* receiver, const QMimeData& data);

// Gives the window the focus a user's click would, so focus checks hold
// under the offscreen platform.
bool ActivateWindow(QWidget* window);

// A run that waits inside until the test lets it go or the run is cancelled.
class HeldRun {
 public:
  // Called on the run's thread: counts the call, then waits. True when the
  // run was cancelled meanwhile.
  bool Hold(const RunControl& control);
  void Release() { release_ = true; }
  int calls() const { return calls_; }
  bool holding() const { return holding_; }

 private:
  std::atomic<bool> release_{false};
  std::atomic<bool> holding_{false};
  std::atomic<int> calls_{0};
};

}  // namespace rp::testing
