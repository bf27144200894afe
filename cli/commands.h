// The subcommands of pelorin-cli; each gets the arguments after its own name.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/command_line.h"

namespace pelmak {
struct ArchiveReaders;
class WalkDisk;
}

namespace cli {

extern const Command kListCommand;
extern const Command kCompareCommand;
extern const Command kExtractCommand;
extern const Command kCatalogCommand;

int RunList(const Args& args);
// RunList with the archive readers found by `probe` instead of libarchive.
int RunList(const Args& args, const std::function<pelmak::ArchiveReaders()>& probe);
// RunList with the walk's file-system calls made on `disk`.
int RunList(const Args& args, pelmak::WalkDisk& disk);
int RunCompare(const Args& args);
int RunExtract(const Args& args);
// catalog SUBCOMMAND ...: exit 0, 1 (nothing found), 2 (an error), 130 (cancelled).
int RunCatalog(const Args& args);

}  // namespace cli
