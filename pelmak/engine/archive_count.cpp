// Entry counts of LZH, ZIP and RAR files: each kind's headers walked one after another, nothing held.
#include "pelmak/engine/archive_count.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "common/unique_fd.h"
#include "pelmak/engine/archive_headers.h"

namespace pelmak {
namespace {

std::optional<int64_t> CountEntries(int fd, off_t size, ArchiveKind kind) {
  FileWindow file(fd, size);
  switch (kind) {
    case ArchiveKind::Lzh: return CountLzhEntries(file);
    case ArchiveKind::Zip: return CountZipEntries(file);
    case ArchiveKind::Rar: return CountRarEntries(file);
    case ArchiveKind::None: break;
  }
  return std::nullopt;
}

}  // namespace

ArchiveResult RegularArchiveResult(int folder_fd, const char* name, ArchiveKind kind) {
  ArchiveResult r;
  r.kind = kind;
  // Never blocks: a FIFO or a device swapped in is opened without waiting and
  // then left unread.
  rp::UniqueFd fd(::openat(folder_fd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st;
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return r;
  if (auto n = CountEntries(fd.get(), st.st_size, r.kind)) {
    r.counted = true;
    r.count = *n;
  }
  return r;
}

ArchiveResult ArchiveResultOf(int folder_fd, const std::string& name, std::string_view listed_name) {
  const ArchiveKind kind = ArchiveKindOf(listed_name);
  if (kind == ArchiveKind::None) return {};
  // A FIFO or a device is never opened; the link to an archive is followed.
  struct stat st;
  if (::fstatat(folder_fd, name.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) return {kind, false, 0};
  return RegularArchiveResult(folder_fd, name.c_str(), kind);
}

}  // namespace pelmak
