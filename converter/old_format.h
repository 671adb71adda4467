// Reader of binary definition files of the older generation (format letters "Q" and "R").
#pragma once

#include "printer_definition.h"

// Reads an old-format file from ctx.stream, which read_binary_definition has opened in binary
// mode and positioned at offset 0; the items go into the context's arena, and a scratch area
// of its own is made when the caller gave none. Every printer code becomes a code_string;
// version becomes 0. Reports its own errors; returns status_ok, status_bad_content or
// status_no_memory.
int read_old_format(printer_definition &def, parse_context &ctx);
