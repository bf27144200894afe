// One key of an INI settings file read or written, in the form the Windows profile functions keep.
#pragma once

#include <string>
#include <string_view>

#include "common/file_failure.h"

namespace rp {

// The stored value, whole up to a NUL, or "" when the file, section or key is
// missing. Section and key names match without regard to case; spaces around
// the key and the value are ignored. The file is code page 932; the result is
// UTF-8. A value that is not clean code page 932 but valid UTF-8 (a file
// edited on Linux) is taken as UTF-8.
std::string ReadIniString(std::string_view section, std::string_view key, const std::string& path);

// Sets the key and returns "1", or "0" when the file cannot be written (the
// file then stays as it was). A present key is replaced in place, a missing
// key goes to the end of its section, a missing section to the end of the
// file; every other line is kept byte for byte. Lines end in CR LF. A stored
// value that its text cannot give back byte for byte (undecodable bytes,
// UTF-8, a NUL) is kept as it stands when `value` is the text it reads as.
std::string WriteIniString(std::string_view section, std::string_view key, std::string_view value,
                           const std::string& path);
// WriteIniString that says why: the failure (the system's description and
// the file) when the file cannot be written.
Failure SaveIniString(std::string_view section, std::string_view key, std::string_view value,
                      const std::string& path);

// The lead of every report of a settings file that could not be written.
inline constexpr char kSettingNotSavedMessage[] = "INIファイル保存に失敗しました";

// The part of `text` before its first NUL character.
std::string TrimAtNull(std::string_view text);

}  // namespace rp
