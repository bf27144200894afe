// Entry counts of LZH and RAR files on libarchive, one reader per kind; of ZIP files from their central directory.
#include "pelmak/engine/archive_count.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>

#include "common/unique_fd.h"
#include "pelmak/engine/archive_ends.h"
#include "pelmak/engine/unread_dates.h"

namespace pelmak {
namespace {

// Small reads: entry data is skipped by seeking, and a read after each seek
// fetches a block, so a large block costs more than it saves.
constexpr size_t kBlockSize = 16 * 1024;

// Consecutive "try again" answers after which a reader is given up on.
constexpr int kMaxRetries = 64;

// libarchive converts entry names into the charset of the calling thread's
// locale. A UTF-8 locale for this thread alone lets code page 932 names
// convert under LC_ALL=C too, without touching the process's locale.
locale_t Utf8Locale() {
  static const locale_t locale = [] {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
      if (locale_t l = newlocale(LC_CTYPE_MASK, name, nullptr)) return l;
    }
    return static_cast<locale_t>(nullptr);
  }();
  return locale;
}

class ThreadUtf8Locale {
 public:
  ThreadUtf8Locale() : old_(Utf8Locale() ? uselocale(Utf8Locale()) : nullptr) {}
  ~ThreadUtf8Locale() {
    if (old_) uselocale(old_);
  }
  ThreadUtf8Locale(const ThreadUtf8Locale&) = delete;
  ThreadUtf8Locale& operator=(const ThreadUtf8Locale&) = delete;

