// libarchive's calls that the programs make, loaded the first time one is
// needed: a run that opens no archive never maps libarchive and the nine
// libraries it pulls in, which cost a short command more than its own work.
#pragma once

#include <archive.h>
#include <archive_entry.h>

namespace pelmak {

struct ArchiveLibrary {
  decltype(&::archive_read_new) read_new;
  decltype(&::archive_read_free) read_free;
  decltype(&::archive_read_support_format_all) support_format_all;
  decltype(&::archive_read_support_filter_all) support_filter_all;
  decltype(&::archive_read_support_format_lha) support_format_lha;
  decltype(&::archive_read_support_format_zip_seekable) support_format_zip_seekable;
  decltype(&::archive_read_support_format_zip_streamable) support_format_zip_streamable;
  decltype(&::archive_read_support_format_rar) support_format_rar;
  decltype(&::archive_read_support_format_rar5) support_format_rar5;
  decltype(&::archive_read_set_format_option) set_format_option;
  decltype(&::archive_read_open_fd) open_fd;
  decltype(&::archive_read_next_header) next_header;
  decltype(&::archive_read_data_skip) data_skip;
  decltype(&::archive_entry_pathname_utf8) entry_pathname_utf8;
  decltype(&::archive_entry_pathname) entry_pathname;
  decltype(&::archive_entry_size_is_set) entry_size_is_set;
  decltype(&::archive_entry_size) entry_size;
  decltype(&::archive_entry_mtime_is_set) entry_mtime_is_set;
  decltype(&::archive_entry_mtime) entry_mtime;
};

// The library, loaded once for the whole run; nullptr when it is not
// installed or lacks one of the calls, as if no reader were there.
const ArchiveLibrary* LoadArchiveLibrary();

}  // namespace pelmak
