#include "pelmak/engine/archive_availability.h"

#include <initializer_list>
#include <utility>

#include "pelmak/engine/archive_library.h"
#include "pelmak/engine/main_settings.h"

namespace pelmak {
namespace {

// A reader is there when libarchive accepts to enable it: a build without it
// answers with a warning or an error instead.
bool Offers(const ArchiveLibrary& lib, std::initializer_list<int (*)(struct archive*)> enables) {
  bool all = true;
  for (auto enable : enables) {
    struct archive* a = lib.read_new();
    all = all && a && enable(a) == ARCHIVE_OK;
    if (a) lib.read_free(a);
  }
  return all;
}

}  // namespace

ArchiveReaders ProbeArchiveReaders() {
  const ArchiveLibrary* lib = LoadArchiveLibrary();
  if (!lib) return {};  // no libarchive: none of the three
  return {Offers(*lib, {lib->support_format_lha}),
          Offers(*lib, {lib->support_format_zip_seekable, lib->support_format_zip_streamable}),
          Offers(*lib, {lib->support_format_rar, lib->support_format_rar5})};
}

std::string ArchiveAvailabilityMessage(const ArchiveReaders& readers) {
  std::string names;
  const std::pair<bool, const char*> parts[] = {
      {readers.lzh, "libarchive(LZH)"}, {readers.zip, "libarchive(ZIP)"}, {readers.rar, "libarchive(RAR)"}};
  for (const auto& [present, name] : parts) {
    if (present) continue;
    if (!names.empty()) names += ",";
    names += name;
  }
  if (names.empty()) return "";
  return names + "がインストールされてない為、チェックを有効にできません。";
}

Check5Outcome ChangeCheck5(bool checked, const std::string& my_data_ini, const ArchiveReaders& readers) {
  Check5Outcome outcome;
  if (checked) outcome.message = ArchiveAvailabilityMessage(readers);
  // Unchecking the box again is itself a change of the box, which stores "0".
  outcome.checked = checked && outcome.message.empty();
  outcome.saved = SaveMainSettingState(my_data_ini, kCheck5Key, outcome.checked, &outcome.save_failure);
  return outcome;
}

}  // namespace pelmak
