// The walk's file-system calls as the system makes them.
#include "pelmak/engine/walk_disk.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace pelmak {

int WalkDisk::OpenFolder(int at, const char* name, int flags) { return ::openat(at, name, flags); }

// Called by number, so the buffer holds the kernel's own records one after another; syscall()
// gives -1 and errno as the wrapped calls do.
long WalkDisk::ReadEntries(int fd, void* buffer, size_t size) { return ::syscall(SYS_getdents64, fd, buffer, size); }

int WalkDisk::Statx(int at, const char* name, int flags, unsigned mask, struct statx* out) {
  return ::statx(at, name, flags, mask, out);
}

int WalkDisk::StatEntry(int at, const char* name, struct stat* out) {
  return ::fstatat(at, name, out, AT_SYMLINK_NOFOLLOW);
}

int WalkDisk::StatFolder(int fd, struct stat* out) { return ::fstat(fd, out); }

int WalkDisk::StatFileSystem(int fd, struct statfs* out) { return ::fstatfs(fd, out); }

WalkDisk& SystemDisk() {
  // Made once even if several threads come first together, and without fields, so they can share
  // it.
  static WalkDisk disk;
  return disk;
}

}  // namespace pelmak
