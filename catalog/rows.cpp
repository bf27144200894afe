#include "catalog/rows.h"

namespace catalog {

const char* const kRowColumns =
    "id, coalesce(parent, 0), name, coalesce(text, name), coalesce(folded, text, name), kind, size, "
    "coalesce(size_text, ''), mtime, btime, coalesce(archive_entries, -1), coalesce(last, id)";

void ReadRow(const Statement& s, Row& r) {
  r.id = s.Int(0);
  r.parent = s.Int(1);
  r.name = s.Bytes(2);
  r.text = s.Bytes(3);
  r.folded = s.Bytes(4);
  r.kind = static_cast<Kind>(s.Int(5));
  r.size = s.Int(6);
  r.size_text = s.Bytes(7);
  r.mtime = s.IsNull(8) ? kNoTime : s.Int(8);
  r.btime = s.IsNull(9) ? kNoTime : s.Int(9);
  r.archive_entries = s.Int(10);
  r.last = s.Int(11);
}

RowReader::RowReader(Database& db)
    : by_id_(db, (std::string("SELECT ") + kRowColumns + " FROM entries WHERE id = ?").c_str()),
      folder_by_id_(db, "SELECT coalesce(parent, 0), coalesce(text, name), coalesce(folded, text, name) "
                        "FROM entries WHERE id = ?") {}

bool RowReader::Read(int64_t id, Row& row) {
  by_id_.Reset();
  by_id_.Bind(1, id);
  if (!by_id_.Step()) return false;
  ReadRow(by_id_, row);
  return true;
}

const RowReader::Folder& RowReader::Lookup(int64_t id) {
  auto it = folders_.find(id);
  if (it != folders_.end()) return it->second;
  // Up to a folder already known, then the paths built back down.
  std::vector<std::pair<int64_t, Folder>> chain;
  int64_t at = id;
  while (at != 0 && !folders_.count(at)) {
    folder_by_id_.Reset();
    folder_by_id_.Bind(1, at);
    if (!folder_by_id_.Step()) break;
    Folder f;
    f.parent = folder_by_id_.Int(0);
    f.path = "/" + std::string(folder_by_id_.Bytes(1));
    f.folded = std::string(folder_by_id_.Bytes(2));
    const int64_t up = f.parent;
    chain.push_back({at, std::move(f)});
    at = up;
  }
  std::string base = at != 0 && folders_.count(at) ? folders_[at].path : "";
  for (auto c = chain.rbegin(); c != chain.rend(); ++c) {
    c->second.path = base + c->second.path;
    base = c->second.path;
    folders_.emplace(c->first, std::move(c->second));
  }
  return folders_[id];
}

const std::string& RowReader::FolderPath(int64_t id) {
  static const std::string root;
  if (id == 0) return root;
  return Lookup(id).path;
}

std::string RowReader::PathOf(const Row& row) { return FolderPath(row.parent) + "/" + std::string(row.text); }

void ForEachRow(Database& db, const VolumeInfo& v, bool paths,
                const std::function<bool(const Row&, std::string_view path)>& f) {
  Statement s(db, (std::string("SELECT ") + kRowColumns + " FROM entries WHERE id BETWEEN ? AND ?").c_str());
  s.Bind(1, v.first_entry).Bind(2, v.last_entry);
  std::unordered_map<int64_t, std::string> folders;  // preorder: a parent is always seen first
  Row r;
  std::string path;
  while (s.Step()) {
    ReadRow(s, r);
    if (paths) {
      const auto parent = folders.find(r.parent);
      path = parent == folders.end() ? std::string() : parent->second;
      path.push_back('/');
      path.append(r.text);
      if (r.last > r.id) folders.emplace(r.id, path);
    }
    if (!f(r, std::string_view(path))) break;
  }
}

}  // namespace catalog
