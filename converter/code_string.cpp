// Printer-code strings: format_flags helpers, the variable and operator tables, the constant
// encoding, the bounded code builder and walker, the constant evaluator and send_cost.
#include "code_string.h"

#include <array>

namespace {

// Slots: 0 bit_image_mode, 1 send_bit_image, 2 bit_row_header, 3 after_bit_image,
// 4 line_feed, 5 form_feed, 6 normal_mode, 7 skip_spaces.
constexpr uint8_t slot_bit(int slot) { return static_cast<uint8_t>(1u << slot); }
// Bits 1 to 3, mask 0x0E. A variable with this mask is refused in the items for mode changes,
// feeds and skipping.
constexpr uint8_t image_items = slot_bit(1) | slot_bit(2) | slot_bit(3);

// Each row holds the letter in the source text, the byte in the expression code and the mask of
// admitting slots. A code from 0x80 to 0x9F without a row counts as unassigned.
constexpr std::array<code_variable, 11> variables = {{
    {'d', var_d, image_items | slot_bit(7)},
    {'c', var_c, every_code_item},
    {'w', 0x82, every_code_item},
    {'h', 0x83, every_code_item},
    {'p', 0x84, every_code_item},
    {'s', 0x86, image_items},
    {'r', 0x87, every_code_item},
    {'R', 0x88, every_code_item},
    {'v', var_v, every_code_item},
    {'x', 0x8A, every_code_item},
    {'y', 0x8B, every_code_item},
}};

// The rows must stand in the order of the op_ codes, because operator_for_code uses the distance
// from op_add as the index.
constexpr std::array<code_operator, 10> operators = {{
    {'+', op_add}, {'-', op_sub}, {'*', op_mul}, {'/', op_div}, {'%', op_mod},
    {'<', op_shl}, {'>', op_shr}, {'&', op_and}, {'|', op_or}, {'^', op_xor},
}};

// Indexed by format_kind. The two zero entries are kinds without a single letter of their own.
constexpr char kind_letters[8] = {'b', 'B', 'H', 'h', 'd', 'o', 0, 0};

// Limit for the code without its terminating zero.
constexpr size_t max_code_length = 0xFFFF;

}  // namespace

// ---- format_flags ---------------------------------------------------------------------------

char format_letter(format_kind kind) { return kind_letters[kind & 7]; }

int kind_from_letter(char letter) {
  // Stops before the two zero entries, so that a zero character does not match a kind.
  for (int k = 0; k < 6; ++k)
    if (kind_letters[k] == letter) return k;
  return -1;
}

bool width_allowed(format_kind kind, unsigned width) {
  // An `st` element has no width of its own. For the other kinds 0 is the width written as '?',
  // which `b` and `B` do not accept.
  if (kind == kind_st) return width == 0;
  if (kind == kind_none || width > 7) return false;
  return width != 0 || (kind != kind_b && kind != kind_B);
}

// ---- variables and operators ----------------------------------------------------------------

std::span<const code_variable> code_variables() { return variables; }

const code_variable *find_variable(char letter) {
  for (const code_variable &v : variables)
    if (v.letter == letter) return &v;
  return nullptr;
}

const code_variable *variable_for_code(uint8_t code) {
  for (const code_variable &v : variables)
    if (v.code == code) return &v;
  return nullptr;
}

bool variable_admitted(const code_variable &v, int slot) {
  // The range is tested before the shift: a negative count would be undefined, and a slot of 8 or
  // more has no bit in the mask.
  return slot >= 0 && slot < 8 && (v.items & slot_bit(slot)) != 0;
}

std::span<const code_operator> code_operators() { return operators; }

const code_operator *find_operator(char symbol) {
  for (const code_operator &o : operators)
    if (o.symbol == symbol) return &o;
  return nullptr;
}

const code_operator *operator_for_code(uint8_t code) {
  if (code < op_add || code > op_xor) return nullptr;
  return &operators[code - op_add];
}

expr_byte classify_expression_byte(uint8_t b) {
  // Only these two ranges have a special meaning; any other byte is a constant with its own value.
  // encode_constant emits constants below 0x80, so they cannot be taken for a variable or an
  // operator.
  if (b >= 0x80 && b <= 0x9F) return variable_for_code(b) ? expr_byte::variable
                                                         : expr_byte::unassigned_variable;
  if (b >= 0xC0 && b <= 0xDF) return b <= op_xor ? expr_byte::op
                                                : expr_byte::unassigned_operator;
  return expr_byte::constant;
}

