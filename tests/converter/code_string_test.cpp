// Printer-code strings: constant encoding, literal runs, format elements, the bounded walker,
// the operator evaluator, the variable and operator tables, and send_cost.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "code_string.h"

namespace {

using bytes = std::vector<uint8_t>;

// Builds into a buffer of exactly `capacity` bytes.
struct built {
  // Must stay declared before b: members are initialised in declaration order, and start_code is
  // handed this vector, so the reverse order would start the builder on a vector not yet
  // constructed.
  bytes space;
  code_builder b;
  explicit built(size_t capacity = 2048) : space(capacity), b(start_code(space)) {}
  // Copies just the first b.size bytes, so the unused tail of the buffer stays out of comparisons.
  // It can be called before finish_code, and the copy then has no end byte.
  bytes result() const { return bytes(space.begin(), space.begin() + b.size); }
};

// Sixteen bytes leave room to spare: the longest encoding in the table below, for 65535, takes
// nine.
bytes constant_program(uint16_t v) {
  built c(16);
  EXPECT_TRUE(append_constant(c.b, v));
  return c.result();
}

// A value is split into its low 7 bits, the next 7 bits and the top 2 bits, joined in postfix
// order with 0xC5 (shift left) and 0xC8 (or). 200 is 1 shifted by 7, giving 128, or 0x48, giving
// 200. A piece that is zero is left out, so 16385 goes straight from 1 shifted by 14 to the final
// 1.
TEST(code_constants, encodes_the_three_pieces) {
  struct row { uint16_t value; bytes code; };
  const row rows[] = {
      {0, {0x00}},
      {1, {0x01}},
      {127, {0x7F}},
      {128, {0x01, 0x07, 0xC5}},
      {200, {0x01, 0x07, 0xC5, 0x48, 0xC8}},
      {16384, {0x01, 0x0E, 0xC5}},
      {16385, {0x01, 0x0E, 0xC5, 0x01, 0xC8}},
      {49152 + 128, {0x03, 0x0E, 0xC5, 0x01, 0x07, 0xC5, 0xC8}},
      {65535, {0x03, 0x0E, 0xC5, 0x7F, 0x07, 0xC5, 0xC8, 0x7F, 0xC8}},
  };
  for (const row &r : rows) EXPECT_EQ(constant_program(r.value), r.code) << r.value;
}

TEST(code_constants, every_value_evaluates_back_to_itself) {
  // The counter is wider than the value under test; a uint16_t would wrap from 65535 to 0 and the
  // loop would not end.
  for (uint32_t v = 0; v <= 0xFFFF; ++v) {
    std::array<uint8_t, 9> program;
    size_t n = encode_constant(static_cast<uint16_t>(v), program);
    uint16_t got = 0;
    // Evaluates the first n bytes alone, because the rest of the array is uninitialised and would
    // be read as further program bytes.
    ASSERT_EQ(eval_expression(std::span(program).first(n), got), eval_status::ok) << v;
    ASSERT_EQ(got, v);
  }
}

// Lengths of the literal runs of a code made only of runs.
std::vector<int> run_lengths(const bytes &code) {
  std::vector<int> runs;
  code_walker w = walk_code(code);
  code_element e;
  while (next_element(w, e) == walk_status::element) {
    EXPECT_EQ(e.type, element_type::literal_run);
    runs.push_back(static_cast<int>(e.literal.size()));
  }
  // The loop above stops for a clean end and for damage alike, so this check tells a complete list
  // from one cut short by a bad element.
  EXPECT_FALSE(w.damaged);
  return runs;
}

// A run is a count byte followed by that many raw bytes. Counts stop at 127 because bytes with bit
// 7 set lead a format element. An exact multiple such as 254 must give two full runs and no empty
// third one, whose count byte 0x00 would read as the end of the code.
TEST(code_builder, splits_literal_runs_at_127) {
  struct row { size_t count; std::vector<int> runs; };
  const row rows[] = {{1, {1}}, {127, {127}}, {128, {127, 1}}, {200, {127, 73}},
                      {300, {127, 127, 46}}, {254, {127, 127}}};
  for (const row &r : rows) {
    bytes literal(r.count);
    // Since 7 is odd, the pattern repeats only after 256 bytes, so a byte lost or moved at a run
    // boundary shows. It also puts 0x00 and values above 0x7F inside runs, where they must pass
    // through as data.
    for (size_t i = 0; i < r.count; ++i) literal[i] = static_cast<uint8_t>(i * 7);
    built c;
    ASSERT_TRUE(append_literals(c.b, literal));
    ASSERT_TRUE(finish_code(c.b));
    bytes code = c.result();
    ASSERT_EQ(code.back(), 0x00);
    // The walker works on the stored length, which excludes the end byte; with the 0x00 left in,
    // it would report damage.
    code.pop_back();
    EXPECT_EQ(run_lengths(code), r.runs) << r.count;
    // The run bytes, concatenated, are the input.
    bytes joined;
    // A fresh walker is needed because run_lengths used up its own.
    code_walker w = walk_code(code);
    code_element e;
    while (next_element(w, e) == walk_status::element)
      joined.insert(joined.end(), e.literal.begin(), e.literal.end());
    EXPECT_EQ(joined, literal);
  }
  built c;
  bytes literal(200, 0x41);
  append_literals(c.b, literal);
  bytes code = c.result();
  EXPECT_EQ(code[0], 0x7F);
  // The second count byte follows the first count and its 127 literals, at offset 128, and holds
  // 200 - 127 = 73 = 0x49. Two count bytes make the size 202.
  EXPECT_EQ(code[128], 0x49);
  EXPECT_EQ(code.size(), 202u);
}

TEST(code_builder, builds_runs_elements_and_strings) {
  const uint8_t d[] = {0x80};
  {  // \e *\x27\b2 (an element without an expression carries d)
    built c;
    append_literals(c.b, bytes{0x1B, 0x2A, 0x27});
    ASSERT_TRUE(append_format_element(c.b, make_format_flags(kind_b, 2, false), d));
    ASSERT_TRUE(finish_code(c.b));
    // 0x03 counts the three literals, 0x82 is kind b with width 2, 0x01 is the expression length,
    // 0x80 is the variable d and 0x00 ends the code.
    EXPECT_EQ(c.result(), (bytes{0x03, 0x1B, 0x2A, 0x27, 0x82, 0x01, 0x80, 0x00}));
  }
  {  // \d3,x+200 compiled step by step
    built c;
    // The returned index is that of the expression's length byte, which is reserved here and
    // filled in by end_expression, so an expression can be appended without knowing its size
    // beforehand.
    size_t at = begin_format_element(c.b, make_format_flags(kind_d, 3, false));
    append_code_byte(c.b, find_variable('x')->code);
    append_constant(c.b, 200);
    append_code_byte(c.b, find_operator('+')->code);
    ASSERT_TRUE(end_expression(c.b, at));
    ASSERT_TRUE(finish_code(c.b));
    // The length 0x07 covers one byte for x, five for the constant 200 and one for the operator,
    // which comes after both operands.
    EXPECT_EQ(c.result(), (bytes{0xC3, 0x07, 0x8A, 0x01, 0x07, 0xC5, 0x48, 0xC8, 0xC0, 0x00}));
  }
  {  // \st,"AB" and \h?,0
    built c;
    const uint8_t ab[] = {0x41, 0x42}, zero[] = {0x00};
    ASSERT_TRUE(append_format_element(c.b, make_format_flags(kind_st, 0, false), d, ab));
    ASSERT_TRUE(append_format_element(c.b, make_format_flags(kind_h, 0, false), zero));
    ASSERT_TRUE(finish_code(c.b));
    // An st element has a second length byte and its string after the expression. In the last
    // element the first 0x00 is the constant zero, covered by its length byte 0x01; the second one
    // ends the code.
    EXPECT_EQ(c.result(), (bytes{0xF0, 0x01, 0x80, 0x02, 0x41, 0x42, 0xB0, 0x01, 0x00, 0x00}));
  }
}

// Neighbouring literals share a run by raising its count byte, as B and C do here. Once an element
// has been written, by either route, that count must not be raised again: the new literal would
// then lie outside the bytes it counts.
TEST(code_builder, a_literal_after_an_element_starts_a_new_run) {
  built c;
  const uint8_t d[] = {0x80};
  append_literal(c.b, 'A');
  append_format_element(c.b, 0x82, d);
  append_literal(c.b, 'B');
  append_literal(c.b, 'C');
  size_t at = begin_format_element(c.b, 0xC0);
  append_code_byte(c.b, 0x80);
  end_expression(c.b, at);
  append_literal(c.b, 'D');
  EXPECT_EQ(c.result(), (bytes{0x01, 'A', 0x82, 0x01, 0x80, 0x02, 'B', 'C', 0xC0, 0x01, 0x80,
                               0x01, 'D'}));
}

// Expression and string lengths are stored in one byte, so 255 is the largest accepted and 256 is
// refused. An empty expression is refused too.
TEST(code_builder, refuses_bad_lengths) {
  built c;
  bytes long_expression(256, 0x01), ok_expression(255, 0x01), long_string(256, 'x');
  EXPECT_FALSE(append_format_element(c.b, 0x82, long_expression));
  EXPECT_FALSE(append_format_element(c.b, 0x82, bytes{}));
  EXPECT_FALSE(append_format_element(c.b, 0xF0, bytes{0x80}, long_string));
  EXPECT_FALSE(append_format_element(c.b, 0x82, bytes{0x80}, bytes{'x'}));  // string on non-st
  // 0x42 has bit 7 clear, so a walker would take it for the count of a 66-byte literal run.
  EXPECT_FALSE(append_format_element(c.b, 0x42, bytes{0x80}));  // not a format lead byte
  EXPECT_EQ(c.b.size, 0u);
  // The overflow flag reports lack of room; a rejected argument leaves both it and the size as
  // they were.
  EXPECT_FALSE(c.b.overflow);
  EXPECT_TRUE(append_format_element(c.b, 0x82, ok_expression));

  built d;
  size_t at = begin_format_element(d.b, 0xC0);
  for (int i = 0; i < 256; ++i) append_code_byte(d.b, 0x01);
  // The default buffer has ample room for 256 bytes, so the refusal comes from the length alone.
  EXPECT_FALSE(end_expression(d.b, at));
  EXPECT_EQ(d.space[at], 0x00);  // nothing stored
}

TEST(code_builder, never_writes_past_its_space) {
  // The builder gets the first part of a buffer; the rest must stay untouched.
  for (size_t capacity = 0; capacity < 30; ++capacity) {
    bytes buffer(capacity + 8, 0xEE);
    code_builder b = start_code(std::span(buffer).first(capacity));
    std::array<uint8_t, 9> program;
    size_t n = encode_constant(65535, program);
    // The && chain stops at the first refusal, so no later, smaller append can slip into the space
    // that is left.
    bool ok = append_literals(b, bytes(5, 'a')) &&
              append_format_element(b, 0xF0, bytes{0x80}, bytes{'s', 't'}) &&
              append_format_element(b, 0xC0, std::span(program).first(n)) &&
              append_literal(b, 'z') && finish_code(b);
    // Run: count and 5 bytes. The st element: lead, length, 1 byte, length and 2 bytes. The d
    // element: lead, length and the 9-byte constant. Then a run of one, and the end byte.
    const size_t needed = 6 + 6 + 11 + 2 + 1;
    EXPECT_EQ(ok, capacity >= needed) << capacity;
    EXPECT_EQ(b.overflow, capacity < needed);
    EXPECT_LE(b.size, capacity);
    for (size_t i = capacity; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << capacity;
    // Appends are whole or nothing: what was built walks cleanly (no half-made element).
    size_t body = ok ? b.size - 1 : b.size;
    EXPECT_TRUE(code_is_sound(std::span(buffer).first(body))) << capacity;
  }
  // A run whose count byte fits but whose first byte does not is not left behind.
  bytes buffer(1 + 4, 0xEE);
  code_builder b = start_code(std::span(buffer).first(1));
  EXPECT_FALSE(append_literal(b, 'a'));
  EXPECT_EQ(b.size, 0u);
  EXPECT_EQ(buffer[0], 0xEE);
}

TEST(code_builder, finish_refuses_a_code_longer_than_16_bits) {
  // More room than the code needs, so that the refusal below comes from the 16-bit limit and not
  // from a full buffer.
  built c(70000);
  ASSERT_TRUE(append_literals(c.b, bytes(65023, 'a')));  // and 512 count bytes
  EXPECT_EQ(c.b.size, 65535u);
  // Finishing a copy leaves the size in c.b at 65535, so the same code can be extended by one more
  // literal.
  code_builder copy = c.b;
  EXPECT_TRUE(finish_code(copy));
  // 65023 literals make 511 full runs and one of 126, so this byte joins the last run without a
  // new count byte and the size becomes 65536, one too many.
  append_literal(c.b, 'a');
  EXPECT_FALSE(finish_code(c.b));
}

TEST(code_flags, lead_bytes_and_widths) {
  EXPECT_EQ(make_format_flags(kind_b, 2, false), 0x82);
  EXPECT_EQ(make_format_flags(kind_b, 2, true), 0x8A);
  EXPECT_EQ(make_format_flags(kind_B, 7, false), 0x97);
  EXPECT_EQ(make_format_flags(kind_H, 0, false), 0xA0);
  EXPECT_EQ(make_format_flags(kind_h, 1, false), 0xB1);
  EXPECT_EQ(make_format_flags(kind_d, 3, false), 0xC3);
  EXPECT_EQ(make_format_flags(kind_o, 5, false), 0xD5);
  EXPECT_EQ(make_format_flags(kind_st, 0, false), 0xF0);
  EXPECT_EQ(make_format_flags(kind_st, 0, true), 0xF8);
  EXPECT_EQ(flags_kind(0xF8), kind_st);
  EXPECT_EQ(flags_kind(0xE3), kind_none);
  EXPECT_EQ(flags_width(0xC0), 0u);
  EXPECT_TRUE(flags_has_i(0x8A));
  EXPECT_FALSE(flags_has_i(0x82));

  // The letters stand in the order of the enum values, so the index serves as the kind in both
  // directions.
  const char *letters = "bBHhdo";
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(format_letter(static_cast<format_kind>(k)), letters[k]);
    EXPECT_EQ(kind_from_letter(letters[k]), k);
  }
  EXPECT_EQ(kind_from_letter('s'), -1);
  EXPECT_EQ(kind_from_letter('x'), -1);
  EXPECT_EQ(format_letter(kind_none), 0);

  EXPECT_FALSE(width_allowed(kind_b, 0));
  EXPECT_FALSE(width_allowed(kind_B, 0));
  EXPECT_TRUE(width_allowed(kind_H, 0));
  EXPECT_TRUE(width_allowed(kind_o, 0));
  EXPECT_TRUE(width_allowed(kind_b, 7));
  EXPECT_FALSE(width_allowed(kind_d, 8));
  EXPECT_TRUE(width_allowed(kind_st, 0));
  EXPECT_FALSE(width_allowed(kind_st, 1));
  EXPECT_FALSE(width_allowed(kind_none, 1));
}

TEST(code_tables, variables_and_the_items_that_admit_them) {
  const char *letters = "dcwhpsrRvxy";
  const uint8_t codes[] = {0x80, 0x81, 0x82, 0x83, 0x84, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B};
  ASSERT_EQ(code_variables().size(), 11u);
  for (int i = 0; i < 11; ++i) {
    const code_variable *v = find_variable(letters[i]);
    ASSERT_NE(v, nullptr) << letters[i];
    EXPECT_EQ(v->code, codes[i]);
    // Comparing pointers checks that lookup by letter and by code reach the same table entry, not
    // just equal ones.
    EXPECT_EQ(variable_for_code(codes[i]), v);
    // Slots are indexes of code items. Of the eleven variables, d is limited to slots 1, 2, 3 and
    // 7 and s to 1, 2 and 3; the others are admitted in all eight.
    for (int slot = 0; slot < 8; ++slot) {
      bool expected = true;
      if (letters[i] == 'd') expected = slot == 1 || slot == 2 || slot == 3 || slot == 7;
      if (letters[i] == 's') expected = slot == 1 || slot == 2 || slot == 3;
      EXPECT_EQ(variable_admitted(*v, slot), expected) << letters[i] << slot;
    }
    // Slot 8 is past the last item and is refused even for variables without a restriction.
    EXPECT_FALSE(variable_admitted(*v, 8));
  }
  EXPECT_EQ(find_variable('D'), nullptr);
  EXPECT_EQ(find_variable('z'), nullptr);
  EXPECT_EQ(variable_for_code(0x85), nullptr);
  EXPECT_EQ(variable_for_code(0x8C), nullptr);

  const char *symbols = "+-*/%<>&|^";
  for (int i = 0; i < 10; ++i) {
    const code_operator *o = find_operator(symbols[i]);
    ASSERT_NE(o, nullptr);
    // An operator's code is 0xC0 plus its position in the symbol string, so reordering the symbols
    // would change the stored codes.
    EXPECT_EQ(o->code, 0xC0 + i);
    EXPECT_EQ(operator_for_code(static_cast<uint8_t>(0xC0 + i)), o);
  }
  EXPECT_EQ(find_operator('.'), nullptr);
  EXPECT_EQ(operator_for_code(0xCA), nullptr);

  struct row { uint8_t byte; expr_byte is; };
  // The top three bits decide: 0x80 to 0x9F is the variable range and 0xC0 to 0xDF the operator
  // range, each with unassigned codes, and bytes outside both are constants. The rows probe the
  // edges of these ranges.
  const row rows[] = {
      {0x00, expr_byte::constant}, {0x7F, expr_byte::constant},
      {0x80, expr_byte::variable}, {0x8B, expr_byte::variable},
      {0x85, expr_byte::unassigned_variable}, {0x8C, expr_byte::unassigned_variable},
      {0x9F, expr_byte::unassigned_variable}, {0xA0, expr_byte::constant},
      {0xBF, expr_byte::constant}, {0xC0, expr_byte::op}, {0xC9, expr_byte::op},
      {0xCA, expr_byte::unassigned_operator}, {0xDF, expr_byte::unassigned_operator},
      {0xE0, expr_byte::constant}, {0xFF, expr_byte::constant},
  };
  for (const row &r : rows) EXPECT_EQ(classify_expression_byte(r.byte), r.is) << int(r.byte);
}

TEST(code_eval, operators_work_in_16_bits) {
  struct row { uint8_t op; uint16_t l, r, result; };
  // Results keep their low 16 bits: 300 * 300 = 90000, less 65536, is 24464. Shift counts are
  // taken modulo 32, so shifting by 33 acts as 1 and by 32 as 0, while a left shift of 1 by 16
  // pushes the bit out.
  const row rows[] = {
      {op_add, 65535, 2, 1},     {op_sub, 3, 5, 65534},    {op_mul, 300, 300, 24464},
      {op_div, 7, 2, 3},         {op_div, 65535, 65535, 1}, {op_mod, 7, 3, 1},
      {op_shl, 1, 15, 32768},    {op_shl, 1, 16, 0},       {op_shl, 1, 33, 2},
      {op_shr, 0x8000, 15, 1},   {op_shr, 0x8000, 32, 0x8000}, {op_and, 0xF0F0, 0xFF00, 0xF000},
      {op_or, 0xF0F0, 0x0F00, 0xFFF0}, {op_xor, 0xFFFF, 0x00FF, 0xFF00},
  };
  for (const row &r : rows) {
    uint16_t got = 0;
    ASSERT_EQ(eval_operator(r.op, r.l, r.r, got), eval_status::ok);
    EXPECT_EQ(got, r.result) << int(r.op) << " " << r.l << " " << r.r;
  }
  uint16_t kept = 42;
  EXPECT_EQ(eval_operator(op_div, 5, 0, kept), eval_status::divided_by_zero);
  EXPECT_EQ(eval_operator(op_mod, 5, 0, kept), eval_status::divided_by_zero);
  EXPECT_EQ(eval_operator(0xCA, 5, 1, kept), eval_status::unknown_operator);
  // A failed operation must leave the caller's result variable untouched.
  EXPECT_EQ(kept, 42);
}

TEST(code_eval, whole_expressions) {
  struct row { bytes code; eval_status status; uint16_t value; };
  // In {1, 0xCB} an operand is missing as well, yet the unknown operator is what gets reported. An
  // expression must leave exactly one value, so both the empty one and {1, 2} are malformed.
  const row rows[] = {
      {{1, 2, 0xC0, 3, 0xC2}, eval_status::ok, 9},   // (1+2)*3
      {{1, 2, 3, 0xC2, 0xC0}, eval_status::ok, 7},   // 1+(2*3)
      {{0xA5}, eval_status::ok, 0xA5},               // a never-produced byte is a constant
      {{1, 0, 0xC3}, eval_status::divided_by_zero, 0},
      {{1, 0xCB}, eval_status::unknown_operator, 0},
      {{0x8A, 1, 0xC0}, eval_status::has_variable, 0},
      {{0x85}, eval_status::has_variable, 0},
      {{1, 0xC0}, eval_status::malformed, 0},
      {{1, 2}, eval_status::malformed, 0},
      {{}, eval_status::malformed, 0},
  };
  for (const row &r : rows) {
    uint16_t got = 0;
    EXPECT_EQ(eval_expression(r.code, got), r.status);
    // The zeros in the failing rows are fillers and are not compared.
    if (r.status == eval_status::ok) {
      EXPECT_EQ(got, r.value);
    }
  }
  bytes deep(300, 1);  // more values than any 255-byte expression can push
  uint16_t got = 0;
  EXPECT_EQ(eval_expression(deep, got), eval_status::malformed);
}

TEST(code_walker, visits_every_kind_of_element) {
  const bytes code = {0x02, 0x1B, 0x40, 0xC3, 0x01, 0x8A, 0xF8, 0x01, 0x80, 0x02, 0x00, 0xFF,
                      0x01, 0x00};
  code_walker w = walk_code(code);
  code_element e;
  ASSERT_EQ(next_element(w, e), walk_status::element);
  EXPECT_EQ(e.type, element_type::literal_run);
  EXPECT_EQ(bytes(e.literal.begin(), e.literal.end()), (bytes{0x1B, 0x40}));
  ASSERT_EQ(next_element(w, e), walk_status::element);
  EXPECT_EQ(e.type, element_type::format);
  // The offset is that of the element's lead byte: the first run takes a count byte and two
  // literals, so the element starts at 3.
  EXPECT_EQ(e.offset, 3u);
  EXPECT_EQ(e.flags, 0xC3);
  EXPECT_EQ(bytes(e.expression.begin(), e.expression.end()), (bytes{0x8A}));
  EXPECT_TRUE(e.string.empty());
  ASSERT_EQ(next_element(w, e), walk_status::element);
  EXPECT_EQ(e.flags, 0xF8);
  // The 0x00 in the string is data, since the walker follows the stored lengths and does not
  // search for an end byte.
  EXPECT_EQ(bytes(e.string.begin(), e.string.end()), (bytes{0x00, 0xFF}));
  ASSERT_EQ(next_element(w, e), walk_status::element);
  EXPECT_EQ(bytes(e.literal.begin(), e.literal.end()), (bytes{0x00}));  // a raw 0 byte
  EXPECT_EQ(next_element(w, e), walk_status::end);
  EXPECT_EQ(next_element(w, e), walk_status::end);
  EXPECT_TRUE(code_is_sound(bytes{}));
}

TEST(code_walker, reports_damage_and_never_reads_past_the_stored_length) {
  // The position expected is the start of the faulty element, not the byte where the shortage was
  // noticed: in the second row a sound run fills offsets 0 and 1, and the bare lead byte sits at
  // 2.
  struct row { bytes code; size_t damaged_at; };
  const row rows[] = {
      {{0x03, 'a', 'b'}, 0},                      // run longer than what is left
      {{0x01, 'a', 0x82}, 2},                     // element without its length byte
      {{0x82, 0x02, 0x80}, 0},                    // expression longer than what is left
      {{0xF0, 0x01, 0x80}, 0},                    // st without its string length
      {{0xF0, 0x01, 0x80, 0x03, 'a', 'b'}, 0},    // string longer than what is left
      {{0x01, 'a', 0x00, 0x01, 'b'}, 2},          // an end byte before the stored length
  };
  for (const row &r : rows) {
    // Each code sits alone in a heap block of its exact size, so a read past it is caught by
    // the sanitizer build.
    auto block = std::make_unique<uint8_t[]>(r.code.size());
    std::copy(r.code.begin(), r.code.end(), block.get());
    std::span<const uint8_t> code(block.get(), r.code.size());
    code_walker w = walk_code(code);
    code_element e;
    walk_status s;
    while ((s = next_element(w, e)) == walk_status::element) {
    }
    EXPECT_EQ(s, walk_status::damaged);
    EXPECT_TRUE(w.damaged);
    EXPECT_EQ(w.pos, r.damaged_at);
    // Damage is final: another call repeats it instead of resuming inside the broken element.
    EXPECT_EQ(next_element(w, e), walk_status::damaged);
    EXPECT_FALSE(code_is_sound(code));
    // The cost -1 keeps a damaged code apart from an empty one, which costs 0.
    EXPECT_EQ(send_cost(code), -1);
  }
}

TEST(code_cost, counts_literals_and_widths) {
  built c;
  append_literals(c.b, bytes{0x1B, 0x2A, 0x27});                 // 3
  append_format_element(c.b, 0x82, bytes{0x80});                 // b2: 2
  append_format_element(c.b, 0x8F, bytes{0x80});                 // b7 with I: 7
  append_format_element(c.b, 0xB0, bytes{0x00});                 // h?: 5
  append_format_element(c.b, 0xF0, bytes{0x80}, bytes{'A', 'B'});  // st: 0
  append_literal(c.b, 'x');                                      // 1
  EXPECT_EQ(send_cost(c.result()), 3 + 2 + 7 + 5 + 0 + 1);
  EXPECT_EQ(send_cost(bytes{}), 0);
  EXPECT_EQ(format_cost(0xE3), 0);
}

}  // namespace
