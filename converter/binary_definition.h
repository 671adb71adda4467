// The binary definition file (.cfg) that the printer driver loads: the current format's reader
// and writer, and the entry reader that hands files of the older generation to read_old_format.
#pragma once

#include <cstdint>

#include "printer_definition.h"

// definition_reader of the -r and -rc modes: opens the file, looks at its byte 16 (the format
// letter) and reads it with read_current_format ("S") or read_old_format (anything else).
// Returns status_ok, status_bad_content, status_cannot_open or status_no_memory.
int read_binary_definition(const char *file_name, printer_definition &def,
                           uint8_t *storage, int storage_size, char *scratch, int scratch_size);

// Reads a current-format file from ctx.stream (open in binary mode at offset 0) into the
// context's arena. Returns status_ok, status_bad_content or status_no_memory.
int read_current_format(printer_definition &def, parse_context &ctx);

// definition_writer of the default mode. The format has no place for the comment; the scratch
// is not used. Returns status_ok, status_cannot_open (cannot be created or written) or
// status_bad_content (an item too long for the format's 16-bit lengths).
int write_binary_definition(const char *file_name, const char *comment,
                            const printer_definition &def, char *scratch, int scratch_size);
