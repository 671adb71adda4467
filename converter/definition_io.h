// The seam between the driver and the readers and writers of printer definitions: every mode
// picks one reader and one writer of these two signatures.
#pragma once

#include <cstdint>

#include "printer_definition.h"

// Reads the file `file_name` into `def`. The reader opens and closes the file, reports its own
// errors with a context naming the file, puts every item into `storage` (the item arena, the
// one owner of the items, which live until the next file is read) and works in `scratch` (when
// it is null, in an area of its own). Returns status_ok or a negative definition_status:
// status_bad_content, status_syntax, status_bad_value, status_cannot_open or status_no_memory.
using definition_reader = int (*)(const char *file_name, printer_definition &def,
                                  uint8_t *storage, int storage_size,
                                  char *scratch, int scratch_size);

// Writes `def` to `file_name`, the generated-file comment `comment` (NUL-terminated, may be
// null) first in the format's own comment syntax. Reports its own errors with a msg_context
// naming the output file; returns status_ok (or more) on success, status_cannot_open when the
// file cannot be created or written, status_bad_content for content that cannot be written.
using definition_writer = int (*)(const char *file_name, const char *comment,
                                  const printer_definition &def,
                                  char *scratch, int scratch_size);
