// Entries the walk leaves out: shell patterns on a name, or on a path from the target folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmak {

class ExcludePatterns {
 public:
  // Why `pattern` cannot be used, or nothing when it can.
  static std::optional<std::string> Problem(std::string_view pattern);

  // A pattern Problem() passed. One holding a '/' is matched against the
  // path from the target folder (a leading '/' anchors nothing more), where
  // '*' stays within one name; any other against the name alone.
  void Add(std::string_view pattern);
  // The folders and files NAS systems, Windows, macOS and desktops leave
  // behind, matched without regard to case.
  void AddLitter();
  static const std::vector<std::string_view>& Litter();

  bool empty() const { return names_.empty() && paths_.empty() && !litter_; }
  bool HasPathPatterns() const { return !paths_.empty(); }

  // Whether the entry `name` is left out; `path` is its path from the target
  // folder, looked at only when HasPathPatterns().
  bool Excludes(const char* name, std::string_view path) const;

 private:
  std::vector<std::string> names_, paths_;
  bool litter_ = false;
};

}  // namespace pelmak
