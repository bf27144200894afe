#include "pelmak/engine/archive_library.h"

#include <dlfcn.h>

namespace pelmak {
namespace {

template <typename F>
bool Resolve(void* handle, const char* name, F& f) {
  f = reinterpret_cast<F>(dlsym(handle, name));
  return f != nullptr;
}

const ArchiveLibrary* Load() {
  void* handle = dlopen("libarchive.so.13", RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  static ArchiveLibrary lib;
  const bool all = Resolve(handle, "archive_read_new", lib.read_new) &&
                   Resolve(handle, "archive_read_free", lib.read_free) &&
                   Resolve(handle, "archive_read_support_format_all", lib.support_format_all) &&
                   Resolve(handle, "archive_read_support_filter_all", lib.support_filter_all) &&
                   Resolve(handle, "archive_read_support_format_lha", lib.support_format_lha) &&
                   Resolve(handle, "archive_read_support_format_zip_seekable", lib.support_format_zip_seekable) &&
                   Resolve(handle, "archive_read_support_format_zip_streamable", lib.support_format_zip_streamable) &&
                   Resolve(handle, "archive_read_support_format_rar", lib.support_format_rar) &&
                   Resolve(handle, "archive_read_support_format_rar5", lib.support_format_rar5) &&
                   Resolve(handle, "archive_read_set_format_option", lib.set_format_option) &&
                   Resolve(handle, "archive_read_open_fd", lib.open_fd) &&
                   Resolve(handle, "archive_read_next_header", lib.next_header) &&
                   Resolve(handle, "archive_read_data_skip", lib.data_skip) &&
                   Resolve(handle, "archive_entry_pathname_utf8", lib.entry_pathname_utf8) &&
                   Resolve(handle, "archive_entry_pathname", lib.entry_pathname) &&
                   Resolve(handle, "archive_entry_size_is_set", lib.entry_size_is_set) &&
                   Resolve(handle, "archive_entry_size", lib.entry_size) &&
                   Resolve(handle, "archive_entry_mtime_is_set", lib.entry_mtime_is_set) &&
                   Resolve(handle, "archive_entry_mtime", lib.entry_mtime);
  // The library stays loaded for the run: its calls may be in use on any thread.
  return all ? &lib : nullptr;
}

}  // namespace

const ArchiveLibrary* LoadArchiveLibrary() {
  static const ArchiveLibrary* const lib = Load();
  return lib;
}

}  // namespace pelmak
