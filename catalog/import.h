// A volume from list files that Pelorin wrote, read through the list reader.
#pragma once

#include <string>
#include <vector>

#include "catalog/volume_tree.h"
#include "pelmak/engine/list_layout.h"

namespace catalog {

struct ImportResult {
  std::string failure;  // "" when every list was read whole; else why, naming the file
  TreeNode root;
  VolumeInfo info;      // name: the first list's file name without its extension
};

// The blocks of every list become folders: a block whose header continues
// another block's header by "/" or "\" and a subfolder's name (a deeper
// block) is that subfolder's contents; the other blocks are folders beneath
// the root, named by their headers, or with one such block its entries are
// the root's. Names are the lists' text; sizes stay their size text, marked
// approximate; dates are read as local time.
ImportResult ImportLists(const std::vector<std::string>& lists);

// A date-time as a list shows it, read as local time: seconds since 1970.
int64_t LocalSeconds(const pelmak::DateTime& t);

}  // namespace catalog
