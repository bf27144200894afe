// Temporary folders for tests, filled with files, folders, links and FIFOs by relative path.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <string_view>

namespace rp::testing {

class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  // The root, without a trailing "/".
  const std::string& root() const { return root_; }
  // root() + "/" + relative.
  std::string Path(std::string_view relative) const;

  // Each creates missing parent folders and returns the full path.
  std::string File(std::string_view relative, std::string_view contents = {});
  std::string Folder(std::string_view relative);
  std::string Symlink(std::string_view relative, std::string_view target);
  std::string Fifo(std::string_view relative);
  void Chmod(std::string_view relative, mode_t mode);
  // Sets modification (and access) time, seconds since the epoch.
  void SetTime(std::string_view relative, long long seconds);

  std::string Read(std::string_view relative) const;
  // The names in a folder of the tree ("" for the root), "." and ".." left out.
  std::set<std::string> Names(std::string_view relative = {}) const;
  bool Exists(std::string_view relative) const;

 private:
  void MakeParents(const std::string& full);
  std::string root_;
};

}  // namespace rp::testing
