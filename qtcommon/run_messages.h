// The boxes at the end of a run and after a failed settings save, worded once for the three programs.
#pragma once

#include "common/file_failure.h"
#include "common/run_control.h"

namespace rp {

class Dialogs;

// "作成できました", titled "リスト作成完了"; the beep before it is the window's.
void TellListMade(Dialogs& dialogs);

// A failed run's warning, the system's reason in Japanese; nothing for a
// run that was cancelled or succeeded.
void TellRunFailed(Dialogs& dialogs, const RunResult& result);

// "INIファイル保存に失敗しました" with the settings file and the system's reason.
void TellSettingNotSaved(Dialogs& dialogs, const Failure& failure);

}  // namespace rp
