// One list creation run: settings saved, target folders walked, the list file written in one piece.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_failure.h"
#include "common/ini_file.h"
#include "common/run_control.h"

namespace pelmak {

class WalkDisk;

// The choice of each pair of option buttons.
enum class OutputForm { Txt, Csv };          // Option1 "TXT形式" | Option2 "CSV形式"
enum class FolderNaming { Path, NameOnly };  // Option3 "パス形式" | Option4 "フォルダ名のみ"

// The main window's values at the moment 作成 is pressed.
struct RunInput {
  std::vector<std::string> target_folders;  // lstFolders, in list order
  std::string output_folder;                // Label6, normally ending in "/"
  std::string output_file_name;             // Text2
  bool output_file_name_exact = false;      // true: written as named in either form (pelorin-cli -o)
  std::string text_before_path;             // first entry of List1, or ""
  std::string text_behind_path;             // first entry of List2, or ""
  OutputForm form = OutputForm::Csv;        // Option1 | Option2
  FolderNaming naming = FolderNaming::NameOnly;  // Option3 | Option4
  bool check1 = false;                      // "日付表示"
  bool check2 = false;                      // "拡張子表示"
  bool check3 = false;                      // text before the list
  bool check4 = false;                      // text behind the list
  bool check5 = false;                      // archive entry counts
  std::string program_folder;               // holds MyData.ini; ends in "/"
  bool save_settings = true;                // false: the run saves none of its settings (pelorin-cli given options)
  bool wait_until_seen = false;             // after writing, wait until the file is seen, a second each time
  // Where the walk stops; none of them, as the window runs without Exclude.txt.
  std::vector<std::string> exclude_patterns;  // each one ExcludePatterns::Problem() passed
  std::string exclude_file;                   // more patterns, read before the first folder; may be missing
  bool exclude_litter = false;                // the set of NAS, Windows and macOS litter too
  bool one_file_system = false;               // subfolders on other file systems are not entered
  // A folder that cannot be read (a target folder whole) is left out and
  // noted in the result's `skipped` instead of failing the run; a target
  // folder that is not there still fails it.
  bool skip_unreadable = false;
  unsigned depth = 1;                         // levels of blocks, the target folder's own 1; 0: every level
  WalkDisk* disk = nullptr;                   // the walk's file-system calls; none: the system's
};

using rp::RunControl;
using rp::RunProgress;
using rp::RunResult;
using rp::RunStatus;

// The warning for a failure: the fixed texts of file not found and path not
// found, otherwise the system's description and the path.
std::string FailureMessage(const rp::Failure& failure);

using rp::kSettingNotSavedMessage;
// "出力ファイル名が指定されていません": the warning for a run left without a file name.
extern const char* const kNoOutputFileNameMessage;

// The list file's name for the output file name given. The CSV form replaces
// a three-letter extension ("list.txt" gives "list.csv") and appends ".csv" to
// any other name ("report" gives "report.csv"), so that no two names are cut
// to one; the TXT form keeps the name. Nothing when no name is left.
std::optional<std::string> OutputFileName(const std::string& name, bool csv);

// Progress: `done` and `total` count target folders, `item` is the one being
// walked; about ten times a second while walking, and at each target folder.
// Never throws: whatever stops the run is its failure.
RunResult RunListCreation(const RunInput& input, const RunControl& control = {});

}  // namespace pelmak
