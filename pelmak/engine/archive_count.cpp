// Entry counting on libarchive is being built; until then every archive is
// reported as not counted.
#include "pelmak/engine/archive_count.h"

namespace pelmak {

ArchiveResult ArchiveResultOf(int, const std::string&, std::string_view listed_name) {
  ArchiveResult r;
  r.kind = ArchiveKindOf(listed_name);
  return r;
}

}  // namespace pelmak
