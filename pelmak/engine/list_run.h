// One list creation run: settings saved, target folders walked, the list file written in one piece.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_failure.h"

namespace pelmak {

// The main window's values at the moment 作成 is pressed.
struct RunInput {
  std::vector<std::string> target_folders;  // lstFolders, in list order
  std::string output_folder;                // Label6, normally ending in "/"
  std::string output_file_name;             // Text2
  std::string text_before_path;             // first entry of List1, or ""
  std::string text_behind_path;             // first entry of List2, or ""
  bool option1 = false;                     // "TXT形式"
  bool option2 = true;                      // "CSV形式"
  bool option3 = false;                     // "パス形式"
  bool option4 = true;                      // "フォルダ名のみ"
  bool check1 = false;                      // "日付表示"
  bool check2 = false;                      // "拡張子表示"
  bool check3 = false;                      // text before the list
  bool check4 = false;                      // text behind the list
  bool check5 = false;                      // archive entry counts
  std::string program_folder;               // holds MyData.ini; ends in "/"
};

struct RunProgress {
  size_t folders_done = 0;   // target folders finished
  size_t folder_count = 0;   // target folders in all
  uint64_t folders_walked = 0;  // folders read so far, at every level
  uint64_t entries = 0;      // entries seen so far, at every level
  std::string folder;        // the target folder being walked
};

// How the caller follows and steers a run. Callbacks are called on the
// thread that runs it.
struct RunControl {
  // About ten times a second while walking, and at each target folder.
  std::function<void(const RunProgress&)> progress;
  // A setting that could not be saved (the run goes on).
  std::function<void(std::string_view key)> setting_not_saved;
  // Set from any thread; the run then ends as cancelled and writes nothing.
  const std::atomic<bool>* cancel = nullptr;
  // After writing, wait until the file is seen, pausing a second each time.
  bool wait_until_seen = false;
  // Worker threads for the walk; 0: one per processor.
  unsigned threads = 0;
};

enum class RunStatus { Succeeded, Cancelled, Failed };

struct RunResult {
  RunStatus status = RunStatus::Succeeded;
  rp::Failure failure;                    // when Failed
  std::string output_path;                // the list file (written only on success)
  std::vector<std::string> unsaved_keys;  // settings whose save failed
};

// The warning for a failure: the fixed texts of file not found and path not
// found, otherwise the system's description and the path.
std::string FailureMessage(const rp::Failure& failure);

// "INIファイル保存に失敗しました"
extern const char* const kSettingNotSavedMessage;

RunResult RunListCreation(const RunInput& input, const RunControl& control = {});

}  // namespace pelmak
