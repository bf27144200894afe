// The pieces of text the export forms share.
#include "catalog/export_text.h"

#include <time.h>

#include <charconv>

#include "common/text.h"
#include "pelmak/engine/civil_time.h"

namespace catalog {
namespace {

constexpr int64_t kBucketSeconds = 900;

void Append2(std::string& out, int64_t v) {
  out += static_cast<char>('0' + v / 10);
  out += static_cast<char>('0' + v % 10);
}

}  // namespace

int64_t LocalOffsets::Ask(int64_t t) {
  const time_t tt = static_cast<time_t>(t);
  struct tm tm;
  if (localtime_r(&tt, &tm) == nullptr) return 0;
  return tm.tm_gmtoff;
}

int64_t LocalOffsets::At(int64_t t) {
  const int64_t bucket = pelmak::FloorDiv(t, kBucketSeconds);
  Slot& slot = slots_[static_cast<uint64_t>(bucket) % (sizeof slots_ / sizeof slots_[0])];
  if (slot.bucket == bucket) return slot.offset;
  // Zones change their offset at whole quarter hours, yet the first offsets of
  // the old zones did not: only a quarter hour with one offset throughout is kept.
  const int64_t start = bucket * kBucketSeconds;
  const int64_t offset = Ask(start);
  if (Ask(start + kBucketSeconds - 1) != offset) return Ask(t);
  slot = {bucket, offset};
  return offset;
}

int64_t LocalSeconds(const ExportTime& time, LocalOffsets& offsets) {
  return time.form == ExportTime::Form::Instant ? time.seconds + offsets.At(time.seconds) : time.seconds;
}

void AppendIsoTime(std::string& out, const ExportTime& time, LocalOffsets& offsets) {
  if (!time) return;
  int64_t offset = 0;
  int64_t local = time.seconds;
  if (time.form == ExportTime::Form::Instant) {
    offset = offsets.At(time.seconds);
    local += offset;
  }
  const int64_t days = pelmak::FloorDiv(local, 86400);
  const int64_t clock = local - days * 86400;
  const pelmak::CivilDate date = pelmak::CivilFromDays(days);
  if (date.year >= 0 && date.year <= 9999) {
    out += static_cast<char>('0' + date.year / 1000);
    out += static_cast<char>('0' + date.year / 100 % 10);
    Append2(out, date.year % 100);
  } else {
    // ISO 8601's expanded years, by agreement: a sign and at least four digits.
    out += date.year < 0 ? '-' : '+';
    const uint64_t y = date.year < 0 ? 0 - static_cast<uint64_t>(date.year) : static_cast<uint64_t>(date.year);
    std::string digits;
    AppendDecimal(digits, y);
    if (digits.size() < 4) out.append(4 - digits.size(), '0');
    out += digits;
  }
  out += '-';
  Append2(out, date.month);
  out += '-';
  Append2(out, date.day);
  out += 'T';
  Append2(out, clock / 3600);
  out += ':';
  Append2(out, clock / 60 % 60);
  out += ':';
  Append2(out, clock % 60);
  if (time.form != ExportTime::Form::Instant) return;
  out += offset < 0 ? '-' : '+';
  const int64_t a = offset < 0 ? -offset : offset;
  Append2(out, a / 3600);
  out += ':';
  Append2(out, a / 60 % 60);
  // Offsets of local mean time had seconds; ISO 8601 allows them in the basic form only, so they are cut.
}

void AppendJsonString(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  // Valid UTF-8 whatever the source handed over: JSON text must be.
  std::string valid;
  std::string_view utf8 = text;
  if (!rp::IsValidUtf8(text)) {
    valid = rp::ToValidUtf8(text);
    utf8 = valid;
  }
  out += '"';
  size_t plain = 0;
  const auto flush = [&](size_t i) {
    out.append(utf8.data() + plain, i - plain);
    plain = i + 1;
  };
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&' && c != 0xE2) continue;
    if (c == 0xE2) {
      // U+2028 and U+2029 (E2 80 A8, E2 80 A9) end a line in older script parsers.
      if (i + 2 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0x80 &&
          (static_cast<unsigned char>(utf8[i + 2]) & 0xFE) == 0xA8) {
        flush(i);
        out += utf8[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
        i += 2;
        plain = i + 1;
      }
      continue;
    }
    flush(i);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
  }
  out.append(utf8.data() + plain, utf8.size() - plain);
  out += '"';
}

void AppendCsvField(std::string& out, std::string_view raw) {
  std::string valid;
  std::string_view text = raw;
  if (!rp::IsValidUtf8(raw)) {
    valid = rp::ToValidUtf8(raw);
    text = valid;
  }
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void AppendHex(std::string& out, std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  for (char ch : bytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
}

void AppendDecimal(std::string& out, uint64_t value) {
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

void AppendDecimal(std::string& out, int64_t value) {
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

}  // namespace catalog
