/*
 * Creates a uniquely named folder, fills it by relative path and removes it with its contents on
 * destruction. Files, folders, links and FIFOs get their parents from MakeParents, so a nested
 * name needs no earlier call. A failed setup step throws through Check, so that a test does not
 * run on a half-built tree, while removal ignores errors.
 */
#include "common/testing/temp_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace rp::testing {
namespace {

void Check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

// Gives the owner full access to folders and keeps the other mode bits: 0555 becomes 0755.
// Returning 0 lets the walk go on even when chmod fails.
int MakeWritable(const char* path, const struct stat* st, int type, struct FTW*) {
  if (type == FTW_D || type == FTW_DNR || type == FTW_DP) ::chmod(path, (st->st_mode & 07777) | 0700);
  return 0;
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  return 0;
}

}  // namespace

TempTree::TempTree() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/rp-test-XXXXXX";
  // mkdtemp writes the final name into its argument, so it needs a writable buffer ending in NUL.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  Check(::mkdtemp(buf.data()) != nullptr, "mkdtemp " + pattern);
  root_ = buf.data();
}

// A pass can open an unreadable folder but not enter it, so the second pass reaches a locked
// folder inside a locked one. FTW_PHYS keeps the walks from following links out of the tree, and
// FTW_DEPTH hands over a folder after its contents, as it must be empty to be removed.
TempTree::~TempTree() {
  // Folders made unreadable by a test must be opened again before removal.
  ::nftw(root_.c_str(), MakeWritable, 16, FTW_PHYS);
  ::nftw(root_.c_str(), MakeWritable, 16, FTW_PHYS);
  ::nftw(root_.c_str(), RemoveEntry, 16, FTW_PHYS | FTW_DEPTH);
}

std::string TempTree::Path(std::string_view relative) const {
  if (relative.empty()) return root_;
  return root_ + "/" + std::string(relative);
}

void TempTree::MakeParents(const std::string& full) {
  // With the root "/tmp/r", "/tmp/r/a/b/c.txt" makes "/tmp/r/a" and "/tmp/r/a/b"; no slash follows
  // the last part, so it is not made.
  for (size_t slash = root_.size() + 1; (slash = full.find('/', slash)) != std::string::npos; ++slash) {
    std::string part = full.substr(0, slash);
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) Check(false, "mkdir " + part);
  }
}

std::string TempTree::File(std::string_view relative, std::string_view contents) {
  std::string full = Path(relative);
  MakeParents(full);
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  Check(out.good(), "write " + full);
  return full;
}

std::string TempTree::Folder(std::string_view relative) {
  std::string full = Path(relative);
  // The added slash makes the last part count as a parent too, so it is created.
  MakeParents(full + "/");
  return full;
}

std::string TempTree::Symlink(std::string_view relative, std::string_view target) {
  std::string full = Path(relative);
  MakeParents(full);
  Check(::symlink(std::string(target).c_str(), full.c_str()) == 0, "symlink " + full);
  return full;
}

std::string TempTree::Fifo(std::string_view relative) {
  std::string full = Path(relative);
  MakeParents(full);
  Check(::mkfifo(full.c_str(), 0666) == 0, "mkfifo " + full);
  return full;
}

void TempTree::Chmod(std::string_view relative, mode_t mode) {
  std::string full = Path(relative);
  Check(::chmod(full.c_str(), mode) == 0, "chmod " + full);
}

void TempTree::SetTime(std::string_view relative, long long seconds) {
  std::string full = Path(relative);
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  // For a link, this sets the time of the link itself, not of its target.
  Check(::utimensat(AT_FDCWD, full.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0, "utimensat " + full);
}

std::string TempTree::Read(std::string_view relative) const {
  std::ifstream in(Path(relative), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TempTree::Exists(std::string_view relative) const {
  struct stat st;
  // lstat does not follow links, so a dangling one still exists.
  return ::lstat(Path(relative).c_str(), &st) == 0;
}

std::set<std::string> TempTree::Names(std::string_view relative) const {
  std::set<std::string> names;
  DIR* d = ::opendir(relative.empty() ? root_.c_str() : Path(relative).c_str());
  Check(d != nullptr, "opendir " + std::string(relative));
  while (dirent* e = ::readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
  ::closedir(d);
  return names;
}

}  // namespace rp::testing
