// Shell patterns through fnmatch(), checked beforehand because fnmatch takes
// a broken pattern literally instead of saying so.
#include "pelmak/engine/exclude_patterns.h"

#include <fnmatch.h>
#include <strings.h>

#include <array>
#include <cctype>
#include <cstring>

namespace pelmak {

std::optional<std::string> ExcludePatterns::Problem(std::string_view pattern) {
  if (pattern.empty()) return "an empty pattern";
  if (pattern.find('\0') != std::string_view::npos) return "a NUL byte in the pattern";
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\') {
      if (++i == pattern.size()) return "a '\\' with nothing after it";
    } else if (pattern[i] == '[') {
      size_t j = i + 1;
      if (j < pattern.size() && (pattern[j] == '!' || pattern[j] == '^')) ++j;
      if (j < pattern.size() && pattern[j] == ']') ++j;  // a ']' first is one of the set
      while (j < pattern.size() && pattern[j] != ']') ++j;
      if (j == pattern.size()) return "a '[' without its ']'";
      i = j;
    }
  }
  std::string_view rest = pattern;
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  if (rest.empty()) return "no name in the pattern";
  return std::nullopt;
}

void ExcludePatterns::Add(std::string_view pattern) {
  if (pattern.find('/') == std::string_view::npos) {
    names_.emplace_back(pattern);
    return;
  }
  while (pattern.front() == '/') pattern.remove_prefix(1);
  paths_.emplace_back(pattern);
}

const std::vector<std::string_view>& ExcludePatterns::Litter() {
  static const std::vector<std::string_view> litter = {
      "@eaDir",      "#recycle",  "#snapshot", ".@__thumb", "@Recycle",  "$RECYCLE.BIN", "System Volume Information",
      ".Trash-*",    ".Trashes",  ".Spotlight-V100",        ".fseventsd", ".DS_Store",    "._*",
      "Thumbs.db",   "desktop.ini"};
  return litter;
}

void ExcludePatterns::AddLitter() { litter_ = true; }

namespace {

bool IsLiteral(std::string_view pattern) { return pattern.find_first_of("*?[\\") == std::string_view::npos; }

// The litter set is tried on every entry of a big tree: names are sifted by
// their first letter, then compared, as every pattern of the set is a name
// or a name's beginning.
bool IsLitter(const char* name) {
  static const std::array<bool, 256> first = [] {
    std::array<bool, 256> t{};
    for (std::string_view p : ExcludePatterns::Litter()) {
      const auto c = static_cast<unsigned char>(p.front());
      t[c] = t[std::tolower(c)] = t[std::toupper(c)] = true;
    }
    return t;
  }();
  if (!first[static_cast<unsigned char>(name[0])]) return false;
  for (std::string_view p : ExcludePatterns::Litter()) {
    if (p.back() == '*' ? ::strncasecmp(name, p.data(), p.size() - 1) == 0 : ::strcasecmp(name, p.data()) == 0)
      return true;
  }
  return false;
}

}  // namespace

bool ExcludePatterns::Excludes(const char* name, std::string_view path) const {
  for (const std::string& p : names_) {
    if (IsLiteral(p) ? p == name : ::fnmatch(p.c_str(), name, 0) == 0) return true;
  }
  if (litter_ && IsLitter(name)) return true;
  if (!paths_.empty()) {
    const std::string whole(path);
    for (const std::string& p : paths_) {
      if (::fnmatch(p.c_str(), whole.c_str(), FNM_PATHNAME) == 0) return true;
    }
  }
  return false;
}

}  // namespace pelmak
