/*
 * Decides where settings and output go. The executable's folder comes from /proc/self/exe; it is
 * taken for both if it is writable and unmarked, otherwise the XDG and home folders are worked out
 * and the settings folder is made. The public getters share one result, kept in a function's
 * static from the first call on.
 */
#include "common/program_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace rp {
namespace {

bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool UserMayWriteFolder(const std::string& folder) {
  struct stat st;
  // Creating a file in a folder needs search permission as well as write permission, so both are
  // asked for.
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::string HomeFolder(const char* home) {
  if (home != nullptr && home[0] == '/') return home;
  // Asked when HOME is unset, empty or relative; "/" is the last resort, so the result is an
  // absolute path.
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/')
    return pw->pw_dir;
  return "/";
}

// mkdir -p; each folder it makes is private to the user, as XDG asks.
void MakeFolders(const std::string& folder) {
  // A folder is made at each slash after the root's, so the path must end in "/" or its last part
  // is left out: "/home/u/.config/" tries "/home", "/home/u" and "/home/u/.config". Parts already
  // there give EEXIST and are passed over.
  for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return;
  }
}

const ProgramFolders& Folders() {
  // The environment is read at the first call; later changes to it have no effect.
  static const ProgramFolders folders =
      ChooseProgramFolders(ExecutableFolder(), std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  return folders;
}

}  // namespace

std::string WithTrailingSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

ProgramFolders ChooseProgramFolders(const std::string& executable_folder, const char* xdg_config_home,
                                    const char* home) {
  const std::string own = WithTrailingSlash(executable_folder);
  // A packaged install is the system's, even where root may write it.
  if (!IsFile(own + kSystemInstallMarker) && UserMayWriteFolder(own)) return {own, own};
  const std::string user_home = WithTrailingSlash(HomeFolder(home));
  // XDG: a relative or empty XDG_CONFIG_HOME is to be ignored.
  const std::string config = xdg_config_home != nullptr && xdg_config_home[0] == '/'
                                 ? WithTrailingSlash(xdg_config_home)
                                 : user_home + ".config/";
  const std::string suite = config + kSuiteFolderName + "/";
  MakeFolders(suite);
  return {suite, user_home};
}

const std::string& ExecutableFolder() {
  static const std::string folder = [] {
    std::vector<char> buf(PATH_MAX);
    for (;;) {
      ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
      if (n < 0) return std::string("./");
      // readlink() cuts a long path without saying so. A completely filled buffer may therefore
      // hold only part of it, and is doubled and read again.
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

const std::string& GetProgramFolder() { return Folders().program; }

const std::string& DefaultOutputFolder() { return Folders().output; }

}  // namespace rp
