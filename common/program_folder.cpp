#include "common/program_folder.h"

#include <unistd.h>

#include <climits>
#include <vector>

namespace rp {

std::string WithTrailingSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

const std::string& GetProgramFolder() {
  static const std::string folder = [] {
    std::vector<char> buf(PATH_MAX);
    for (;;) {
      ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
      if (n < 0) return std::string("./");
      if (static_cast<size_t>(n) < buf.size()) {
        std::string exe(buf.data(), static_cast<size_t>(n));
        size_t slash = exe.find_last_of('/');
        return WithTrailingSlash(slash == std::string::npos ? "." : exe.substr(0, slash));
      }
      buf.resize(buf.size() * 2);
    }
  }();
  return folder;
}

}  // namespace rp
