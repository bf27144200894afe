// The scan of a volume: every level below its folders walked into a tree, with the file system's facts.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "catalog/volume_tree.h"
#include "pelmak/engine/walk_disk.h"

namespace catalog {

struct ScanOptions {
  bool archive_contents = false;  // store the members of ZIP, RAR, LZH, 7z and tar archives
  unsigned threads = 0;           // 0: every processor
  const std::atomic<bool>* cancel = nullptr;
  std::atomic<uint64_t>* entries_seen = nullptr;  // counted while walking, for progress
  pelmak::WalkDisk* disk = nullptr;  // the file-system calls; none: the system's
  // Given: run on the calling thread once the walk has begun, beside it, with
  // the volume's facts and its tree as the walk fills it; `units` tells what
  // of the tree is whole. The walk ends before ScanFolders returns.
  std::function<void(const VolumeInfo& info, const TreeNode& root, TreeProgress& units)> store;
};

struct ScanResult {
  std::string failure;  // "" when the walk succeeded; else why, naming the path
  bool cancelled = false;
  TreeNode root;        // with one folder its entries; with several one folder each
  VolumeInfo info;      // root, scan time and the file system's facts; name: the label or the folder's name
};

// Walks every level below each folder with the list's rules: hidden names
// (beginning with ".") left out, the folder itself followed when it is a
// link but nothing beneath it, a link stored as a file with its own size and
// date, only regular files opened, names kept as their bytes, /proc, /sys
// and /dev beneath a folder given kept as entries but not entered. A folder
// that cannot be read fails the scan, naming it: a catalogue that silently
// lacks a folder would tell a backup is missing nothing.
ScanResult ScanFolders(const std::vector<std::string>& folders, const ScanOptions& options);

}  // namespace catalog
