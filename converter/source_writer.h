// Writer of source files (.src): the definition_writer of the -r mode. It prints a printer
// definition as item lines that the source parser reads back: integers, the upper_position
// keywords, the name, the encoding, and every printer code as text with escapes and format
// elements whose expressions are printed in infix form after folding constant sub-expressions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "printer_definition.h"

// Returns status_ok, status_cannot_open (cannot be created or written) or status_bad_content: a
// name or encode_info that no source line carries as it stands (a line feed, white space at
// either end, a line too long) is refused before anything is written; after a code item that
// cannot be written the items before it stay in a file that replaces none. A null file name
// writes to standard output. Without a scratch area a small one of its own is used.
int write_source_file(const char *file_name, const char *comment, const printer_definition &def,
                      char *scratch, int scratch_size);

// Prints the code of `slot` (the text after the item name's colon, with its line end) to
// ctx.stream, every line within source_line_limit: a byte or an element that would pass it
// begins a continuation line. Returns status_ok, or status_bad_content after reporting why the
// code cannot be written (what was made of it up to there is printed).
int write_code_text(std::span<const uint8_t> code, int slot, parse_context &ctx);

// Appends the text of one byte of a literal run (or, with `in_string`, of an st string) to `out`
// at the estimated `column` (0: the start of a continuation line, which gets a tab first) and
// returns the new column; `need_space` says whether a plain character needs a blank before it
// and is updated.
int write_code_byte(std::string &out, uint8_t byte, int column, bool &need_space, bool in_string);

// One folded expression: 32-bit entries in postfix order kept in a caller's byte area (the
// writer's scratch). Bits 15..0 hold a constant's value or a variable's or operator's code
// byte; entry_code is set for every entry that is not a constant.
inline constexpr uint32_t entry_code = 0x10000;

struct expression_entries {
  std::span<uint8_t> area;  // room for area.size() / 4 entries
  size_t count = 0;
};

uint32_t entry_at(const expression_entries &e, size_t index);

// Folds `expression` into `entries` (which it empties first): every operator whose two operands
// are constants is replaced by its 16-bit result. Returns 0, or -1 after reporting a division by
// zero, an unknown operator or too little room in the area.
int fold_expression(std::span<const uint8_t> expression, expression_entries &entries,
                    parse_context &ctx);

// Appends the entries [first, first + count) in infix form to `out`, left operands bare and
// compound right operands in parentheses. Returns the columns it counts for the text (digits of
// constants, 1 per variable, 2 per pair of parentheses), or -1 after reporting an invalid
// expression or an unknown variable or operator.
int write_expression(const expression_entries &entries, size_t first, size_t count,
                     std::string &out, parse_context &ctx);
