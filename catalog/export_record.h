// One entry as the exports write it, whatever it was read from (a catalogue or a list file).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace catalog {

enum class ExportKind { File, Folder, Member };

// A date as its source knows it: an instant (a scan: seconds since the epoch),
// or a local date and time of unknown zone (a list file shows only that).
struct ExportTime {
  enum class Form { None, Instant, Local };
  Form form = Form::None;
  // Instant: seconds since 1970-01-01T00:00:00Z. Local: the same count for the
  // local date and time read as if it were UTC.
  int64_t seconds = 0;

  static ExportTime Instant(int64_t s) { return {Form::Instant, s}; }
  static ExportTime Local(int64_t s) { return {Form::Local, s}; }
  explicit operator bool() const { return form != Form::None; }
};

struct ExportRecord {
  std::string volume;  // the volume's name, UTF-8
  // The folder that holds the entry, inside the volume: "" for the volume's
  // root, else "/a/b". UTF-8, undecodable bytes as U+FFFD.
  std::string folder;
  std::string name;        // UTF-8, undecodable bytes as U+FFFD
  std::string name_bytes;  // the name's own bytes, only where they could not be decoded
  ExportKind kind = ExportKind::File;
  // Exact bytes, or the list's size text where only that is known; neither
  // where the source has no size (a folder of a list block).
  std::optional<uint64_t> size;
  std::string size_text;
  ExportTime modified;
  ExportTime created;
  std::optional<int64_t> archive_entries;
  // Identity inside the volume, for the page's folder tree: `id` of this
  // entry (unique in its volume, not 0), `parent` the id of the entry that
  // holds it (a folder, or an archive for its members), 0 at the root.
  int64_t id = 0;
  int64_t parent = 0;
};

}  // namespace catalog
