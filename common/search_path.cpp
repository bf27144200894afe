/*
 * Builds an ordered list of candidate folders and reports the first that holds a regular file of
 * the given name, so the order of the list is the order of precedence. The environment and the
 * current folder are read anew on each call.
 */
#include "common/search_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "common/file_failure.h"
#include "common/program_folder.h"

namespace rp {
namespace {

std::string CurrentFolder() {
  std::vector<char> buf(4096);
  // ERANGE means the buffer is too small, so it doubles; after another error the current folder is
  // simply left out of the search.
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool FindOnSearchPath(const std::string& file_name, std::string& folder) {
  folder.clear();
  if (file_name.empty() || file_name.find('/') != std::string::npos || HoldsNul(file_name)) return false;
  std::vector<std::string> folders{ExecutableFolder()};
  if (std::string cwd = CurrentFolder(); !cwd.empty()) folders.push_back(WithTrailingSlash(cwd));
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest(path);
    while (!rest.empty()) {
      size_t colon = rest.find(':');
      std::string_view part = rest.substr(0, colon);
      // In "/a::/b" the empty middle part is skipped, not read as the current folder.
      if (!part.empty()) folders.push_back(WithTrailingSlash(std::string(part)));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const std::string& candidate : folders) {
    if (IsRegularFile(candidate + file_name)) {
      folder = candidate;
      return true;
    }
  }
  return false;
}

}  // namespace rp