eval_status eval_operator(uint8_t op, uint16_t left, uint16_t right, uint16_t &result) {
  // Unsigned 32-bit arithmetic keeps each step defined, even 65535 * 65535. The result is then cut
  // to 16 bits: 3 - 5 gives 65534, and 300 * 300 = 90000 gives 24464.
  uint32_t l = left, r = right, v;
  switch (op) {
    case op_add: v = l + r; break;
    case op_sub: v = l - r; break;
    case op_mul: v = l * r; break;
    case op_div: if (r == 0) return eval_status::divided_by_zero; v = l / r; break;
    case op_mod: if (r == 0) return eval_status::divided_by_zero; v = l % r; break;
    // The count is reduced because shifting a 32-bit value by 32 or more is undefined; a shift by
    // 33 acts as a shift by 1.
    case op_shl: v = l << (r % 32); break;
    case op_shr: v = l >> (r % 32); break;
    case op_and: v = l & r; break;
    case op_or: v = l | r; break;
    case op_xor: v = l ^ r; break;
    default: return eval_status::unknown_operator;
  }
  result = static_cast<uint16_t>(v);
  return eval_status::ok;
}

// Runs the postfix code on a stack: 10, 3, op_sub leaves 7. `result` is set only when the status
// is ok.
eval_status eval_expression(std::span<const uint8_t> expression, uint16_t &result) {
  std::array<uint16_t, 256> stack;
  size_t depth = 0;
  for (uint8_t b : expression) {
    switch (classify_expression_byte(b)) {
      case expr_byte::constant:
        if (depth == stack.size()) return eval_status::malformed;
        stack[depth++] = b;
        break;
      case expr_byte::variable:
      case expr_byte::unassigned_variable:
        // The first variable ends the evaluation, since its value is not known here.
        // compile_expression relies on this to tell constant operands from others.
        return eval_status::has_variable;
      case expr_byte::unassigned_operator:
        return eval_status::unknown_operator;
      case expr_byte::op: {
        if (depth < 2) return eval_status::malformed;
        uint16_t v = 0;
        eval_status s = eval_operator(b, stack[depth - 2], stack[depth - 1], v);
        if (s != eval_status::ok) return s;
        --depth;
        // The result replaces the left operand, so two values become one.
        stack[depth - 1] = v;
        break;
      }
    }
  }
  // A complete expression leaves exactly one value. Empty code and operands without an operator to
  // join them both end here.
  if (depth != 1) return eval_status::malformed;
  result = stack[0];
  return eval_status::ok;
}

// ---- building a code string -------------------------------------------------------------------

bool append_code_byte(code_builder &b, uint8_t byte) {
  // The overflow flag stays set and blocks later appends, so a caller can append several bytes and
  // test the flag once at the end.
  if (b.overflow || b.size >= b.space.size()) {
    b.overflow = true;
    return false;
  }
  b.space[b.size++] = byte;
  return true;
}

bool append_literal(code_builder &b, uint8_t byte) {
  if (b.overflow) return false;
  // A run is a count byte followed by its bytes. The count stops at 127 because a lead byte of
  // 0x80 or more means a format element, so 128 literals become runs of 127 and 1 and take 130
  // bytes.
  bool start = b.new_run || b.space[b.run_at] >= 127;
  // Both bytes must fit, so that a failed append leaves no empty run behind.
  if (b.size + (start ? 2 : 1) > b.space.size()) {
    b.overflow = true;
    return false;
  }
  if (start) {
    b.run_at = b.size;
    b.space[b.size++] = 0;
    b.new_run = false;
  }
  // The count is raised with each byte, so the run is complete after every append and needs no
  // closing step.
  ++b.space[b.run_at];
  b.space[b.size++] = byte;
  return true;
}

bool append_literals(code_builder &b, std::span<const uint8_t> bytes) {
  // Stops at the first byte that does not fit; the bytes before it stay in the builder.
  for (uint8_t byte : bytes)
    if (!append_literal(b, byte)) return false;
  return true;
}

size_t encode_constant(uint16_t value, std::span<uint8_t, 9> out) {
  size_t n = 0;
  // All three groups of a zero would be skipped below, leaving no code at all, so it gets a byte
  // of its own.
  if (value == 0) {
    out[n++] = 0x00;
    return n;
  }
  // Splits the value into 2, 7 and 7 bits, so that each constant byte stays below 0x80. 1000 has
  // the groups 0, 7 and 104 and becomes 7, 7, op_shl, 104, op_or. With all groups nonzero the code
  // takes 3 + 4 + 2 = 9 bytes, the size of `out`.
  uint8_t top = static_cast<uint8_t>(value >> 14);
  uint8_t middle = static_cast<uint8_t>((value >> 7) & 0x7F);
  uint8_t low = static_cast<uint8_t>(value & 0x7F);
  if (top != 0) {
    out[n++] = top;
    out[n++] = 14;
    out[n++] = op_shl;
  }
  if (middle != 0) {
    out[n++] = middle;
    out[n++] = 7;
    out[n++] = op_shl;
    if (top != 0) out[n++] = op_or;
  }
  if (low != 0) {
    out[n++] = low;
    if (top != 0 || middle != 0) out[n++] = op_or;
  }
  return n;
}

bool append_constant(code_builder &b, uint16_t value) {
  std::array<uint8_t, 9> program;
  size_t n = encode_constant(value, program);
  // All or nothing: a constant that does not fit whole adds no bytes.
  if (b.overflow || b.space.size() - b.size < n) {
    b.overflow = true;
    return false;
  }
  for (size_t i = 0; i < n; ++i) b.space[b.size++] = program[i];
  return true;
}

