// The seam between the driver and the readers and writers of printer definitions: every mode
// picks one reader and one writer of these two signatures.
#pragma once

#include <cstdint>

#include "printer_definition.h"

// Reads the file `file_name` into `def`. The reader opens and closes the file, builds its own
// msg_context naming the file, takes `storage` (the item arena) and `scratch` for its work
// (either may be null: it then allocates its own buffers and puts each item into a heap block
// of its own), reports its own errors and returns 0 or a negative code: -1 bad content, -2 a
// syntax error, -3 a bad value or a missing item, -5 the file cannot be opened, -7 memory.
using definition_reader = int (*)(const char *file_name, printer_definition &def,
                                  uint8_t *storage, int storage_size,
                                  char *scratch, int scratch_size);

// Writes `def` to `file_name`, the generated-file comment `comment` (NUL-terminated, may be
// null) first in the format's own comment syntax. Reports its own errors with a msg_context
// naming the output file; returns 0 or more on success, a negative code on failure (-5 the file
// cannot be created or written, -1 content that cannot be written).
using definition_writer = int (*)(const char *file_name, const char *comment,
                                  const printer_definition &def,
                                  char *scratch, int scratch_size);
