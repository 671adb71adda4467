// Writer of source files (.src): the definition_writer of the -r mode.
#pragma once

#include "printer_definition.h"

// Returns 0, -5 (cannot be created or written) or -1 (a code item that cannot be written).
int write_source_file(const char *file_name, const char *comment, const printer_definition &def,
                      char *scratch, int scratch_size);
