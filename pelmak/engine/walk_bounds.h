// Where the walk stops: entries it leaves out, and folders it keeps a line for but does not enter.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pelmak/engine/exclude_patterns.h"
#include "pelmak/engine/walk_disk.h"

namespace pelmak {

struct WalkBounds {
  const ExcludePatterns* exclude = nullptr;  // none: nothing left out
  bool one_file_system = false;              // folders on other devices than the target's are not entered
  dev_t device = 0;                          // the target folder's
  // /proc, /sys and /dev, whose sizes are no sizes of files; empty where the
  // target folder is in one of them.
  std::vector<std::pair<dev_t, ino_t>> unsized;
  std::string path_from_target;  // of the folder listed, ending in '/'; "" for a target folder
  // AT_STATX_DONT_SYNC where the target's file system answers a stat from
  // the lookup it has just made (FUSE); 0 where held attributes may be older
  // than the walk (NFS and SMB keep them across lookups) or nothing is gained.
  int held_stat = 0;

  bool Excludes(const char* name, std::string_view path) const { return exclude && exclude->Excludes(name, path); }
  bool HasPathPatterns() const { return exclude && exclude->HasPathPatterns(); }
  // Whether a folder named `name` beneath the target needs its device and
  // inode looked at.
  bool Checks(const char* name) const;
  // Whether the folder of `dev` and `ino` is left unentered.
  bool Stops(dev_t dev, ino_t ino) const;
};

// statx() of the entry `name` of the folder `at`, with bounds.held_stat
// where the entry is on the target's device; `flags` and `mask` as statx's.
int StatxEntry(WalkDisk& disk, const WalkBounds& bounds, int at, const char* name, int flags, unsigned mask,
               struct statx& out);

// The bounds of the walk of the target folder `path`, open as `fd`.
WalkBounds BoundsOf(const std::string& path, int fd, const ExcludePatterns* exclude, bool one_file_system,
                    WalkDisk& disk);

}  // namespace pelmak
