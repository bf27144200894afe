// The file-system calls the walk makes, behind one interface so that a test
// can change the tree at the very call it means to (as ninja's DiskInterface).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cstddef>

namespace pelmak {

// Each call is the system call of its name, failing with -1 and errno set;
// called from every worker at once.
class WalkDisk {
 public:
  virtual ~WalkDisk() = default;
  // openat()
  virtual int OpenFolder(int at, const char* name, int flags);
  // getdents64(): bytes read, 0 at the end
  virtual long ReadEntries(int fd, void* buffer, size_t size);
  // statx()
  virtual int Statx(int at, const char* name, int flags, unsigned mask, struct statx* out);
  // fstatat() of the entry itself, no link followed
  virtual int StatEntry(int at, const char* name, struct stat* out);
  // fstat() of an open folder
  virtual int StatFolder(int fd, struct stat* out);
  // fstatfs() of an open folder
  virtual int StatFileSystem(int fd, struct statfs* out);
};

// The system's own calls.
WalkDisk& SystemDisk();

}  // namespace pelmak
