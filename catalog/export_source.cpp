// Feeding the export writers from a catalogue or from list files.
#include "catalog/export_source.h"

#include <memory>

#include "catalog/export_text.h"
#include "common/text.h"

namespace catalog {
namespace {

std::string Describe(const rp::Failure& f) {
  std::string text = f.path.empty() ? std::string() : f.path + ": ";
  return text + (f.description.empty() ? "cannot be written" : f.description);
}

// Dates of a list are the local readings of the machine that wrote it, whose
// zone is not known: the catalogue stored them as this machine's local time,
// and they go out again as the readings they were.
class Dates {
 public:
  explicit Dates(bool from_list) : from_list_(from_list), offsets_(std::make_unique<LocalOffsets>()) {}
  ExportTime Of(int64_t t) const {
    if (t == kNoTime) return {};
    return from_list_ ? ExportTime::Local(t + offsets_->At(t)) : ExportTime::Instant(t);
  }

 private:
  bool from_list_;
  std::unique_ptr<LocalOffsets> offsets_;
};

class Feeder {
 public:
  Feeder(ExportWriter& writer, const ExportProgress& progress) : writer_(writer), progress_(progress) {}

  // False when the export is to stop.
  bool Add(const ExportRecord& r) {
    if (rp::Failure f = writer_.Add(r)) {
      outcome_.failure = Describe(f);
      return false;
    }
    if (progress_.entries) progress_.entries->fetch_add(1, std::memory_order_relaxed);
    if ((++count_ & 1023) == 0 && progress_.cancel && progress_.cancel->load()) {
      outcome_.cancelled = true;
      return false;
    }
    return true;
  }

  ExportOutcome Finish() {
    if (outcome_ && !(progress_.cancel && progress_.cancel->load())) {
      if (rp::Failure f = writer_.Finish()) outcome_.failure = Describe(f);
    } else if (outcome_) {
      outcome_.cancelled = true;
    }
    return outcome_;
  }

  bool stopped() const { return !outcome_; }

 private:
  ExportWriter& writer_;
  const ExportProgress& progress_;
  ExportOutcome outcome_;
  uint64_t count_ = 0;
};

}  // namespace

ExportOutcome ExportVolumes(CatalogReader& reader, const std::vector<VolumeInfo>& volumes, ExportWriter& writer,
                            const ExportProgress& progress) {
  Feeder feeder(writer, progress);
  for (const VolumeInfo& volume : volumes) {
    const Dates dates(volume.from_list);
    // Paths and texts of the catalogue are UTF-8 already; a name given with
    // --name may be any bytes.
    const std::string volume_name = rp::ToValidUtf8(volume.name);
    writer.BeginVolume(volume_name);
    reader.ForEachEntry(volume, [&](const EntryView& e) {
      ExportRecord r;
      r.volume = volume_name;
      r.path = e.path;
      r.name = e.text;
      if (!rp::IsValidUtf8(e.name)) r.name_bytes = e.name;
      r.kind = e.kind;
      r.size = e.size;
      r.size_exact = e.size_exact;
      r.size_text = e.size_text;
      r.modified = dates.Of(e.mtime);
      r.created = dates.Of(e.btime);
      r.archive_entries = e.archive_entries;
      r.id = e.id;
      r.parent = e.parent;
      return feeder.Add(r);
    });
    if (feeder.stopped()) break;
  }
  return feeder.Finish();
}

ExportOutcome ExportLists(const ImportResult& lists, ExportWriter& writer, const ExportProgress& progress) {
  Feeder feeder(writer, progress);
  const Dates dates(true);
  // Preorder without recursion: deep trees are as welcome as wide ones.
  struct Frame {
    const TreeNode* node;
    size_t next = 0;
    int64_t id = 0;
    size_t path_size = 0;
  };
  std::vector<Frame> stack = {{&lists.root}};
  const std::string volume_name = rp::ToValidUtf8(lists.info.name);
  writer.BeginVolume(volume_name);
  std::string path;
  std::string name;
  int64_t next_id = 1;
  while (!stack.empty() && !feeder.stopped()) {
    Frame& top = stack.back();
    if (top.next == top.node->children.size()) {
      stack.pop_back();
      continue;
    }
    const TreeNode& n = top.node->children[top.next++];
    path.resize(top.path_size);
    path += '/';
    name = rp::ToValidUtf8(n.name);
    path += name;
    ExportRecord r;
    r.volume = volume_name;
    r.path = path;
    r.name = name;
    if (!rp::IsValidUtf8(n.name)) r.name_bytes = n.name;
    r.kind = n.kind;
    r.size = n.size;
    r.size_exact = n.size_text.empty();
    const std::string size_text = rp::ToValidUtf8(n.size_text);
    r.size_text = size_text;
    r.modified = dates.Of(n.mtime);
    r.created = dates.Of(n.btime);
    r.archive_entries = n.archive_entries;
    r.id = next_id++;
    r.parent = top.id;
    if (!feeder.Add(r)) break;
    if (!n.children.empty()) stack.push_back({&n, 0, r.id, path.size()});
  }
  return feeder.Finish();
}

}  // namespace catalog
