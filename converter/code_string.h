// Printer-code strings: the one definition of the byte format held by every printer-code item.
//
// A code string is a sequence of elements ended by a 0x00 byte that is not counted in its
// length. An element is either a literal run (lead byte 1..127 = count, then that many raw
// bytes) or a format element (lead byte = format_flags with bit 7 set, an expression length
// byte, the postfix expression code, and for the kind `st` a string length byte and the string
// bytes). Expression code is a postfix program over 16-bit unsigned values: bytes 0..127 push
// themselves, 0x80..0x8B push a run-time variable, 0xC0..0xC9 are binary operators.
//
// Everything that builds a code (the code-text compiler, the old-format reader) appends through
// a code_builder, which never writes past the space it was given; everything that reads one
// (the source writer, tests) walks it with next_element, which never reads past the code's
// stored length and reports an element whose lengths run past it as damaged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// ---- format_flags -------------------------------------------------------------------------

// Output kinds of a format element (bits 6..4 of its format_flags).
enum format_kind : uint8_t {
  kind_b = 0,   // `b`: binary, low byte first
  kind_B = 1,   // `B`: binary, high byte first
  kind_H = 2,   // `H`: upper-case hexadecimal
  kind_h = 3,   // `h`: lower-case hexadecimal
  kind_d = 4,   // `d`: decimal
  kind_o = 5,   // `o`: octal
  kind_none = 6,  // not defined; never produced, an unknown output format when met
  kind_st = 7,  // `st`: a string follows the expression
};

inline constexpr uint8_t flag_format = 0x80;  // bit 7: set in every format_flags byte
inline constexpr uint8_t flag_i = 0x08;       // the `I` modifier, stored without a meaning here

// The lead byte of a format element. `width` is 1..7, or 0 for `?` (and always 0 for `st`).
constexpr uint8_t make_format_flags(format_kind kind, unsigned width, bool i_flag) {
  return static_cast<uint8_t>(flag_format | (kind << 4) | (i_flag ? flag_i : 0) | (width & 7));
}
constexpr format_kind flags_kind(uint8_t flags) {
  return static_cast<format_kind>((flags >> 4) & 7);
}
constexpr unsigned flags_width(uint8_t flags) { return flags & 7; }
constexpr bool flags_has_i(uint8_t flags) { return (flags & flag_i) != 0; }

// The letter of a kind in the source text ('b', 'B', 'H', 'h', 'd', 'o'); 0 for kind 6 and for
// `st` (which is spelled with two letters).
char format_letter(format_kind kind);
// The kind for a format letter, or -1 when the letter names none ('s' of `st` included: the
// caller checks the 't' after it).
int kind_from_letter(char letter);
// Whether the width is allowed for the kind: 1..7 for every kind except `st`, 0 (`?`) only for
// H, h, d and o; `st` takes only 0.
bool width_allowed(format_kind kind, unsigned width);

// ---- variables and operators ----------------------------------------------------------------

// Printer-code item slots (the record's code slots) as bits of an admission mask.
inline constexpr uint8_t every_code_item = 0xFF;

struct code_variable {
  char letter;          // the letter in the source text (case-sensitive)
  uint8_t code;         // its expression byte
  uint8_t items;        // bit n set: code slot n admits it written in an expression's text
};

// The table of run-time variables, in code order (0x85 is not assigned).
std::span<const code_variable> code_variables();
// The variable with this letter or code, or null.
const code_variable *find_variable(char letter);
const code_variable *variable_for_code(uint8_t code);
// Whether code slot `slot` (0..7) admits the variable written in an expression's text. The
// implicit `d` of an element written without an expression is stored in every item regardless.
bool variable_admitted(const code_variable &v, int slot);

enum operator_code : uint8_t {
  op_add = 0xC0, op_sub = 0xC1, op_mul = 0xC2, op_div = 0xC3, op_mod = 0xC4,
  op_shl = 0xC5, op_shr = 0xC6, op_and = 0xC7, op_or = 0xC8, op_xor = 0xC9,
};

// The codes of the variables that the compiler and the older format's reader write themselves:
// the implicit d of an element without an expression, and the c and v of its modifiers.
inline constexpr uint8_t var_d = 0x80;
inline constexpr uint8_t var_c = 0x81;
inline constexpr uint8_t var_v = 0x89;

struct code_operator {
  char symbol;   // its character in the source text
  uint8_t code;  // its expression byte
};

// The ten binary operators, in code order.
std::span<const code_operator> code_operators();
// The operator for a character or a code byte, or null.
const code_operator *find_operator(char symbol);
const code_operator *operator_for_code(uint8_t code);

// What one expression byte is.
enum class expr_byte : uint8_t {
  constant,             // 0x00..0x7F, and the never-produced 0xA0..0xBF, 0xE0..0xFF (value = byte)
  variable,             // an assigned variable code
  unassigned_variable,  // 0x85, 0x8C..0x9F
  op,                   // 0xC0..0xC9
  unassigned_operator,  // 0xCA..0xDF
};
expr_byte classify_expression_byte(uint8_t b);

