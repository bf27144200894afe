// The subcommands of pelorin-cli; each gets the arguments after its own name.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace pelmak {
struct ArchiveReaders;
}

namespace cli {

using Args = std::vector<std::string>;

// Exit codes: 0 success, 1 the run failed, 2 usage error.
constexpr int kSuccess = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

int RunList(const Args& args);
// RunList with the archive readers found by `probe` instead of libarchive.
int RunList(const Args& args, const std::function<pelmak::ArchiveReaders()>& probe);
int RunCompare(const Args& args);
int RunExtract(const Args& args);
// catalog SUBCOMMAND ...: exit 0, 1 (nothing found), 2 (an error), 130 (cancelled).
int RunCatalog(const Args& args);

// One paragraph each for --help.
extern const char* const kListHelp;
extern const char* const kCompareHelp;
extern const char* const kExtractHelp;
extern const char* const kCatalogHelp;

}  // namespace cli
