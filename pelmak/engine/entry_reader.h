// A folder's entries read with getdents64, on bytes, into one buffer per thread.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <algorithm>
#include <cstddef>
#include <memory>

#include "pelmak/engine/walk_disk.h"

namespace pelmak {

struct LinuxDirent64 {
  ino64_t d_ino;
  off64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

constexpr size_t kEntriesBufferSize = 1 << 17;

// Calls f(name, d_type) for every entry of the open folder `fd` but "." and
// ".."; returns 0 or errno. `read_size` (at most kEntriesBufferSize) is asked
// for in each call: a smaller one hands the first entries over sooner.
template <typename F>
int ReadEntries(WalkDisk& disk, int fd, F&& f, size_t read_size = kEntriesBufferSize) {
  thread_local std::unique_ptr<char[]> buffer(new char[kEntriesBufferSize]);
  for (;;) {
    const long n = disk.ReadEntries(fd, buffer.get(), std::min(read_size, kEntriesBufferSize));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    for (long pos = 0; pos < n;) {
      const auto* d = reinterpret_cast<const LinuxDirent64*>(buffer.get() + pos);
      pos += d->d_reclen;
      const char* name = d->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      f(name, d->d_type);
    }
  }
}

}  // namespace pelmak
