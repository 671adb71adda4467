// Reader of source files (.src): the definition_reader of the default and -c modes.
#pragma once

#include <cstdint>

#include "printer_definition.h"

// Returns 0, -2 (syntax error), -3 (bad value or missing item), -5 (cannot open) or -7.
int read_source_file(const char *file_name, printer_definition &def,
                     uint8_t *storage, int storage_size, char *scratch, int scratch_size);
