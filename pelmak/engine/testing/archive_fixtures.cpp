#include "pelmak/engine/testing/archive_fixtures.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <array>
#include <cstdio>
#include <stdexcept>

namespace pelmak::testing {
namespace {

// 2008/07/19 7:00:00 as an MS-DOS date and time, and as Unix time (UTC).
constexpr uint32_t kDosTime = ((2008 - 1980) << 25) | (7 << 21) | (19 << 16) | (7 << 11);
constexpr uint32_t kUnixTime = 1216450800;

void Put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

void Patch16(std::string& out, size_t at, uint32_t v) {
  out[at] = static_cast<char>(v & 0xFF);
  out[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// RAR 5's variable-length integer: 7 bits a byte, low bits first.
void PutVint(std::string& out, uint64_t v) {
  do {
    uint8_t b = v & 0x7F;
    v >>= 7;
    if (v) b |= 0x80;
    out.push_back(static_cast<char>(b));
  } while (v);
}

uint32_t Crc32(std::string_view bytes) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// The CRC-16 of LHA (polynomial 0x8005, reflected, initial value 0).
uint16_t Crc16(std::string_view bytes) {
  uint16_t c = 0;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? static_cast<uint16_t>(0xA001 ^ (c >> 1)) : static_cast<uint16_t>(c >> 1);
  }
  return c;
}

uint8_t Sum8(std::string_view bytes) {
  uint8_t s = 0;
  for (unsigned char b : bytes) s = static_cast<uint8_t>(s + b);
  return s;
}

// Splits "a/b/c" into the folder part "a/b" and the last name "c"; a folder
// entry's own name is its folder part.
void SplitPath(const FixtureEntry& e, std::string& dir, std::string& base) {
  std::string path = e.name;
  while (!path.empty() && path.back() == '/') path.pop_back();
  if (e.folder) {
    dir = path;
    base.clear();
    return;
  }
  size_t slash = path.rfind('/');
  dir = slash == std::string::npos ? "" : path.substr(0, slash);
  base = slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Replaced(std::string s, char from, char to) {
  for (char& c : s)
    if (c == from) c = to;
  return s;
}

void LzhEntryLevel0(std::string& out, const FixtureEntry& e) {
  // Level 0 keeps the whole path in the file name, "\" between folders.
  std::string name = Replaced(e.name, '/', '\\');
  if (e.folder && (name.empty() || name.back() != '\\')) name += '\\';
  std::string h;
  h += e.folder ? "-lhd-" : "-lh0-";
  Put32(h, static_cast<uint32_t>(e.data.size()));
  Put32(h, static_cast<uint32_t>(e.data.size()));
  Put32(h, kDosTime);
  h.push_back(e.folder ? 0x10 : 0x20);
  h.push_back(0);  // level
  h.push_back(static_cast<char>(name.size()));
  h += name;
  Put16(h, Crc16(e.data));
  out.push_back(static_cast<char>(h.size()));
  out.push_back(static_cast<char>(Sum8(h)));
  out += h;
  out += e.data;
}

// Extended header as levels 1 and 2 chain them: type, data, size of the next one.
void PutExtended(std::string& ext, uint8_t type, std::string_view data) {
  ext.push_back(static_cast<char>(type));
  ext += data;
  Put16(ext, 0);  // patched by the caller once the next one is known
}

// Chains extended headers: each is preceded by its size (type + data + 2).
std::string ChainExtended(const std::vector<std::pair<uint8_t, std::string>>& headers, uint16_t& first_size) {
  std::string ext;
  first_size = 0;
  for (size_t i = 0; i < headers.size(); ++i) {
    uint16_t size = static_cast<uint16_t>(headers[i].second.size() + 3);
    if (i == 0)
      first_size = size;
    else
      Patch16(ext, ext.size() - 2, size);
    PutExtended(ext, headers[i].first, headers[i].second);
  }
  return ext;
}

void LzhEntryLevel1(std::string& out, const FixtureEntry& e) {
  std::string dir, base;
  SplitPath(e, dir, base);
  std::vector<std::pair<uint8_t, std::string>> headers;
  if (!dir.empty()) headers.emplace_back(0x02, Replaced(dir, '/', '\xFF') + '\xFF');
  uint16_t first_size = 0;
  std::string ext = ChainExtended(headers, first_size);
  std::string h;
  h += e.folder ? "-lhd-" : "-lh0-";
  Put32(h, static_cast<uint32_t>(e.data.size() + ext.size()));  // level 1 counts its extended headers in
  Put32(h, static_cast<uint32_t>(e.data.size()));
  Put32(h, kDosTime);
  h.push_back(0x20);
  h.push_back(1);  // level
  h.push_back(static_cast<char>(base.size()));
  h += base;
  Put16(h, Crc16(e.data));
  h.push_back('M');
  Put16(h, first_size);
  out.push_back(static_cast<char>(h.size()));
  out.push_back(static_cast<char>(Sum8(h)));
  out += h;
  out += ext;
  out += e.data;
}

void LzhEntryLevel2(std::string& out, const FixtureEntry& e) {
  std::string dir, base;
  SplitPath(e, dir, base);
  std::vector<std::pair<uint8_t, std::string>> headers;
  headers.emplace_back(0x00, std::string(2, '\0'));  // header CRC, filled in below
  headers.emplace_back(0x01, base);
  if (!dir.empty()) headers.emplace_back(0x02, Replaced(dir, '/', '\xFF') + '\xFF');
  uint16_t first_size = 0;
  std::string ext = ChainExtended(headers, first_size);
  std::string h;
  Put16(h, 0);  // total header size, patched
  h += e.folder ? "-lhd-" : "-lh0-";
  Put32(h, static_cast<uint32_t>(e.data.size()));
  Put32(h, static_cast<uint32_t>(e.data.size()));
  Put32(h, kUnixTime);
  h.push_back(0x20);
  h.push_back(2);  // level
  Put16(h, Crc16(e.data));
  h.push_back('U');
  Put16(h, first_size);
  const size_t crc_at = h.size() + 1;  // after the first extended header's type byte
  h += ext;
  Patch16(h, 0, static_cast<uint32_t>(h.size()));
  Patch16(h, crc_at, Crc16(h));  // computed while its own field is zero
  out += h;
  out += e.data;
}

void RarBlock(std::string& out, uint8_t type, uint16_t flags, const std::string& body, uint32_t add_size = 0) {
  std::string h;
  h.push_back(static_cast<char>(type));
  Put16(h, flags);
  Put16(h, static_cast<uint32_t>(7 + body.size() + ((flags & 0x8000) ? 4 : 0)));
  if (flags & 0x8000) Put32(h, add_size);
  h += body;
  Put16(out, Crc32(h) & 0xFFFF);
  out += h;
}

void Rar5Header(std::string& out, std::string_view fields) {
  std::string size;
  PutVint(size, fields.size());
  std::string crc_input = size + std::string(fields);
  Put32(out, Crc32(crc_input));
  out += crc_input;
}

struct Sink {
  std::string bytes;
};

la_ssize_t SinkWrite(struct archive*, void* data, const void* buffer, size_t length) {
  static_cast<Sink*>(data)->bytes.append(static_cast<const char*>(buffer), length);
  return static_cast<la_ssize_t>(length);
}

void Require(bool ok, struct archive* a, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + (a ? archive_error_string(a) : ""));
}

// Switches the calling thread to a locale for the duration of a scope.
class ThreadLocale {
 public:
  explicit ThreadLocale(const char* name) : own_(newlocale(LC_ALL_MASK, name, nullptr)) {
    if (!own_) throw std::runtime_error(std::string("locale ") + name);
    old_ = uselocale(own_);
  }
  ~ThreadLocale() {
    uselocale(old_);
    freelocale(own_);
  }
  ThreadLocale(const ThreadLocale&) = delete;
  ThreadLocale& operator=(const ThreadLocale&) = delete;

 private:
  locale_t own_;
  locale_t old_;
};

}  // namespace

std::string ZipArchive(const std::vector<FixtureEntry>& entries, ZipNames names) {
  // In the C locale the writer copies name bytes untouched and sets no UTF-8
  // flag; flagged names are converted from a UTF-8 locale.
  ThreadLocale locale(names == ZipNames::Raw ? "C" : "C.UTF-8");
  Sink sink;
  struct archive* a = archive_write_new();
  Require(archive_write_set_format_zip(a) == ARCHIVE_OK, a, "zip format");
  Require(archive_write_set_option(a, "zip", "compression", "store") == ARCHIVE_OK, a, "zip store");
  if (names == ZipNames::Utf8Flag)
    Require(archive_write_set_option(a, "zip", "hdrcharset", "UTF-8") == ARCHIVE_OK, a, "zip hdrcharset");
  archive_write_set_bytes_in_last_block(a, 1);
  Require(archive_write_open(a, &sink, nullptr, SinkWrite, nullptr) == ARCHIVE_OK, a, "zip open");
  for (const FixtureEntry& e : entries) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_copy_pathname(entry, e.folder && e.name.back() != '/' ? (e.name + "/").c_str() : e.name.c_str());
    archive_entry_set_filetype(entry, e.folder ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry, e.folder ? 0755 : 0644);
    archive_entry_set_size(entry, e.folder ? 0 : static_cast<la_int64_t>(e.data.size()));
    archive_entry_set_mtime(entry, kUnixTime, 0);
    Require(archive_write_header(a, entry) == ARCHIVE_OK, a, "zip header");
    if (!e.folder && !e.data.empty())
      Require(archive_write_data(a, e.data.data(), e.data.size()) == static_cast<la_ssize_t>(e.data.size()), a,
              "zip data");
    archive_entry_free(entry);
  }
  Require(archive_write_close(a) == ARCHIVE_OK, a, "zip close");
  archive_write_free(a);
  return sink.bytes;
}

std::string LzhArchive(const std::vector<FixtureEntry>& entries, int header_level) {
  std::string out;
  for (const FixtureEntry& e : entries) {
    switch (header_level) {
      case 0:
        LzhEntryLevel0(out, e);
        break;
      case 1:
        LzhEntryLevel1(out, e);
        break;
      case 2:
        LzhEntryLevel2(out, e);
        break;
      default:
        throw std::invalid_argument("LZH header level");
    }
  }
  out.push_back('\0');  // end of archive
  return out;
}

std::string Rar4Archive(const std::vector<FixtureEntry>& entries, RarVolume volume) {
  const bool first = volume == RarVolume::First;
  std::string out("Rar!\x1A\x07\x00", 7);
  RarBlock(out, 0x73, first ? 0x0001 : 0x0000, std::string(6, '\0'));  // main header (0x0001: a volume)
  for (size_t i = 0; i < entries.size(); ++i) {
    const FixtureEntry& e = entries[i];
    // The last entry of a first volume holds only the first half of its data.
    const bool split = first && i + 1 == entries.size();
    const std::string data = split ? e.data.substr(0, e.data.size() / 2) : e.data;
    std::string name = Replaced(e.name, '/', '\\');
    while (e.folder && !name.empty() && name.back() == '\\') name.pop_back();
    std::string body;
    Put32(body, static_cast<uint32_t>(data.size()));    // packed size (also the block's ADD_SIZE)
    Put32(body, static_cast<uint32_t>(e.data.size()));  // unpacked size
    body.push_back(2);                                  // host: Win32
    Put32(body, Crc32(data));
    Put32(body, kDosTime);
    body.push_back(29);    // version needed to extract
    body.push_back(0x30);  // method: store
    Put16(body, static_cast<uint32_t>(name.size()));
    Put32(body, e.folder ? 0x10 : 0x20);
    body += name;
    // 0x8000: data follows; 0x00E0: the dictionary bits that mark a folder;
    // 0x0002: the data goes on in the next volume.
    RarBlock(out, e.service ? 0x7A : 0x74,
             static_cast<uint16_t>(0x8000 | (e.folder ? 0x00E0 : 0) | (split ? 0x0002 : 0)),
             body.substr(4), static_cast<uint32_t>(data.size()));
    out += data;
  }
  RarBlock(out, 0x7B, first ? 0x4001 : 0x4000, "");  // 0x0001: another volume follows
  return out;
}

std::string Rar5Archive(const std::vector<FixtureEntry>& entries, RarVolume volume) {
  const bool first = volume == RarVolume::First;
  std::string out("Rar!\x1A\x07\x01\x00", 8);
  std::string main;
  PutVint(main, 1);          // type: main archive header
  PutVint(main, 0);          // header flags
  PutVint(main, first);      // archive flags: 0x0001 a volume
  Rar5Header(out, main);
  for (size_t i = 0; i < entries.size(); ++i) {
    const FixtureEntry& e = entries[i];
    const bool split = first && i + 1 == entries.size();
    const std::string data = split ? e.data.substr(0, e.data.size() / 2) : e.data;
    std::string name = e.name;
    while (e.folder && !name.empty() && name.back() == '/') name.pop_back();
    std::string f;
    PutVint(f, e.service ? 3 : 2);          // type: service or file header
    PutVint(f, 0x02 | (split ? 0x10 : 0));  // header flags: data area present; it goes on in the next volume
    PutVint(f, data.size());
    PutVint(f, (e.folder ? 0x01 : 0) | 0x02 | 0x04);  // folder, mtime and CRC32 present
    PutVint(f, e.data.size());
    PutVint(f, e.folder ? 0x10 : 0x20);  // Windows attributes
    Put32(f, kUnixTime);
    Put32(f, Crc32(e.data));
    PutVint(f, 0);  // compression: version 0, stored
    PutVint(f, 0);  // host: Windows
    PutVint(f, name.size());
    f += name;
    Rar5Header(out, f);
    out += data;
  }
  std::string end;
  PutVint(end, 5);      // type: end of archive
  PutVint(end, 0);
  PutVint(end, first);  // end flags: 0x0001 another volume follows
  Rar5Header(out, end);
  return out;
}

std::string ZipEndRecord(uint16_t entries) {
  std::string out("PK\x05\x06", 4);
  Put16(out, 0);  // this disk
  Put16(out, 0);  // the disk where the central directory starts
  Put16(out, entries);
  Put16(out, entries);
  Put32(out, 0);  // central directory size
  Put32(out, 0);  // and offset
  Put16(out, 0);  // comment length
  return out;
}

std::vector<FixtureEntry> NumberedEntries(int count) {
  std::vector<FixtureEntry> entries;
  entries.reserve(count);
  char name[32];
  for (int i = 1; i <= count; ++i) {
    if (i % 10 == 0) {
      std::snprintf(name, sizeof name, "d%05d", i);
      entries.push_back({name, true, ""});
    } else {
      std::snprintf(name, sizeof name, "e%05d.txt", i);
      entries.push_back({name, false, std::string(name) + "\r\n"});
    }
  }
  return entries;
}

bool ListWithLibarchive(const std::string& bytes, std::vector<std::string>& names) {
  ThreadLocale locale("C.UTF-8");
  names.clear();
  struct archive* a = archive_read_new();
  archive_read_support_format_all(a);
  // Names without a charset of their own are code page 932 in these fixtures.
  archive_read_set_options(a, "hdrcharset=CP932");
  bool ok = archive_read_open_memory(a, bytes.data(), bytes.size()) == ARCHIVE_OK;
  struct archive_entry* entry;
  int rc = ARCHIVE_OK;
  while (ok && (rc = archive_read_next_header(a, &entry)) == ARCHIVE_OK) {
    const char* p = archive_entry_pathname_utf8(entry);
    names.push_back(p ? p : "");
    if (archive_entry_filetype(entry) == AE_IFDIR && (names.back().empty() || names.back().back() != '/'))
      names.back() += '/';
  }
  ok = ok && rc == ARCHIVE_EOF;
  archive_read_free(a);
  return ok;
}

}  // namespace pelmak::testing
