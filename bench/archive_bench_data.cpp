// Writes the archive benchmark's folder: 2,000 LZH, ZIP and RAR files, six of them with 10,000 entries;
// or, with --zip FILE COUNT, one ZIP of COUNT entries.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "pelmak/engine/testing/archive_fixtures.h"

namespace {

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return out.good();
}

std::string Archive(int i, const std::vector<pelmak::testing::FixtureEntry>& entries) {
  using namespace pelmak::testing;
  switch (i % 3) {
    case 0: return LzhArchive(entries, (i / 3) % 3);
    case 1: return ZipArchive(entries);
    default: return (i / 3) % 2 ? Rar5Archive(entries) : Rar4Archive(entries);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--zip") {
    const std::string path = argv[2];
    if (WriteFile(path, pelmak::testing::ZipArchive(pelmak::testing::NumberedEntries(std::atoi(argv[3]))))) return 0;
    std::fprintf(stderr, "archive_bench_data: cannot write %s\n", path.c_str());
    return 1;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: archive_bench_data FOLDER (an existing folder) | --zip FILE COUNT\n");
    return 2;
  }
  const std::string folder = argv[1];
  static const char* const kExtensions[] = {".lzh", ".zip", ".rar"};
  for (int i = 0; i < 2000; ++i) {
    // Two of each kind, spread over the folder, are large; the rest hold 10 to 199 entries.
    const int count = i % 334 == 0 ? 10000 : 10 + (i * 37) % 190;
    char name[32];
    std::snprintf(name, sizeof name, "a%04d%s", i, kExtensions[i % 3]);
    if (!WriteFile(folder + "/" + name, Archive(i, pelmak::testing::NumberedEntries(count)))) {
      std::fprintf(stderr, "archive_bench_data: cannot write %s/%s\n", folder.c_str(), name);
      return 1;
    }
  }
  return 0;
}
