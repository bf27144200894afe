/*
 * Builds one folder tree from the list files given to ImportLists. A list is read whole into
 * memory and handed to ReadListFile, which calls back for blocks and entries: the block callback
 * asks BlockPlacer which node to fill and reserves room in it, and the entry callback appends to
 * that node. The pointers between these steps lead straight into the tree, so its nodes must stay
 * put while a list is read. The first failure drops everything built so far and returns only a
 * message.
 */
#include "catalog/import.h"

#include <sys/stat.h>

#include <ctime>
#include <deque>
#include <map>

#include "common/cp932.h"
#include "common/file_failure.h"
#include "pelmak/engine/list_reader.h"

namespace catalog {
namespace {

std::string FileStem(const std::string& path) {
  const size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  // Only the last extension goes: "a.b.txt" gives "a.b". A name whose only dot comes first, such
  // as ".list", stays whole.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

// The folders read so far, by the path their block headers give.
class BlockPlacer {
 public:
  explicit BlockPlacer(std::deque<TreeNode>& top) : top_(top) {}

  // The node a block with this header fills: a subfolder of a block read
  // before when the header continues that block's header, else a new folder.
  TreeNode* Place(const std::string& header) {
    // The longest prefix is tried first, so a block lands beneath its nearest known ancestor. For
    // "C:\a\b" this looks up "C:\a" and asks it for the subfolder "b"; failing either, it looks up
    // "C:" and asks for "a\b".
    for (size_t cut = header.size(); cut > 0; --cut) {
      const char c = header[cut - 1];
      if (c != '/' && c != '\\') continue;
      const auto known = by_header_.find(header.substr(0, cut - 1));
      if (known == by_header_.end()) continue;
      TreeNode* node = known->second;
      if (TreeNode* sub = Child(*node, header.substr(cut))) return Remember(header, sub);
    }
    top_.push_back({});
    TreeNode& n = top_.back();
    n.name = header;
    n.kind = Kind::Folder;
    return Remember(header, &n);
  }
  TreeNode* Remember(const std::string& header, TreeNode* node) {
    by_header_[header] = node;
    return node;
  }

 private:
  // The subfolder `rest` ("a/b" or "a\b") beneath node.
  static TreeNode* Child(TreeNode& node, const std::string& rest) {
    TreeNode* at = &node;
    size_t start = 0;
    while (start <= rest.size()) {
      size_t end = rest.find_first_of("/\\", start);
      if (end == std::string::npos) end = rest.size();
      const std::string part = rest.substr(start, end - start);
      TreeNode* next = nullptr;
      // The search goes on after a match: of several subfolders with the same name, the last is
      // taken.
      for (TreeNode& c : at->children)
        if (c.kind == Kind::Folder && c.name == part) next = &c;
      if (!next) return nullptr;
      at = next;
      start = end + 1;
    }
    return at;
  }

  std::deque<TreeNode>& top_;  // a deque: placed nodes never move
  std::map<std::string, TreeNode*> by_header_;
};

}  // namespace

int64_t LocalSeconds(const pelmak::DateTime& t) {
  struct tm tm {};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  // A negative value has mktime work out whether summer time was in force on that date.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

ImportResult ImportLists(const std::vector<std::string>& lists) {
  ImportResult r;
  r.root.kind = Kind::Folder;
  r.info.from_list = true;
  if (lists.empty()) return r;
  r.info.name = FileStem(lists[0]);
  // Later blocks find their folders by pointer, so nothing placed may move:
  // a block's entries are reserved from its header's counts.
  std::deque<TreeNode> top;
  for (const std::string& path : lists) {
    r.info.root += (r.info.root.empty() ? "" : "\n") + path;
    std::string bytes;
    if (rp::Failure f = rp::ReadWholeFile(path, bytes))
      return {path + ": " + (f.description.empty() ? "cannot be read" : f.description), {}, {}};
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && (r.info.scanned == kNoTime || st.st_mtime > r.info.scanned))
      r.info.scanned = st.st_mtime;
    // A placer for each list keeps headers apart: a block is not put beneath another list's
    // folder, though all lists share `top`.
    BlockPlacer placer(top);
    TreeNode* block = nullptr;
    pelmak::ListVisitor v;
    size_t blocks = 0;
    v.block = [&](const pelmak::ListedBlock& b) {
      // Decoded before Place looks for separators: in CP932 the second byte of a character can be
      // 0x5C, the code of a backslash.
      const std::string header = rp::DecodeCp932(b.name);
      block = placer.Place(header);
      block->children.reserve(static_cast<size_t>(b.subfolders + b.files));
      ++blocks;
      return true;
    };
    v.entry = [&](const pelmak::ListedEntry& e) {
      TreeNode n;
      n.name = rp::DecodeCp932(e.name);
      n.kind = e.subfolder ? Kind::Folder : Kind::File;
      n.size_text = std::string(e.size_text);
      pelmak::ParseSizeText(e.size_text, &n.size);
      if (e.has_date) {
        if (e.subfolder) {
          n.btime = LocalSeconds(e.date);
        } else {
          n.mtime = LocalSeconds(e.date);
        }
      }
      if (e.has_archive_field && e.archive.counted) n.archive_entries = e.archive.count;
      // At capacity, push_back would move the children and leave the placer's pointers to
      // subfolders dangling, so the entry is refused.
      if (block->children.size() == block->children.capacity()) return false;
      block->children.push_back(std::move(n));
      return true;
    };
    const std::string fault = pelmak::ReadListFile(bytes, v);
    if (!fault.empty()) return {path + ": not a list made by Pelorin: " + fault, {}, {}};
    if (blocks == 0) return {path + ": not a list made by Pelorin: it holds no folder block", {}, {}};
  }
  if (top.size() == 1) {
    r.root.children = std::move(top[0].children);
  } else {
    // The nodes may move by now: each placer, with its pointers, went at the end of its list's
    // turn.
    for (TreeNode& n : top) r.root.children.push_back(std::move(n));
  }
  return r;
}

}  // namespace catalog
