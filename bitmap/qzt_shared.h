// The values and helpers that every module of qzt shares: the options that the command line
// hands to the operations, libqzt's allocation wrappers (from format_bytes.h), and opening an
// input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "common/file_io.h"
#include "format_bytes.h"
#include "qzt_status.h"

// What the command line hands to the operations.
struct qzt_options {
  // The program's own file (read by the command line at start-up), whose folder "^x" names in
  // the plug-in searches; null or empty: no folder.
  const char *program_path = nullptr;
  // -1: information mode (-v) or no bounding-box work; 0 or more: bounding-box mode (-b), with
  // the resolution in dots per inch above 0 and sizes in pixels at 0.
  int32_t bb_dpi = -1;
  // -b:auto: each picture is measured at the resolution it records (bb_dpi is then 0).
  bool bb_auto = false;
  // -x: the output file name (null in every other mode), the position of its last dot (0 when
  // none) and the optional format word (null when absent).
  const char *export_name = nullptr;
  int32_t export_ext_pos = 0;
  const char *export_format = nullptr;
};

// Opens an input for binary reading. Only a regular file is taken: a folder, FIFO or device is
// cannot_read at once, without waiting on it, as is a file that cannot be opened.
qzt_status open_input(const char *name, file_ptr &f);
