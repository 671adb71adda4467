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
// space, backslash or character of `stops`. `token` receives the token's text; a bad escape is
// reported with `ctx`.
struct token_span {
  const char *start = nullptr;
  const char *end = nullptr;
};
int next_token(const msg_context &ctx, token_span &token, const char *start, const char *end,
               std::string_view stops, std::string_view specials);

// Compiles the code item of `row` from `text` (the rest of the item line after the colon and
// its white space) and its continuation lines into the context's arena, and sets the record's
// code entry. Returns status_ok, or status_syntax, status_bad_value, status_cannot_open (a read
// error) or status_no_memory after reporting. The file is left at the start of the line after
// the item.
int compile_code_item(const item_descriptor &row, std::string_view text, printer_definition &def,
                      parse_context &ctx);

// Appends the postfix code of the infix expression `text` to `code`. Operators group from the
// left without precedence; only parentheses change the grouping. Returns status_ok,
// status_syntax or status_bad_value.
int compile_expression(const item_descriptor &row, std::string_view text, code_builder &code,
                       parse_context &ctx);
