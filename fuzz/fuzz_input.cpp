/*
 * Deals a fuzz input out from front to back and gives the targets real files to work on. The
 * readers all shorten the same view, `rest_`, so the order of calls decides what each byte means,
 * and the views they return point into the caller's data and last no longer than it does. Running
 * out of input is no error: numbers become 0 and views empty. File trouble while writing throws,
 * while a failed check prints its message and aborts.
 */
#include "fuzz/fuzz_input.h"

#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace rp::fuzz {
namespace {

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  return 0;
}

const std::string& ScratchFolder() {
  static const std::string folder = [] {
    // Memory-backed where there is such a folder: every write of the engines
    // ends in fsync, which on a disk would bound the executions per second.
    const char* base = std::getenv("TMPDIR");
    if (!base || !*base) base = ::access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/rp-fuzz-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer with its own NUL.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp " + pattern);
    std::string made = buf.data();
    std::atexit([] { ::nftw(ScratchFolder().c_str(), RemoveEntry, 16, FTW_PHYS | FTW_DEPTH); });
    return made;
  }();
  return folder;
}

}  // namespace

uint8_t FuzzInput::Byte() {
  if (rest_.empty()) return 0;
  const auto b = static_cast<uint8_t>(rest_[0]);
  rest_.remove_prefix(1);
  return b;
}

// Takes one byte for each 8 bits of `max`, high byte first, and folds the result into the range:
// with `max` 11 a byte of 30 gives 30 % 12 = 6. A `max` of 0 uses no byte. For UINT64_MAX, `max +
// 1` would wrap to 0 and divide by it, hence the separate case.
uint64_t FuzzInput::Number(uint64_t max) {
  uint64_t n = 0;
  for (uint64_t range = max; range != 0 && !rest_.empty(); range >>= 8) n = (n << 8) | Byte();
  return max == UINT64_MAX ? n : n % (max + 1);
}

std::string_view FuzzInput::Bytes(size_t count) {
  const std::string_view part = rest_.substr(0, count);
  rest_.remove_prefix(part.size());
  return part;
}

std::string_view FuzzInput::Until(char end) {
  const size_t at = rest_.find(end);
  const std::string_view part = rest_.substr(0, at);
  // Without an end byte `at` is npos, and npos + 1 wraps to 0: nothing would be taken off and the
  // same bytes would be dealt out twice.
  rest_.remove_prefix(at == std::string_view::npos ? rest_.size() : at + 1);
  return part;
}

std::string_view FuzzInput::Rest() { return Bytes(rest_.size()); }

std::string ScratchPath(std::string_view name) { return ScratchFolder() + "/" + std::string(name); }

std::string ScratchFile(std::string_view name, std::string_view contents) {
  const std::string path = ScratchPath(name);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(contents.data(), 1, contents.size(), f) != contents.size() || std::fclose(f) != 0)
    throw std::runtime_error("write " + path);
  return path;
}

// A file that cannot be opened reads as empty, so callers cannot tell it from an empty one.
std::string ReadFile(const std::string& path) {
  std::string out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

void CheckFailed(const char* file, int line, const char* condition, const std::string& detail) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n%s\n", file, line, condition, detail.c_str());
  std::abort();
}

}  // namespace rp::fuzz
