// The devices and folders a walk stays within.
#include "pelmak/engine/walk_bounds.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace pelmak {
namespace {

// Checks compares names with these minus the leading slash, so each must be a folder directly
// under the root.
constexpr const char* kUnsized[] = {"/proc", "/sys", "/dev"};
constexpr long kFuseMagic = 0x65735546;

// The prefix must end at a path component: /dev/shm is within /dev, /devices is not.
bool Within(std::string_view path, std::string_view folder) {
  return path.substr(0, folder.size()) == folder && (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace

// Decides by name alone: a folder called proc at any depth gets true, and Stops tells by device
// and inode whether it is the real one. With one_file_system every name gets true, as a mount
// point can have any name.
bool WalkBounds::Checks(const char* name) const {
  if (one_file_system) return true;
  if (unsized.empty()) return false;
  for (const char* folder : kUnsized) {
    if (std::strcmp(name, folder + 1) == 0) return true;
  }
  return false;
}

bool WalkBounds::Stops(dev_t dev, ino_t ino) const {
  if (one_file_system && dev != device) return true;
  for (const auto& [d, i] : unsized) {
    if (d == dev && i == ino) return true;
  }
  return false;
}

int StatxEntry(WalkDisk& disk, const WalkBounds& bounds, int at, const char* name, int flags, unsigned mask,
               struct statx& out) {
  // On a FUSE folder held_stat adds AT_STATX_DONT_SYNC, which lets the file system answer from
  // cached attributes.
  if (disk.Statx(at, name, flags | bounds.held_stat, mask, &out) != 0) return -1;
  // Another file system mounted beneath: asked as stat() asks.
  if (bounds.held_stat && makedev(out.stx_dev_major, out.stx_dev_minor) != bounds.device)
    return disk.Statx(at, name, flags, mask, &out);
  return 0;
}

WalkBounds BoundsOf(const std::string& path, int fd, const ExcludePatterns* exclude, bool one_file_system,
                    WalkDisk& disk) {
  WalkBounds bounds;
  if (exclude && !exclude->empty()) bounds.exclude = exclude;
  bounds.one_file_system = one_file_system;
  struct stat st;
  if (disk.StatFolder(fd, &st) == 0) {
    bounds.device = st.st_dev;
    struct statfs fs;
    if (disk.StatFileSystem(fd, &fs) == 0 && fs.f_type == kFuseMagic) bounds.held_stat = AT_STATX_DONT_SYNC;
  }
  // Resolved first, so a path that reaches /proc through a symbolic link counts as within it.
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  for (const char* folder : kUnsized) {
    // A walk that starts inside one of these drops the whole list: for /sys/class, /proc is added
    // in the first round and cleared in the second, and /dev is never reached.
    if (real && Within(real.get(), folder)) {
      bounds.unsized.clear();
      break;
    }
    if (disk.StatEntry(AT_FDCWD, folder, &st) == 0 && S_ISDIR(st.st_mode))
      bounds.unsized.emplace_back(st.st_dev, st.st_ino);
  }
  return bounds;
}

}  // namespace pelmak
