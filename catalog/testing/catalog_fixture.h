// Catalogues for tests: a scan stored in one call, and a whole catalogue as readable text.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "pelmak/engine/walk_disk.h"

namespace catalog::testing {

// Scans the folders and stores them as volume `name`; "" or the failure.
std::string StoreScan(const std::string& catalog, const std::vector<std::string>& folders, const std::string& name,
                      const std::atomic<bool>* cancel = nullptr, bool archive_contents = false,
                      pelmak::WalkDisk* disk = nullptr);

// Every volume by name, then each entry in folder order, one a line:
// "  PATH KIND [SIZE] [@MTIME | born BTIME] [archive N] [bytes:NAME]", sizes of
// folders only where a list gave one, times only with `times`.
std::string Dump(const std::string& catalog, bool times = false);

}  // namespace catalog::testing
