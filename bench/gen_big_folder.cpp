// Fills one folder with COUNT files of the kinds a photo or backup folder holds: mixed case, some
// Japanese names, sizes up to 1 MiB (sparse), modification times spread over years.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: gen_big_folder FOLDER COUNT (FOLDER is made)\n");
    return 2;
  }
  const char* folder = argv[1];
  const long count = std::strtol(argv[2], nullptr, 10);
  if (::mkdir(folder, 0777) != 0) {
    std::perror(folder);
    return 1;
  }
  const int dir = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    std::perror(folder);
    return 1;
  }
  static const char* const kStems[] = {"IMG_", "Photo_", "scan-", "DSC", "写真_", "report_", "Backup ", "データ"};
  static const char* const kExtensions[] = {".JPG", ".jpg", ".Raw", ".txt", ".dat", ".PDF", "", ".tar.gz"};
  std::mt19937_64 random(11);
  char name[128];
  for (long i = 0; i < count; ++i) {
    const uint64_t r = random();
    std::snprintf(name, sizeof name, "%s%07ld%s", kStems[r % 8], i, kExtensions[(r >> 8) % 8]);
    const int fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>((r >> 16) % (1 << 20))) != 0) {
      std::perror(name);
      return 1;
    }
    // Times between 2004 and 2024, so the dates differ in every field.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(1080000000 + (r >> 36) % 640000000), 0}};
    ::futimens(fd, times);
    ::close(fd);
  }
  ::close(dir);
  return 0;
}
