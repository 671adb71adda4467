// The statuses of the format's checks and of qzt's runs, in one enumeration: the library's C++
// layer returns the ones of the header, body, BMP and codec checks (the public interface turns
// them into its own qzt_result); the program adds those of its files, names and plug-ins and
// gives each its message and exit status.
#pragma once

#include <cstdint>

enum class qzt_status : uint8_t {
  ok,
  // The error table: exit statuses 1 to 10, printed as "\n<message>!\n".
  cannot_read,
  not_bmp,
  no_memory,
  cannot_write,
  not_understood,
  no_bounding_box,
  not_epsf,
  plugin_failed,
  compressed_bmp,
  bad_parameter,
  // Messages with the file's name (the outcome's subject).
  not_found,            // 1
  exists,               // 5
  cannot_create,        // 6: the .bb file
  rename_failed,        // 4: -p could not give the extracted section the input's name
  same_as_input,        // 4: the output named is the input file itself
  file_too_long,        // 10: names longer than their buffers
  bb_name_too_long,
  base_name_too_long,
  output_name_too_long,
  no_export_plugin,     // 11
  depth_not_supported,  // 11
  export_failed,        // 12
  // Files whose content is damaged or does not fit the formats: 13.
  header_cut_short,
  stored_name_unended,
  stored_name_cut_short,
  stored_name_empty,
  stored_name_not_plain,
  stored_name_plugin,
  stored_name_control,
  header_past_end,
  header_larger_than_body,
  stored_rows_do_not_fit,
  coded_rows_short,
  coded_rows_repeat_first,
  too_large_for_bmp,
  width_negative,
  too_large_for_qzt,
  rows_cut_short,
  bmp_headers_cut_short,
  bmp_size_zero,
  // The usage text was printed: 14.
  usage,
};
