// The pieces of text the export forms share.
#include "catalog/export_text.h"

#include <time.h>

#include <array>
#include <charconv>

#include "common/text.h"
#include "pelmak/engine/civil_time.h"

namespace catalog {
namespace {

constexpr int64_t kBucketSeconds = 86400;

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
  // A day (UTC) with one offset at its start, middle and end has it
  // throughout (no zone changes its offset twice and back within a day); any
  // other day is asked second by second.
  const int64_t start = bucket * kBucketSeconds;
  const int64_t offset = Ask(start);
  if (Ask(start + kBucketSeconds / 2) != offset || Ask(start + kBucketSeconds - 1) != offset) return Ask(t);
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
  // "YYYY-MM-DDTHH:MM:SS+HH:MM" in one piece: a million dates are written.
  char buffer[48];
  char* p = buffer;
  const auto two = [&p](int64_t v) {
    *p++ = static_cast<char>('0' + v / 10);
    *p++ = static_cast<char>('0' + v % 10);
  };
  if (date.year >= 0 && date.year <= 9999) {
    two(date.year / 100);
    two(date.year % 100);
  } else {
    // ISO 8601's expanded years, by agreement: a sign and at least four digits.
    *p++ = date.year < 0 ? '-' : '+';
    const uint64_t y = date.year < 0 ? 0 - static_cast<uint64_t>(date.year) : static_cast<uint64_t>(date.year);
    char digits[24];
    const char* digits_end = std::to_chars(digits, digits + sizeof digits, y).ptr;
    for (ptrdiff_t n = digits_end - digits; n < 4; ++n) *p++ = '0';
    for (const char* d = digits; d < digits_end; ++d) *p++ = *d;
  }
  *p++ = '-';
  two(date.month);
  *p++ = '-';
  two(date.day);
  *p++ = 'T';
  two(clock / 3600);
  *p++ = ':';
  two(clock / 60 % 60);
  *p++ = ':';
  two(clock % 60);
  if (time.form == ExportTime::Form::Instant) {
    *p++ = offset < 0 ? '-' : '+';
    const int64_t a = offset < 0 ? -offset : offset;
    two(a / 3600);
    *p++ = ':';
    // Offsets of local mean time had seconds; the extended form has none, so they are cut.
    two(a / 60 % 60);
  }
  out.append(buffer, p);
}

void AppendJsonString(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  // The bytes that go out as they are: not a control character, a quote, a
  // backslash, "<", ">", "&", nor the first byte of U+2028 and U+2029.
  static const auto kPlain = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 256; ++c) plain[c] = true;
    for (unsigned char c : {'"', '\\', '<', '>', '&', '\xE2'}) plain[c] = false;
    return plain;
  }();
  const std::string_view utf8 = text;
  out += '"';
  const size_t n = utf8.size();
  size_t i = 0;
  while (i < n) {
    const size_t plain = i;
    while (i < n && kPlain[static_cast<unsigned char>(utf8[i])]) ++i;
    out.append(utf8.data() + plain, i - plain);
    if (i == n) break;
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c == 0xE2) {
      // U+2028 and U+2029 (E2 80 A8, E2 80 A9) end a line in older script parsers.
      if (i + 2 < n && static_cast<unsigned char>(utf8[i + 1]) == 0x80 &&
          (static_cast<unsigned char>(utf8[i + 2]) & 0xFE) == 0xA8) {
        out += utf8[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
        i += 3;
      } else {
        out += utf8[i++];
      }
      continue;
    }
    ++i;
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
  out += '"';
}

void AppendCsvField(std::string& out, std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end && *p != ',' && *p != '"' && *p != '\r' && *p != '\n') ++p;
  if (p == end) {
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
