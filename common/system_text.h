// The system's descriptions of failures in Japanese, for the windows, whatever the process's locale.
#pragma once

#include <string>

#include "common/file_failure.h"

namespace rp {

// `description` as strerror words it in this process; the Japanese text of
// the same failure where it is one of the common ones, else `description`.
std::string JapaneseSystemText(const std::string& description);

// A run's warning as a window shows it: where it leads with the system's
// description of `failure`, that description in Japanese.
std::string JapaneseWarning(const std::string& warning, const Failure& failure);

// "INIファイル保存に失敗しました", then the system's description in Japanese
// and the settings file: the box of a settings file that could not be written.
std::string SettingNotSavedWarning(const Failure& failure);

}  // namespace rp
