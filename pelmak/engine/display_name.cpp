/*
 * Chooses the text shown for a target folder. DisplayName starts from the registered path or from
 * the last component OwnFolderName finds, and a text that still ends in "/" goes to the label
 * lookup, by default CdromVolumeLabel. That one seeks the folder among the mount points of
 * /proc/self/mountinfo, then the mounted device among the links of /dev/disk/by-label. The two
 * sources escape characters differently, hence the two unescaping helpers.
 */
#include "pelmak/engine/display_name.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/file_failure.h"
#include "common/text.h"

namespace pelmak {
namespace {

// Undoes the octal escapes (\040) of /proc/self/mountinfo.
std::string UnescapeMountField(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // "My\040Disc" becomes "My Disc", as octal 40 is 32, the space; a backslash without three
    // octal digits after it is copied as it stands.
    if (s[i] == '\\' && i + 3 < s.size()) {
      const std::string digits = s.substr(i + 1, 3);
      if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
        out.push_back(static_cast<char>(std::stoi(digits, nullptr, 8)));
        i += 3;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// Undoes udev's \x20 escapes of /dev/disk/by-label names.
std::string UnescapeUdev(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(s[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 3]))) {
      out.push_back(static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16)));
      i += 3;
      continue;
    }
    out.push_back(s[i]);
  }
  return out;
}

std::string RealPath(const std::string& path) {
  // With a null buffer realpath allocates the result, which has to be freed here.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return path;
  std::string out(resolved);
  std::free(resolved);
  return out;
}

}  // namespace

std::optional<std::string> CdromVolumeLabel(const std::string& path) {
  if (rp::HoldsNul(path)) return std::nullopt;
  // Mount points are listed without a closing slash, so "/media/cdrom/" is sought as
  // "/media/cdrom"; "/" itself stays.
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string w; fields >> w;) f.push_back(w);
    // The number of optional fields before the "-" varies, so type and device are counted from it,
    // while the mount point is always the fifth field.
    size_t dash = 0;
    while (dash < f.size() && f[dash] != "-") ++dash;
    if (f.size() < 5 || dash + 2 >= f.size()) continue;
    const std::string& type = f[dash + 1];
    if (type != "iso9660" && type != "udf") continue;
    if (UnescapeMountField(f[4]) != folder) continue;
    const std::string device = RealPath(UnescapeMountField(f[dash + 2]));
    if (DIR* dir = ::opendir("/dev/disk/by-label")) {
      std::string label;
      while (const dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        // The labels are links to device nodes; both sides are resolved so that they meet at the
        // same node.
        if (RealPath("/dev/disk/by-label/" + name) == device) {
          label = UnescapeUdev(name);
          break;
        }
      }
      ::closedir(dir);
      return rp::ToValidUtf8(label);
    }
    return std::string();
  }
  return std::nullopt;
}

std::string OwnFolderName(const std::string& registered) {
  std::string path = registered;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::string last = path.substr(path.find_last_of('/') + 1);
  // "/" and an empty path leave nothing after the last slash and are resolved too: "/" stays "/",
  // an empty path gives the current folder's name.
  if (last == "." || last == ".." || last.empty()) {
    const std::string real = RealPath(path.empty() ? "." : path);
    last = real == "/" ? real : real.substr(real.find_last_of('/') + 1);
  }
  return rp::ToValidUtf8(last);
}

std::string DisplayName(const std::string& registered, bool path_form, const VolumeLabelLookup& label) {
  std::string name;
  if (path_form || (!registered.empty() && registered.back() == '/')) {
    name = registered;
  } else {
    name = OwnFolderName(registered);
  }
  if (!name.empty() && name.back() == '/' && label) {
    if (auto volume = label(name)) return *volume;
  }
  return name;
}

}  // namespace pelmak
