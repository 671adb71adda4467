// The outcomes of qzt's operations: one named status for every way a run can end, each with its
// exit status and its message. The operations return an outcome; only the command line prints
// the message and ends the process with the exit status. The results of libqzt's checks become
// statuses through status_of.
#pragma once

#include <cstdint>
#include <string>

#include "qzt.h"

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

// How a run ended: the status and the texts its message names (the file, and for a few
// messages a second and third text).
struct qzt_outcome {
  qzt_status status = qzt_status::ok;
  std::string subject, second, third;
};

inline qzt_outcome fail(qzt_status s, std::string subject = {}, std::string second = {},
                        std::string third = {}) {
  return {s, std::move(subject), std::move(second), std::move(third)};
}

inline bool failed(const qzt_outcome &o) { return o.status != qzt_status::ok; }

// The program's status for a result of libqzt's checks.
qzt_status status_of(qzt_result r);

// The exit status of the process for `s` (0 for ok).
int exit_status(qzt_status s);
// The message printed for the outcome, exactly (empty for ok and usage).
std::string status_message(const qzt_outcome &o);
