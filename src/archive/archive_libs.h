// libzip and libarchive, loaded the first time a reader or the temporary
// ZIP needs them rather than at every start: between them they bring in a
// dozen libraries (crypto, XML, Unicode tables, every compressor), and a
// call that never looks inside a ZIP or a 7z should not wait for the loader
// to map them. Types and constants still come from the libraries' headers;
// every function goes through a table filled when the library is loaded.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <zip.h>

#include <string>
#include <vector>

namespace pelko {

// Each function the door calls, named once.
// clang-format off
#define PELKO_LIBZIP_FUNCTIONS(X) \
  X(zip_close) \
  X(zip_compression_method_supported) \
  X(zip_discard) \
  X(zip_error_code_zip) \
  X(zip_error_fini) \
  X(zip_error_init) \
  X(zip_error_set) \
  X(zip_error_strerror) \
  X(zip_error_to_data) \
  X(zip_fclose) \
  X(zip_file_add) \
  X(zip_file_get_error) \
  X(zip_file_set_dostime) \
  X(zip_fopen_index) \
  X(zip_fread) \
  X(zip_get_error) \
  X(zip_get_name) \
  X(zip_get_num_entries) \
  X(zip_open_from_source) \
  X(zip_register_cancel_callback_with_state) \
  X(zip_set_file_compression) \
  X(zip_source_free) \
  X(zip_source_function) \
  X(zip_source_function_create) \
  X(zip_source_make_command_bitmap) \
  X(zip_source_seek_compute_offset) \
  X(zip_source_zip) \
  X(zip_stat_index) \
  X(zip_stat_init)

#define PELKO_LIBARCHIVE_FUNCTIONS(X) \
  X(archive_entry_filetype) \
  X(archive_entry_is_data_encrypted) \
  X(archive_entry_mtime) \
  X(archive_entry_mtime_is_set) \
  X(archive_entry_pathname) \
  X(archive_entry_size) \
  X(archive_entry_size_is_set) \
  X(archive_error_string) \
  X(archive_format) \
  X(archive_read_data) \
  X(archive_read_free) \
  X(archive_read_has_encrypted_entries) \
  X(archive_read_new) \
  X(archive_read_next_header) \
  X(archive_read_open1) \
  X(archive_read_set_callback_data) \
  X(archive_read_set_read_callback) \
  X(archive_read_set_seek_callback) \
  X(archive_read_set_skip_callback) \
  X(archive_read_support_filter_bzip2) \
  X(archive_read_support_filter_gzip) \
  X(archive_read_support_filter_xz) \
  X(archive_read_support_format_7zip) \
  X(archive_read_support_format_cab) \
  X(archive_read_support_format_cpio) \
  X(archive_read_support_format_rar) \
  X(archive_read_support_format_rar5) \
  X(archive_read_support_format_tar)
// clang-format on

#define PELKO_LIB_MEMBER(f) decltype(&::f) f = nullptr;

struct LibZip {
  PELKO_LIBZIP_FUNCTIONS(PELKO_LIB_MEMBER)
};

struct LibArchive {
  PELKO_LIBARCHIVE_FUNCTIONS(PELKO_LIB_MEMBER)
};

#undef PELKO_LIB_MEMBER

/// The library with every function resolved, loaded at the first call;
/// nullptr when it is not installed or lacks one of them. A table once
/// given stays valid to the end of the run.
const LibZip* LoadLibZip();
const LibArchive* LoadLibArchive();

/// Tests only: the file names the next loads try instead of the libraries
/// the door was built against (an empty list restores those). A library
/// already loaded is asked for afresh.
void SetArchiveLibNamesForTest(const std::vector<std::string>& zip,
                               const std::vector<std::string>& archive);

}  // namespace pelko
