// The C source export: a printer definition written as the brace-enclosed initialiser of the
// record (no declaration, no semicolon), and the generated-file comment writer that the source
// writer shares.
#pragma once

#include <cstdio>

#include "printer_definition.h"

// definition_writer of the -c and -rc modes. Uses the comment; the scratch is not used.
// Returns status_ok, or status_cannot_open when the file cannot be created or written.
int write_c_source(const char *file_name, const char *comment, const printer_definition &def,
                   char *scratch, int scratch_size);

// Writes the defined code of `slot` as a C string literal after `indent`, with the name comment
// and a line end (the literal is split where a hexadecimal escape would run into the next
// character, and long codes are broken into lines).
void write_c_code_item(const printer_definition &def, int slot, const char *indent, FILE *out);

// Writes `text` line by line: each line of the text as `opening`, the line, `closing` and a line
// end (a last line without a line end is ended too). Nothing for a null or empty text.
void write_comment_block(const char *text, const char *opening, const char *closing, FILE *out);
