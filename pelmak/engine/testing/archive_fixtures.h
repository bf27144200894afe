// Test archives written from the formats' published layouts: ZIP through libarchive's writer,
// LZH (header levels 0, 1, 2, stored), RAR 1.5-4.x and RAR 5 (stored) by hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pelmak/engine/archive_count.h"

namespace pelmak::testing {

// One entry; `name` is its bytes as the archive stores them ("/" between folders;
// LZH and the raw ZIP form take code page 932 bytes, RAR 5 and flagged ZIP UTF-8).
struct FixtureEntry {
  std::string name;
  bool folder = false;
  std::string data;
  bool service = false;  // RAR only: a service block (an archive comment, say), not an entry
};

enum class ZipNames {
  Raw,       // name bytes as given, no UTF-8 flag (how Japanese Windows tools write them)
  Utf8Flag,  // names are UTF-8 and the entries carry the UTF-8 flag
};

enum class RarVolume {
  Whole,  // one archive
  First,  // the first part of a multi-volume set: its last entry goes on in the next part
};

// Each returns the whole archive; every entry is dated 2008/07/19 7:00:00.
std::string ZipArchive(const std::vector<FixtureEntry>& entries, ZipNames names = ZipNames::Raw);
std::string LzhArchive(const std::vector<FixtureEntry>& entries, int header_level);
std::string Rar4Archive(const std::vector<FixtureEntry>& entries, RarVolume volume = RarVolume::Whole);
std::string Rar5Archive(const std::vector<FixtureEntry>& entries, RarVolume volume = RarVolume::Whole);

// A ZIP's end record alone (22 bytes) that says it holds `entries` entries.
std::string ZipEndRecord(uint16_t entries);

// `count` entries named e00001.txt ... with a few bytes each, every tenth a folder.
std::vector<FixtureEntry> NumberedEntries(int count);

// The pathnames libarchive lists for `bytes` with every reader enabled, in
// UTF-8, folders ending in "/"; false unless every header reads cleanly.
bool ListWithLibarchive(const std::string& bytes, std::vector<std::string>& names);

}  // namespace pelmak::testing