 private:
  locale_t old_;
};

struct Source {
  int fd;
  off_t size;
  char buffer[kBlockSize];
};

la_ssize_t ReadBlock(struct archive* a, void* data, const void** block) {
  auto* s = static_cast<Source*>(data);
  *block = s->buffer;
  for (;;) {
    ssize_t n = ::read(s->fd, s->buffer, sizeof s->buffer);
    if (n >= 0) return n;
    if (errno != EINTR) {
      archive_set_error(a, errno, "read failed");
      return -1;
    }
  }
}

// Skipping seeks, so entry data is never read; never past the end, so that
// libarchive sees a truncated archive as truncated.
la_int64_t SkipBytes(struct archive*, void* data, la_int64_t request) {
  auto* s = static_cast<Source*>(data);
  off_t at = ::lseek(s->fd, 0, SEEK_CUR);
  if (at < 0 || request <= 0) return 0;
  off_t to = std::min<off_t>(s->size, at + request);
  if (to <= at || ::lseek(s->fd, to, SEEK_SET) < 0) return 0;
  return to - at;
}

la_int64_t SeekTo(struct archive*, void* data, la_int64_t offset, int whence) {
  auto* s = static_cast<Source*>(data);
  off_t at = ::lseek(s->fd, offset, whence);
  return at < 0 ? ARCHIVE_FATAL : at;
}

enum class Reader { Lzh, LzhAnyNames, Rar };

// The reader of one kind alone: a file of another kind is not accepted.
void EnableReader(struct archive* a, Reader reader) {
  switch (reader) {
    case Reader::Lzh:
      archive_read_support_format_lha(a);
      // Names of LZH archives are code page 932 nearly always; without being
      // told so the reader stops at the first such name.
      archive_read_set_format_option(a, "lha", "hdrcharset", "CP932");
      break;
    case Reader::LzhAnyNames:
      // Every byte converts from Latin-1, so a name that is not valid code
      // page 932 cannot stop the count.
      archive_read_support_format_lha(a);
      archive_read_set_format_option(a, "lha", "hdrcharset", "ISO-8859-1");
      break;
    case Reader::Rar:
      archive_read_support_format_rar(a);
      archive_read_support_format_rar5(a);
      break;
  }
}

// What the reader lists up to the end of the archive: its headers, and how
// far into the file it had read when it saw the end.
struct Listing {
  int64_t headers = 0;
  int64_t end = 0;
};

// None when the reader stops with a fatal error before reaching the end.
// Warnings (a name that cannot be converted, an encrypted entry whose header
// is readable) do not stop the count.
std::optional<Listing> ListHeaders(Source& source, Reader reader) {
  if (::lseek(source.fd, 0, SEEK_SET) != 0) return std::nullopt;
  struct archive* a = archive_read_new();
  if (!a) return std::nullopt;
  EnableReader(a, reader);
  archive_read_set_callback_data(a, &source);
  archive_read_set_read_callback(a, ReadBlock);
  archive_read_set_skip_callback(a, SkipBytes);
  archive_read_set_seek_callback(a, SeekTo);
  std::optional<Listing> listing;
  if (archive_read_open1(a) == ARCHIVE_OK) {
    int64_t n = 0;
    int retries = 0;
    struct archive_entry* entry;
    for (;;) {
      int rc = archive_read_next_header(a, &entry);
      if (rc == ARCHIVE_EOF) {
        listing = Listing{n, archive_filter_bytes(a, 0)};
        break;
      }
      if (rc == ARCHIVE_FATAL) break;
      if (rc == ARCHIVE_RETRY) {
        if (++retries > kMaxRetries) break;
        continue;
      }
      retries = 0;
      ++n;
      if (archive_read_data_skip(a) == ARCHIVE_FATAL) break;
    }
  }
  archive_read_free(a);
  return listing;
}

// The reader of each kind stops at the end of the file as at the end of the
// archive; a count is only taken when the archive's own structure says that
// the listing reached its end.
std::optional<int64_t> CountEntries(int fd, off_t size, ArchiveKind kind) {
  ThreadUtf8Locale utf8;
  UnreadDates dates;  // a count reads no entry's date
  auto source = std::make_unique<Source>();
  source->fd = fd;
  source->size = size;
  FileWindow file(fd, size);
  switch (kind) {
    case ArchiveKind::Lzh: {
      auto listing = ListHeaders(*source, Reader::Lzh);
      if (!listing) listing = ListHeaders(*source, Reader::LzhAnyNames);
      // An LZH archive ends with a 0 byte where the next header would begin;
      // a file that ends there instead was cut between two entries.
      const unsigned char* mark = listing ? file.At(listing->end, 1) : nullptr;
      if (mark && *mark == 0) return listing->headers;
      return std::nullopt;
    }
    case ArchiveKind::Zip: {
      // Counted from the central directory itself, record by record: the
      // seekable reader would hold every entry of it in memory at once.
      const std::optional<ZipEnd> end = FindZipEnd(file);
      if (!end) return std::nullopt;
      if (end->entries == 0 && end->directory_size == 0) return 0;
      const std::optional<uint64_t> records = ZipDirectoryRecords(file, *end);
      // Writers without ZIP64 keep only the low 16 bits of a larger count.
      if (!records || (end->zip64 ? *records != end->entries : (*records & 0xFFFF) != end->entries))
        return std::nullopt;
      return static_cast<int64_t>(*records);
    }
    case ArchiveKind::Rar: {
      const auto listing = ListHeaders(*source, Reader::Rar);
      if (listing && RarIsWhole(file)) return listing->headers;
      return std::nullopt;
    }
    case ArchiveKind::None:
      break;
  }
  return std::nullopt;
}

}  // namespace

ArchiveResult ArchiveResultOf(int folder_fd, const std::string& name, std::string_view listed_name) {
  ArchiveResult r;
  r.kind = ArchiveKindOf(listed_name);
  if (r.kind == ArchiveKind::None) return r;
  // A FIFO or a device is never opened; the link to an archive is followed.
  // The second look, on the open file, catches one swapped in meanwhile.
  struct stat st;
  if (::fstatat(folder_fd, name.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) return r;
  rp::UniqueFd fd(::openat(folder_fd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return r;
  if (auto n = CountEntries(fd.get(), st.st_size, r.kind)) {
    r.counted = true;
    r.count = *n;
  }
  return r;
}

}  // namespace pelmak
