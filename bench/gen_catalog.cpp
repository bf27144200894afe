// Stores a made-up volume of COUNT entries in a catalogue, shaped like a disk of photos and backups: twenty
// folders at the top, four in each below, about a hundred entries a folder, mixed case, some Japanese names,
// sizes up to 1 MiB, modification times spread over twenty years.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/volume_tree.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: gen_catalog CATALOG COUNT\n");
    return 2;
  }
  const long count = std::strtol(argv[2], nullptr, 10);
  static const char* const kStems[] = {"IMG_", "Photo_", "scan-", "DSC", "写真_", "report_", "Backup ", "データ"};
  static const char* const kExtensions[] = {".JPG", ".jpg", ".Raw", ".txt", ".dat", ".PDF", "", ".tar.gz"};
  std::mt19937_64 random(11);
  catalog::TreeNode root;
  root.kind = catalog::Kind::Folder;
  std::deque<catalog::TreeNode*> folders = {&root};
  long made = 0;
  char name[128];
  while (!folders.empty() && made < count) {
    catalog::TreeNode& folder = *folders.front();
    folders.pop_front();
    const bool top = &folder == &root;
    const int subfolders = top ? 20 : 4;
    folder.children.reserve(subfolders + 96);
    for (int s = 0; s < subfolders && made < count; ++s, ++made) {
      std::snprintf(name, sizeof name, "%s %03d", top ? "Archive" : "フォルダ", s);
      catalog::TreeNode sub;
      sub.name = name;
      sub.kind = catalog::Kind::Folder;
      sub.mtime = 1080000000 + made;
      folder.children.push_back(std::move(sub));
    }
    for (int i = 0; i < 96 && made < count; ++i, ++made) {
      const uint64_t r = random();
      std::snprintf(name, sizeof name, "%s%07ld%s", kStems[r % 8], made, kExtensions[(r >> 8) % 8]);
      catalog::TreeNode file;
      file.name = name;
      file.size = static_cast<int64_t>((r >> 16) % (1 << 20));
      file.mtime = static_cast<int64_t>(1080000000 + (r >> 36) % 640000000);
      file.btime = file.mtime;
      folder.children.push_back(std::move(file));
    }
    for (catalog::TreeNode& c : folder.children) {
      if (c.kind == catalog::Kind::Folder) folders.push_back(&c);
    }
  }
  // Each level in list order, as a scan stores it.
  std::vector<catalog::TreeNode*> levels = {&root};
  while (!levels.empty()) {
    catalog::TreeNode* node = levels.back();
    levels.pop_back();
    catalog::SortLevel(node->children);
    for (catalog::TreeNode& c : node->children) {
      if (!c.children.empty()) levels.push_back(&c);
    }
  }
  catalog::VolumeInfo info;
  info.name = "Disk 1";
  info.root = "/mnt/disk1";
  try {
    catalog::Catalog c(argv[1], true);
    catalog::VolumeWriter w(c, info);
    catalog::StoreTree(w, root, nullptr);
    w.Commit();
    std::fprintf(stderr, "gen_catalog: %lld entries in %s\n", static_cast<long long>(w.Count()), argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gen_catalog: %s\n", e.what());
    return 1;
  }
  return 0;
}
