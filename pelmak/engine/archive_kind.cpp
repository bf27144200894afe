/*
 * Finds a listed name's archive kind from its last extension, and gives the label for a kind. The
 * comparison folds ASCII capitals in the name only, so the extension it is compared with must be
 * in lower case.
 */
#include "pelmak/engine/archive_count.h"

namespace pelmak {
namespace {

bool IsExtension(std::string_view ext, std::string_view lower) {
  if (ext.size() != lower.size()) return false;
  for (size_t i = 0; i < ext.size(); ++i) {
    char c = ext[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace

std::string_view ArchiveKindText(ArchiveKind kind) {
  switch (kind) {
    case ArchiveKind::Lzh: return "LZH";
    case ArchiveKind::Zip: return "ZIP";
    case ArchiveKind::Rar: return "RAR";
    case ArchiveKind::None: break;
  }
  return "";
}

ArchiveKind ArchiveKindOf(std::string_view listed_name) {
  size_t dot = listed_name.find_last_of('.');
  if (dot == std::string_view::npos) return ArchiveKind::None;
  // The dot stays in ext: "report.tar.lzh" gives ".lzh", and a bare "zip" has already returned
  // None.
  std::string_view ext = listed_name.substr(dot);
  if (IsExtension(ext, ".lzh")) return ArchiveKind::Lzh;
  if (IsExtension(ext, ".zip")) return ArchiveKind::Zip;
  if (IsExtension(ext, ".rar")) return ArchiveKind::Rar;
  return ArchiveKind::None;
}

}  // namespace pelmak
