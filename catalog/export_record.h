// One entry as the exports write it, whatever it was read from (a catalogue or a list file).
#pragma once

#include <cstdint>
#include <string_view>

#include "catalog/catalog_read.h"

namespace catalog {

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

// The views are valid during the writer's Add only. Their texts are valid
// UTF-8: the sources make sure, and the writers copy them as they are.
struct ExportRecord {
  std::string_view volume;      // the volume's name, UTF-8
  std::string_view path;        // "/folder/name" inside the volume, UTF-8 (undecodable bytes as U+FFFD)
  std::string_view name;        // UTF-8, undecodable bytes as U+FFFD
  std::string_view name_bytes;  // the name's own bytes, only where they could not be decoded
  Kind kind = Kind::File;
  int64_t size = 0;             // exact, or about that many (size_exact false)
  bool size_exact = true;
  std::string_view size_text;   // the list's size text when not exact
  ExportTime modified;
  ExportTime created;
  int64_t archive_entries = -1;  // -1: not an archive, or not counted
  // Identity inside the volume, for the page's folder tree: `id` of this
  // entry (unique in its volume, not 0), `parent` the id of the entry that
  // holds it (a folder, or an archive for its members), 0 at the root.
  int64_t id = 0;
  int64_t parent = 0;
};

}  // namespace catalog
