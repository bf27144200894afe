// Makes the catalogue benchmark's tree: FILES files in folders of a hundred
// under folders of a hundred, names in four families (ASCII, Japanese, mixed),
// sizes spread by ftruncate so that no data is written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: gen_catalog_tree ROOT FILES\n");
    return 2;
  }
  const std::string root = argv[1];
  const long files = std::atol(argv[2]);
  ::mkdir(root.c_str(), 0755);
  static const char* const kFamilies[] = {"IMG_%07ld.JPG", "写真_%07ld.jpg", "report-%07ld.docx",
                                          "テスト資料%07ld.pdf"};
  std::string folder;
  for (long i = 0; i < files; ++i) {
    if (i % 10000 == 0) {
      folder = root + "/年度" + std::to_string(i / 10000);
      ::mkdir(folder.c_str(), 0755);
    }
    char sub[64];
    std::snprintf(sub, sizeof sub, "/Folder %03ld", i / 100 % 100);
    const std::string dir = folder + sub;
    if (i % 100 == 0) ::mkdir(dir.c_str(), 0755);
    char name[96];
    std::snprintf(name, sizeof name, kFamilies[i % 4], i);
    const int fd = ::open((dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
      std::perror(name);
      return 1;
    }
    if (::ftruncate(fd, (i * 7919) % (1 << 20)) != 0) std::perror(name);
    ::close(fd);
  }
  return 0;
}
