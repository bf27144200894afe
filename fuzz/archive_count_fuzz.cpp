// Fuzz target: the entry count of each kind (LZH, ZIP, RAR) over any bytes.
// A count is the same every time, needs at least the smallest header of its
// kind for every entry, and is the number of headers libarchive's reader of
// that kind lists wherever that reader also reads the archive to its end.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/fuzz_input.h"
#include "pelmak/engine/archive_count.h"

namespace {

// The headers libarchive lists up to its end; none when it stops with an error.
std::optional<int64_t> LibarchiveCount(const uint8_t* data, size_t size, pelmak::ArchiveKind kind) {
  struct archive* a = archive_read_new();
  switch (kind) {
    case pelmak::ArchiveKind::Lzh:
      archive_read_support_format_lha(a);
      archive_read_set_format_option(a, "lha", "hdrcharset", "ISO-8859-1");  // any name converts
      break;
    case pelmak::ArchiveKind::Zip: archive_read_support_format_zip_seekable(a); break;
    default:
      archive_read_support_format_rar(a);
      archive_read_support_format_rar5(a);
      break;
  }
  std::optional<int64_t> count;
  if (archive_read_open_memory(a, data, size) == ARCHIVE_OK) {
    int64_t n = 0;
    struct archive_entry* entry;
    for (int rc; (rc = archive_read_next_header(a, &entry)) != ARCHIVE_FATAL;) {
      if (rc == ARCHIVE_EOF) {
        count = n;
        break;
      }
      if (rc == ARCHIVE_RETRY) break;
      ++n;
      if (archive_read_data_skip(a) == ARCHIVE_FATAL) break;
    }
  }
  archive_read_free(a);
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string path = rp::fuzz::ScratchFile("archive", bytes);
  const int folder = ::open(path.substr(0, path.rfind('/')).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  FUZZ_CHECK(folder >= 0, "the scratch folder opens");

  // The smallest header that an entry of each kind can have.
  const struct {
    const char* listed_name;
    pelmak::ArchiveKind kind;
    size_t smallest_entry;
  } kinds[] = {{"a.lzh", pelmak::ArchiveKind::Lzh, 22},
               {"a.zip", pelmak::ArchiveKind::Zip, 46},
               {"a.rar", pelmak::ArchiveKind::Rar, 7}};
  for (const auto& k : kinds) {
    const pelmak::ArchiveResult r = pelmak::ArchiveResultOf(folder, "archive", k.listed_name);
    const std::string what = std::string(k.listed_name) + " counted " + std::to_string(r.count);
    FUZZ_CHECK(r.kind == k.kind, what);
    FUZZ_CHECK(r == pelmak::ArchiveResultOf(folder, "archive", k.listed_name), what + ": the same every time");
    if (!r.counted) {
      FUZZ_CHECK(r.count == 0, what);
      continue;
    }
    FUZZ_CHECK(r.count >= 0 && static_cast<uint64_t>(r.count) <= size / k.smallest_entry, what + ": too many");
    const std::optional<int64_t> theirs = LibarchiveCount(data, size, k.kind);
    // libarchive's ZIP reader lists entries that share a local header once.
    if (theirs && k.kind == pelmak::ArchiveKind::Zip) {
      FUZZ_CHECK(*theirs <= r.count, what + ", libarchive " + std::to_string(*theirs));
    } else if (theirs) {
      FUZZ_CHECK(*theirs == r.count, what + ", libarchive " + std::to_string(*theirs));
    }
  }
  ::close(folder);
  return 0;
}
