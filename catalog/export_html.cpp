// The one-file HTML page: entries held until the end, then laid out folder by folder for the page's script.
#include "catalog/export_html.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "catalog/export_page.inc"
#include "catalog/export_text.h"
#include "common/text.h"

namespace catalog {
namespace {

constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kFlushSize = size_t{1} << 20;

// Kinds as the page's flags have them; an archive (or a folder inside one)
// that holds members is a node of the tree as a folder is.
enum PageKind : uint8_t { kFile = 0, kFolder = 1, kMember = 2, kArchive = 3, kMemberNode = 4 };
enum SizeState : uint8_t { kNoSize = 0, kExactSize = 1, kSizeText = 2 };

struct Item {
  int64_t id = 0;
  int64_t parent = 0;
  size_t name = 0;  // offset into names_
  size_t size_text = 0;
  uint64_t size = 0;
  int64_t time = 0;  // local reading, seconds
  int64_t archive = -1;
  uint32_t volume = 0;
  uint32_t name_size = 0;
  uint32_t size_text_size = 0;
  Kind kind = Kind::File;
  uint8_t size_state = kNoSize;
  bool has_time = false;
};

// UTF-16 code units of valid UTF-8: what the script's string offsets count.
uint64_t Utf16Length(std::string_view utf8) {
  uint64_t n = 0;
  for (char ch : utf8) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if ((c & 0xC0) != 0x80) ++n;   // a lead byte or ASCII
    if (c >= 0xF0) ++n;            // a four-byte sequence is a surrogate pair
  }
  return n;
}

void AppendHtmlText(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

class HtmlWriter final : public ExportWriter {
 public:
  HtmlWriter(const ExportOptions& options, ExportSink sink) : title_(options.title), sink_(std::move(sink)) {}

  void BeginVolume(std::string_view name) override { VolumeIndex(name); }

  rp::Failure Add(const ExportRecord& r) override {
    if (failure_ || finished_) return failure_;
    Item item;
    item.id = r.id;
    item.parent = r.parent;
    item.volume = VolumeIndex(r.volume);
    item.kind = r.kind;
    item.name = names_.size();
    AppendValid(names_, r.name);
    item.name_size = static_cast<uint32_t>(names_.size() - item.name);
    item.size = static_cast<uint64_t>(r.size < 0 ? 0 : r.size);
    if (r.size_exact) {
      item.size_state = kExactSize;
    } else {
      item.size_state = kSizeText;
      item.size_text = size_texts_.size();
      AppendValid(size_texts_, r.size_text);
      item.size_text_size = static_cast<uint32_t>(size_texts_.size() - item.size_text);
    }
    // The page has one date column: the modification, else (a list's
    // subfolder line) the creation.
    if (const ExportTime& t = r.modified ? r.modified : r.created) {
      item.has_time = true;
      item.time = LocalSeconds(t, offsets_);
    }
    item.archive = r.archive_entries < 0 ? -1 : r.archive_entries;
    items_.push_back(item);
    return {};
  }

  rp::Failure Finish() override {
    if (finished_) return failure_;
    finished_ = true;
    Arrange();
    WritePage();
    return failure_;
  }

 private:
  static void AppendValid(std::string& out, std::string_view text) {
    if (rp::IsValidUtf8(text)) {
      out += text;
    } else {
      out += rp::ToValidUtf8(text);
    }
  }

  uint32_t VolumeIndex(std::string_view name) {
    if (!volumes_.empty() && volumes_[last_volume_] == name) return last_volume_;
    auto [it, added] = volume_index_.try_emplace(std::string(name), static_cast<uint32_t>(volumes_.size()));
    if (added) volumes_.emplace_back(name);
    last_volume_ = it->second;
    return it->second;
  }

  // The slot of an entry's parent: the volume's root (0..V-1), or V + the
  // index of the entry that holds it.
  std::vector<uint32_t> ParentSlots() {
    const uint32_t volumes = static_cast<uint32_t>(volumes_.size());
    std::vector<std::pair<std::pair<uint32_t, int64_t>, uint32_t>> by_id;
    by_id.reserve(items_.size());
    for (uint32_t i = 0; i < items_.size(); ++i) by_id.push_back({{items_[i].volume, items_[i].id}, i});
    std::sort(by_id.begin(), by_id.end());
    std::vector<uint32_t> slots(items_.size());
    for (uint32_t i = 0; i < items_.size(); ++i) {
      const Item& item = items_[i];
      slots[i] = item.volume;
      if (item.parent == 0) continue;
      const std::pair<uint32_t, int64_t> key{item.volume, item.parent};
      auto it = std::lower_bound(by_id.begin(), by_id.end(), key,
                                 [](const auto& a, const auto& k) { return a.first < k; });
      // A parent that is not there leaves the entry at its volume's root.
      if (it != by_id.end() && it->first == key && it->second != i) slots[i] = volumes + it->second;
    }
    return slots;
  }

  // Breadth first from the volumes' roots: each node's children together in
  // the order they came, the nodes numbered in the order they are reached.
  bool Order(const std::vector<uint32_t>& slots) {
    const uint32_t volumes = static_cast<uint32_t>(volumes_.size());
    const size_t total = volumes + items_.size();
    std::vector<uint32_t> begin(total + 1, 0);
    for (uint32_t s : slots) ++begin[s + 1];
    for (size_t s = 0; s < total; ++s) begin[s + 1] += begin[s];
    std::vector<uint32_t> children(items_.size());
    {
      std::vector<uint32_t> fill(begin.begin(), begin.end() - 1);
      for (uint32_t i = 0; i < items_.size(); ++i) children[fill[slots[i]]++] = i;
    }
    is_node_.assign(items_.size(), false);
    for (uint32_t i = 0; i < items_.size(); ++i) {
      is_node_[i] = items_[i].kind == Kind::Folder || begin[volumes + i + 1] > begin[volumes + i];
    }
    order_.clear();
    node_counts_.clear();
    std::vector<uint32_t> queue;
    for (uint32_t v = 0; v < volumes; ++v) queue.push_back(v);
    for (size_t q = 0; q < queue.size(); ++q) {
      const uint32_t slot = queue[q];
      node_counts_.push_back(begin[slot + 1] - begin[slot]);
      for (uint32_t c = begin[slot]; c < begin[slot + 1]; ++c) {
        const uint32_t child = children[c];
        order_.push_back(child);
        if (is_node_[child]) queue.push_back(volumes + child);
      }
    }
    return order_.size() == items_.size();
  }

  void Arrange() {
    std::vector<uint32_t> slots = ParentSlots();
    if (Order(slots)) return;
    // Entries that hold each other in a ring are reached from no root: one
    // entry of each ring moves to its volume's root, and the rest follows.
    const uint32_t volumes = static_cast<uint32_t>(volumes_.size());
    enum : uint8_t { kUnseen, kOnPath, kDone };
    std::vector<uint8_t> state(items_.size(), kUnseen);
    for (uint32_t i : order_) state[i] = kDone;
    std::vector<uint32_t> path;
    for (uint32_t i = 0; i < items_.size(); ++i) {
      uint32_t at = i;
      while (state[at] == kUnseen) {
        state[at] = kOnPath;
        path.push_back(at);
        if (slots[at] < volumes) break;
        const uint32_t up = slots[at] - volumes;
        if (state[up] == kOnPath) {
          slots[at] = items_[at].volume;
          break;
        }
        at = up;
      }
      for (uint32_t p : path) state[p] = kDone;
      path.clear();
    }
    Order(slots);
  }

  void Emit(std::string_view text) {
    out_ += text;
    if (out_.size() >= kFlushSize) Flush();
  }
  void Flush() {
    if (!failure_ && !out_.empty()) failure_ = sink_(out_);
    out_.clear();
  }

  // Appends `template_` up to `marker`, and moves past it.
  void CopyUntil(std::string_view& rest, std::string_view marker) {
    const size_t at = rest.find(marker);
    Emit(rest.substr(0, at));
    rest.remove_prefix(at == std::string_view::npos ? rest.size() : at + marker.size());
  }

  void WritePage() {
    std::string_view rest = kPageHtml;
    std::string text;
    CopyUntil(rest, "@SCRIPT_HASH@");
    Emit(kPageJsHash);
    CopyUntil(rest, "@STYLE_HASH@");
    Emit(kPageCssHash);
    CopyUntil(rest, "@TITLE@");
    AppendHtmlText(text, title_);
    Emit(text);
    CopyUntil(rest, "@STYLE@");
    Emit(kPageCss);
    CopyUntil(rest, "@DATA@");
    WriteData();
    CopyUntil(rest, "@SCRIPT@");
    Emit(kPageJs);
    Emit(rest);
    Flush();
  }

  void WriteData() {
    std::string s;
    const auto field = [&](std::string_view name) {
      s += ",\"";
      s += name;
      s += "\":";
    };
    s += "{\"format\":1,\"title\":";
    AppendJsonString(s, title_);
    field("volumes");
    s += '[';
    for (size_t v = 0; v < volumes_.size(); ++v) {
      if (v) s += ',';
      AppendJsonString(s, volumes_[v]);
    }
    s += ']';
    field("nodes");
    s += '"';
    for (uint32_t n : node_counts_) AppendVarint(s, n);
    s += '"';
    field("flags");
    s += '"';
    for (uint32_t i : order_) s += kDigits[Flags(i)];
    s += '"';
    Emit(s);
    s.clear();

    // The names as one string, and each name's length in UTF-16 units.
    field("names");
    s += '"';
    for (uint32_t i : order_) {
      const Item& item = items_[i];
      std::string name;
      AppendJsonString(name, std::string_view(names_).substr(item.name, item.name_size));
      s.append(name, 1, name.size() - 2);
      if (s.size() >= kFlushSize) {
        Emit(s);
        s.clear();
      }
    }
    s += '"';
    field("nameLengths");
    s += '"';
    for (uint32_t i : order_) {
      const Item& item = items_[i];
      AppendVarint(s, Utf16Length(std::string_view(names_).substr(item.name, item.name_size)));
    }
    s += '"';
    Emit(s);
    s.clear();

    field("sizes");
    s += '"';
    for (uint32_t i : order_) {
      if (items_[i].size_state != kNoSize) AppendVarint(s, items_[i].size);
    }
    s += '"';
    field("sizeTexts");
    std::string texts;
    std::string lengths;
    for (uint32_t i : order_) {
      const Item& item = items_[i];
      if (item.size_state != kSizeText) continue;
      const std::string_view t = std::string_view(size_texts_).substr(item.size_text, item.size_text_size);
      texts += t;
      AppendVarint(lengths, Utf16Length(t));
    }
    AppendJsonString(s, texts);
    field("sizeTextLengths");
    s += '"';
    s += lengths;
    s += '"';
    Emit(s);
    s.clear();

    // Dates as the difference from the one before, folded to unsigned
    // (0, -1, 1, -2 ... as 0, 1, 2, 3): neighbours in a folder are close.
    field("times");
    s += '"';
    int64_t previous = 0;
    for (uint32_t i : order_) {
      const Item& item = items_[i];
      if (!item.has_time) continue;
      const uint64_t delta = static_cast<uint64_t>(item.time) - static_cast<uint64_t>(previous);
      AppendVarint(s, (delta << 1) ^ (0 - (delta >> 63)));
      previous = item.time;
    }
    s += '"';
    bool any_archive = false;
    for (const Item& item : items_) any_archive = any_archive || item.archive >= 0;
    if (any_archive) {
      // One a file or member: 0 for none, else the count + 1.
      field("archives");
      s += '"';
      for (uint32_t i : order_) {
        if (items_[i].kind != Kind::Folder) AppendVarint(s, static_cast<uint64_t>(items_[i].archive + 1));
      }
      s += '"';
    }
    s += '}';
    Emit(s);
  }

  uint8_t Flags(uint32_t i) const {
    const Item& item = items_[i];
    uint8_t kind = kFile;
    switch (item.kind) {
      case Kind::Folder: kind = kFolder; break;
      case Kind::Member: kind = is_node_[i] ? kMemberNode : kMember; break;
      case Kind::File: kind = is_node_[i] ? kArchive : kFile; break;
    }
    return static_cast<uint8_t>(kind | item.size_state << 3 | (item.has_time ? 32 : 0));
  }

  std::string title_;
  ExportSink sink_;
  rp::Failure failure_;
  bool finished_ = false;
  std::string out_;
  LocalOffsets offsets_;
  std::vector<Item> items_;
  std::string names_;
  std::string size_texts_;
  std::vector<std::string> volumes_;
  std::unordered_map<std::string, uint32_t> volume_index_;
  uint32_t last_volume_ = 0;
  std::vector<bool> is_node_;
  std::vector<uint32_t> order_;
  std::vector<uint32_t> node_counts_;
};

}  // namespace

void AppendVarint(std::string& out, uint64_t value) {
  do {
    unsigned digit = value & 31;
    value >>= 5;
    if (value != 0) digit |= 32;
    out += kDigits[digit];
  } while (value != 0);
}

std::unique_ptr<ExportWriter> MakeHtmlWriter(const ExportOptions& options, ExportSink sink) {
  return std::make_unique<HtmlWriter>(options, std::move(sink));
}

}  // namespace catalog
