// Reader of binary definition files of the older generation (format letters "Q" and "R").
#pragma once

#include "printer_definition.h"

// Reads an old-format file from ctx.stream, which read_binary_definition has opened in binary
// mode and positioned at offset 0; ctx carries the input file name (no line) and the caller's
// arena and scratch (either may be null: the reader then allocates its own). Every printer code
// becomes a code_string; version becomes 0. Reports its own errors; returns 0, -1 or -7.
int read_old_format(printer_definition &def, msg_context &ctx);
