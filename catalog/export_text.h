// The pieces of text the export forms share: ISO 8601 dates, JSON strings, CSV fields, hex bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "catalog/export_record.h"

namespace catalog {

// Local time zone offsets of instants, asked of the C library three times for
// each day that holds one, so that a million dates cost a few thousand calls.
class LocalOffsets {
 public:
  // Seconds east of UTC at the instant `t`.
  int64_t At(int64_t t);

 private:
  static int64_t Ask(int64_t t);
  struct Slot {
    int64_t bucket = INT64_MIN;
    int64_t offset = 0;
  };
  Slot slots_[8192];
};

// "2024-03-05T14:07:09+09:00" for an instant (local time with its offset, as
// catalog search --json writes it),
// "2024-03-05T14:07:09" for a local date of unknown zone; nothing for None.
void AppendIsoTime(std::string& out, const ExportTime& time, LocalOffsets& offsets);

// The date part and the clock as a local reading (seconds as if UTC): the
// instant moved into local time, a local date as it stands.
int64_t LocalSeconds(const ExportTime& time, LocalOffsets& offsets);

// A JSON string with its quotes, of valid UTF-8. Besides what JSON requires,
// "<", ">", "&" and U+2028/U+2029 are written as \u escapes, so the text is
// safe inside an HTML script element.
void AppendJsonString(std::string& out, std::string_view utf8);

// One CSV field as RFC 4180 has it: quoted, with quotes doubled, where it
// holds a comma, a quote, CR or LF.
void AppendCsvField(std::string& out, std::string_view text);

// Lower-case hex, two digits a byte.
void AppendHex(std::string& out, std::string_view bytes);

void AppendDecimal(std::string& out, uint64_t value);
void AppendDecimal(std::string& out, int64_t value);


}  // namespace catalog
