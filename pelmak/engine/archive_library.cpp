/*
 * Opens libarchive at run time and fills one table with its functions. LoadArchiveLibrary keeps
 * the outcome of the first Load, so later callers get the same pointer, or the same nullptr after
 * a failure, with no second try.
 */
#include "pelmak/engine/archive_library.h"

#include "common/loaded_library.h"

namespace pelmak {
namespace {

const ArchiveLibrary* Load() {
  // RTLD_NOW makes unresolved functions fail here, not at a later call; RTLD_LOCAL keeps the
  // library's symbols from resolving those of libraries loaded afterwards.
  void* handle = dlopen("libarchive.so.13", RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  static ArchiveLibrary lib;
  // The chain stops at the first call that cannot be resolved. The table is then only partly
  // filled, and nullptr is returned in its place.
  const bool all =
      rp::ResolveCall(handle, "archive_read_new", lib.read_new) &&
      rp::ResolveCall(handle, "archive_read_free", lib.read_free) &&
      rp::ResolveCall(handle, "archive_read_support_format_all", lib.support_format_all) &&
      rp::ResolveCall(handle, "archive_read_support_filter_all", lib.support_filter_all) &&
      rp::ResolveCall(handle, "archive_read_support_format_lha", lib.support_format_lha) &&
      rp::ResolveCall(handle, "archive_read_support_format_zip_seekable", lib.support_format_zip_seekable) &&
      rp::ResolveCall(handle, "archive_read_support_format_zip_streamable", lib.support_format_zip_streamable) &&
      rp::ResolveCall(handle, "archive_read_support_format_rar", lib.support_format_rar) &&
      rp::ResolveCall(handle, "archive_read_support_format_rar5", lib.support_format_rar5) &&
      rp::ResolveCall(handle, "archive_read_set_format_option", lib.set_format_option) &&
      rp::ResolveCall(handle, "archive_read_open_fd", lib.open_fd) &&
      rp::ResolveCall(handle, "archive_read_next_header", lib.next_header) &&
      rp::ResolveCall(handle, "archive_read_data_skip", lib.data_skip) &&
      rp::ResolveCall(handle, "archive_entry_pathname_utf8", lib.entry_pathname_utf8) &&
      rp::ResolveCall(handle, "archive_entry_pathname", lib.entry_pathname) &&
      rp::ResolveCall(handle, "archive_entry_size_is_set", lib.entry_size_is_set) &&
      rp::ResolveCall(handle, "archive_entry_size", lib.entry_size) &&
      rp::ResolveCall(handle, "archive_entry_mtime_is_set", lib.entry_mtime_is_set) &&
      rp::ResolveCall(handle, "archive_entry_mtime", lib.entry_mtime);
  // The library stays loaded for the run: its calls may be in use on any thread.
  return all ? &lib : nullptr;
}

}  // namespace

const ArchiveLibrary* LoadArchiveLibrary() {
  // Initialization of a local static runs once even when several threads arrive together; the
  // others wait for Load to finish.
  static const ArchiveLibrary* const lib = Load();
  return lib;
}

}  // namespace pelmak
