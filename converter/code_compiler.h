// Compiler of printer-code text: cuts the value of a code item into literal bytes, escapes and
// format specifications, builds the code_string in the item arena, reads the item's
// continuation lines, and turns infix expressions into postfix expression code.
#pragma once

#include <cstdint>
#include <string_view>

#include "code_string.h"
#include "printer_definition.h"
#include "source_parser.h"

// Values of next_token besides a byte 0..255.
inline constexpr int token_text_end = 0x100;  // nothing but white space left; 0x100 + c: special c
inline constexpr int token_format = 0x200;    // a format specification; its text is the token
inline constexpr int token_failed = -1;       // an error, already reported

// Digit scanners: read digits of their base from `text`, return the value (saturating at
// UINT32_MAX) and set `stop` to the index of the first character that is not such a digit.
uint32_t scan_decimal(std::string_view text, size_t &stop);
uint32_t scan_octal(std::string_view text, size_t &stop);
uint32_t scan_hex(std::string_view text, size_t &stop);

// Takes one token from [start, end): skips white space, then returns a special character of
// `specials` as 0x100 + the character, an ordinary character or a byte escape as its byte, a
// format specification as token_format. An escape runs from the backslash to the next white
// space, backslash or character of `stops`. Sets ctx.token_start and ctx.token_end.
int next_token(msg_context &ctx, const char *start, const char *end, std::string_view stops,
               std::string_view specials);

// Compiles the code item of `row` from `text` (the rest of the item line after the colon and
// its white space) and its continuation lines into the arena at ctx.storage_next, and sets the
// record's code entry. Returns the item's send cost, or -2, -3, -5 (a read error) or -7 after
// reporting. The file is left at the start of the line after the item.
int compile_code_item(const item_descriptor &row, std::string_view text, printer_definition &def,
                      msg_context &ctx);

// Appends the postfix code of the infix expression `text` to `code`. Operators group from the
// left without precedence; only parentheses change the grouping. Returns 0, -2 or -3.
int compile_expression(const item_descriptor &row, std::string_view text, code_builder &code,
                       msg_context &ctx);