size_t begin_format_element(code_builder &b, uint8_t flags) {
  append_code_byte(b, flags);
  // The position of the length byte, which the caller keeps for end_expression.
  size_t length_at = b.size;
  append_code_byte(b, 0);
  break_run(b);
  return length_at;
}

bool end_expression(code_builder &b, size_t length_at) {
  if (b.overflow || length_at >= b.size) return false;
  // Counts the bytes behind the length byte: with that byte at index 5 and a size of 9, the
  // expression has 3 bytes. The length has to fit in one byte.
  size_t length = b.size - length_at - 1;
  if (length > 255) return false;
  b.space[length_at] = static_cast<uint8_t>(length);
  return true;
}

bool append_format_element(code_builder &b, uint8_t flags, std::span<const uint8_t> expression,
                           std::span<const uint8_t> string) {
  bool st = flags_kind(flags) == kind_st;
  // Unsuitable arguments return false without setting the overflow flag, so the builder stays
  // usable. Only a lack of room sets it.
  if ((flags & flag_format) == 0 || expression.empty() || expression.size() > 255 ||
      string.size() > 255 || (!st && !string.empty()))
    return false;
  // The flags, the expression's length byte and the expression, and for `st` also the string's
  // length byte, present even for an empty string.
  size_t need = 2 + expression.size() + (st ? 1 + string.size() : 0);
  if (b.overflow || b.space.size() - b.size < need) {
    b.overflow = true;
    return false;
  }
  b.space[b.size++] = flags;
  b.space[b.size++] = static_cast<uint8_t>(expression.size());
  for (uint8_t e : expression) b.space[b.size++] = e;
  if (st) {
    b.space[b.size++] = static_cast<uint8_t>(string.size());
    for (uint8_t c : string) b.space[b.size++] = c;
  }
  break_run(b);
  return true;
}

bool finish_code(code_builder &b) {
  // The length is tested before the zero is added, so the terminator does not count towards the
  // limit.
  if (b.overflow || b.size > max_code_length) return false;
  return append_code_byte(b, 0);
}

// ---- walking a code string ------------------------------------------------------------------

walk_status next_element(code_walker &w, code_element &element) {
  std::span<const uint8_t> code = w.code;
  if (w.damaged) return walk_status::damaged;
  if (w.pos >= code.size()) return walk_status::end;
  size_t at = w.pos;
  auto damaged = [&] {
    w.damaged = true;  // w.pos stays at the damaged element
    return walk_status::damaged;
  };
  uint8_t lead = code[at];
  size_t left = code.size() - at - 1;  // bytes after the lead byte
  element = code_element{};
  element.offset = at;
  // Zero is not a valid lead byte, so a walk has to be given the code without its terminator.
  if (lead == 0x00) return damaged();
  if (lead < 0x80) {
    if (lead > left) return damaged();
    element.type = element_type::literal_run;
    element.literal = code.subspan(at + 1, lead);
    w.pos = at + 1 + lead;
    return walk_status::element;
  }
  element.type = element_type::format;
  element.flags = lead;
  // This test has to come first: with no bytes left, `left - 1` below would wrap to a huge value
  // and let any length through.
  if (left < 1) return damaged();
  size_t e = code[at + 1];
  if (e > left - 1) return damaged();
  element.expression = code.subspan(at + 2, e);
  size_t next = at + 2 + e;
  if (flags_kind(lead) == kind_st) {
    if (next >= code.size()) return damaged();
    size_t s = code[next];
    if (s > code.size() - next - 1) return damaged();
    element.string = code.subspan(next + 1, s);
    next += 1 + s;
  }
  // The position moves only after every length has been checked. The element's spans point into
  // the walked code and hold no copy.
  w.pos = next;
  return walk_status::element;
}

// Checks that the elements fit exactly into the code, not what their expressions contain. Empty
// code passes.
bool code_is_sound(std::span<const uint8_t> code) {
  code_walker w = walk_code(code);
  code_element e;
  walk_status s;
  while ((s = next_element(w, e)) == walk_status::element) {
  }
  return s == walk_status::end;
}

int format_cost(uint8_t flags) {
  format_kind kind = flags_kind(flags);
  if (kind == kind_st || kind == kind_none) return 0;
  unsigned width = flags_width(flags);
  // Width 0, written as '?', is counted as 5; a fixed width counts as itself.
  return width == 0 ? 5 : static_cast<int>(width);
}

// Adds the bytes of the literal runs and the cost of the formats: a run of 3 and a format of width
// 3 give 6. Damaged code gives -1, not the sum reached so far.
long send_cost(std::span<const uint8_t> code) {
  code_walker w = walk_code(code);
  code_element e;
  walk_status s;
  long cost = 0;
  while ((s = next_element(w, e)) == walk_status::element)
    cost += e.type == element_type::literal_run ? static_cast<long>(e.literal.size())
                                                : format_cost(e.flags);
  return s == walk_status::end ? cost : -1;
}