enum class eval_status : uint8_t {
  ok,
  divided_by_zero,    // `/` or `%` with a right operand of 0
  unknown_operator,   // a byte that is not one of the ten operators
  has_variable,       // the expression uses a run-time variable (no value here)
  malformed,          // too few operands, or not exactly one value left
};

// Applies one operator to two 16-bit operands; the result is reduced to 16 bits. Shifts count
// modulo 32. Leaves `result` alone unless the status is ok.
eval_status eval_operator(uint8_t op, uint16_t left, uint16_t right, uint16_t &result);
// Evaluates an expression code made of constants and operators only.
eval_status eval_expression(std::span<const uint8_t> expression, uint16_t &result);

// ---- building a code string -------------------------------------------------------------------

// Appends code bytes into a fixed space (the free part of an item arena). Once an append does
// not fit, `overflow` is set, that and every later append write nothing and return false.
struct code_builder {
  std::span<uint8_t> space;  // where the code is built; space[0] is its first byte
  size_t size = 0;           // bytes appended so far
  size_t run_at = 0;         // index of the current literal run's count byte
  bool new_run = true;       // the next literal byte starts a new run
  bool overflow = false;
};

inline code_builder start_code(std::span<uint8_t> space) { return code_builder{space}; }

// One raw byte (expression code, a length byte, string bytes); no run bookkeeping.
bool append_code_byte(code_builder &b, uint8_t byte);
// One literal byte: starts a new run when one must be started or the current run holds 127.
bool append_literal(code_builder &b, uint8_t byte);
// Literal bytes, split into runs of at most 127.
bool append_literals(code_builder &b, std::span<const uint8_t> bytes);
// Makes the next literal byte start a new run (done by every format element).
inline void break_run(code_builder &b) { b.new_run = true; }

// Appends the program that pushes the constant `value`: the single byte 0 for 0, otherwise the
// pieces bits 15..14, 13..7 and 6..0 that are not 0, shifted into place and or-ed together.
bool append_constant(code_builder &b, uint16_t value);
// The same program into `out` (at most 9 bytes); returns its length.
size_t encode_constant(uint16_t value, std::span<uint8_t, 9> out);

// Starts a format element for incremental compiling: appends the flags and a placeholder for
// the expression length, breaks the literal run. Returns the index of the placeholder; append
// the expression code with append_code_byte / append_constant, then call end_expression.
size_t begin_format_element(code_builder &b, uint8_t flags);
// Stores the length of the expression appended since begin_format_element. Returns false when
// it exceeds 255 (nothing is stored then) or the builder overflowed.
bool end_expression(code_builder &b, size_t length_at);
// A whole format element: flags, the expression code (1..255 bytes) and, for kind `st`, the
// string (0..255 bytes). Breaks the literal run. False when a length is out of range (nothing
// is appended then) or it does not fit.
bool append_format_element(code_builder &b, uint8_t flags, std::span<const uint8_t> expression,
                           std::span<const uint8_t> string = {});

// Appends the end byte 0. The code's length is then b.size - 1 and the code takes b.size bytes.
// False when it does not fit or the code is longer than 65535 bytes.
bool finish_code(code_builder &b);

// ---- walking a code string ------------------------------------------------------------------

enum class element_type : uint8_t { literal_run, format };

struct code_element {
  element_type type = element_type::literal_run;
  size_t offset = 0;                    // index of the element's lead byte in the code
  std::span<const uint8_t> literal;     // literal_run: its bytes
  uint8_t flags = 0;                    // format: the lead byte
  std::span<const uint8_t> expression;  // format: the expression code
  std::span<const uint8_t> string;      // format of kind `st`: the string bytes
};

enum class walk_status : uint8_t {
  element,  // `element` holds the next element
  end,      // the stored length is used up
  damaged,  // the element at `offset` is cut short by the stored length, or a 0x00 lead byte
            // stands before the end (the bytes after it would be lost); walking stops
};

// A walk over `code`: exactly the code's stored length of bytes, without the end byte.
struct code_walker {
  std::span<const uint8_t> code;
  size_t pos = 0;         // offset of the next element
  bool damaged = false;   // set at the first damaged element, which pos then points at
};

inline code_walker walk_code(std::span<const uint8_t> code) { return code_walker{code}; }
// Visits the next element. After `end` or `damaged` every further call returns the same status;
// after `damaged`, w.pos is the offset of the damaged element.
walk_status next_element(code_walker &w, code_element &element);

// Whether the whole code walks to its end without damage.
bool code_is_sound(std::span<const uint8_t> code);

// The send cost of a format element: its width for b, B, H, h, d, o (5 for `?`), 0 for `st`
// and for the undefined kind 6.
int format_cost(uint8_t flags);
// The send cost of a whole code: 1 per literal byte plus format_cost of each element; -1 when
// the code is damaged.
long send_cost(std::span<const uint8_t> code);
