/*
 * Turns the bytes of an exclusion file into checked patterns. The whole file is read, refused if
 * it holds a NUL, brought to UTF-8 and then cut into lines, each tested by
 * ExcludePatterns::Problem. A read error goes to failure and unusable content to problem; in both
 * cases patterns ends up empty.
 */
#include "pelmak/engine/exclude_file.h"

#include <string_view>

#include "common/cp932.h"
#include "common/text.h"
#include "pelmak/engine/exclude_patterns.h"

namespace pelmak {

std::string ExcludeFilePath(const std::string& program_folder) { return program_folder + "Exclude.txt"; }

ExcludeFile ReadExcludeFile(const std::string& path, bool missing_is_empty) {
  ExcludeFile file;
  if (missing_is_empty && !rp::PathExists(path)) return file;
  std::string data;
  if ((file.failure = rp::ReadWholeFile(path, data))) return file;
  if (data.find('\0') != std::string::npos) {
    file.problem = "not a text file";
    return file;
  }
  std::string_view text = data;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::string decoded;
  if (!rp::IsValidUtf8(text)) {
    decoded = rp::DecodeCp932(text);
    // U+FFFD in the decoded text marks bytes that code page 932 could not explain either.
    if (decoded.find("\xEF\xBF\xBD") != std::string::npos) {
      file.problem = "neither UTF-8 nor code page 932 text";
      return file;
    }
    text = decoded;
  }
  size_t line = 0;
  while (!text.empty()) {
    // Counted before blank lines and comments are skipped, so the number in a message is the one
    // an editor shows.
    ++line;
    const size_t end = text.find('\n');
    std::string_view pattern = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!pattern.empty() && pattern.back() == '\r') pattern.remove_suffix(1);
    if (pattern.empty() || pattern.front() == '#') continue;
    if (const auto problem = ExcludePatterns::Problem(pattern)) {
      file.problem = "line " + std::to_string(line) + ": " + *problem;
      file.patterns.clear();
      return file;
    }
    file.patterns.emplace_back(pattern);
  }
  return file;
}

}  // namespace pelmak
