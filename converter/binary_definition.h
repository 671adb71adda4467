// The binary definition file (.cfg) that the printer driver loads: the current format's reader
// and writer, and the entry reader that hands files of the older generation to read_old_format.
#pragma once

#include <cstdint>

#include "printer_definition.h"

// definition_reader of the -r and -rc modes: opens the file, looks at its byte 16 (the format
// letter) and reads it with read_current_format ("S") or read_old_format (anything else).
// Returns 0, -1, -5 or -7.
int read_binary_definition(const char *file_name, printer_definition &def,
                           uint8_t *storage, int storage_size, char *scratch, int scratch_size);

// Reads a current-format file from ctx.stream (open in binary mode at offset 0; ctx carries the
// file name and the caller's arena and scratch, either may be null). Returns 0, -1 or -7.
int read_current_format(printer_definition &def, msg_context &ctx);

// definition_writer of the default mode. The format has no place for the comment; the scratch
// is not used. Returns 0, -5 (cannot be created or written) or -1 (an item too long for the
// format's 16-bit lengths).
int write_binary_definition(const char *file_name, const char *comment,
                            const printer_definition &def, char *scratch, int scratch_size);
