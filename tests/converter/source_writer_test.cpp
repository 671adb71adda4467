// The source file writer: code text (escapes, format elements, folded infix expressions, line
// breaks), its error messages, the item lines of a whole file, and its work-area bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "code_string.h"
#include "message_capture.h"
#include "messages.h"
#include "printer_definition.h"
#include "source_writer.h"
#include "test_support.h"

namespace {

using bytes = std::vector<uint8_t>;

std::string repeat(std::string_view s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

bytes concat(std::initializer_list<bytes> parts) {
  bytes r;
  for (const bytes &p : parts) r.insert(r.end(), p.begin(), p.end());
  return r;
}

bytes times(const bytes &b, int n) {
  bytes r;
  for (int i = 0; i < n; ++i) r.insert(r.end(), b.begin(), b.end());
  return r;
}

struct code_result {
  int status;
  std::string text;      // what write_code_text printed (binary stream: "\n" line ends)
  std::string messages;  // the message stream
};

code_result write_code(const bytes &code, int slot = slot_send_bit_image, int scratch_size = 2048) {
  message_capture messages;
  std::string out_name = messages.dir / "out";
  FILE *out = std::fopen(out_name.c_str(), "wb");
  EXPECT_NE(out, nullptr);
  std::vector<char> scratch(scratch_size);
  parse_context ctx = make_parse_context("x.src", nullptr, 0, scratch.data(), scratch_size);
  ctx.stream = out;
  int status = write_code_text(code, slot, ctx);
  std::fclose(out);
  return {status, ts::read_file(out_name).value_or("<none>"), messages.take()};
}

const std::string err = "x.src: *ERROR* ";

TEST(source_code_text, rows_of_code_bytes) {
  struct row { bytes code; std::string text; };
  const row rows[] = {
      {{0x03, 0x41, 0x20, 0x42}, " A \\s B\n"},
      {{0x02, 0x5C, 0x41}, " \\  A\n"},
      {{0x02, 0x0D, 0x0A}, " \\r \\n\n"},
      {{0x03, 0x0D, 0x0A, 0x41}, " \\r \\n\n\tA\n"},
      {{0x82, 0x01, 0x80}, " \\b2,d\n"},
      {{0xC3, 0x07, 0x8A, 0x01, 0x07, 0xC5, 0x48, 0xC8, 0xC0}, " \\d3,x+200\n"},
      {{0x82, 0x05, 0x8A, 0x81, 0xC2, 0x01, 0xC6}, " \\b2,x*c>1\n"},
      {{0xF0, 0x01, 0x80, 0x02, 0x41, 0x42}, " \\st,d,\"AB\"\n"},
      {{0xC0, 0x05, 0x8A, 0x01, 0x02, 0xC0, 0xC0}, " \\d?,x+3\n"},
      {{0xC0, 0x05, 0x8A, 0x01, 0xC0, 0x02, 0xC0}, " \\d?,x+1+2\n"},
      {{0xC0, 0x05, 0x8A, 0x8B, 0x89, 0xC0, 0xC1}, " \\d?,x-(y+v)\n"},
      // Escapes: short forms, hexadecimal for the rest (vertical tab included), a plain
      // semicolon away from the start of a line.
      {{0x07, 0x09, 0x0C, 0x1B, 0x0B, 0x00, 0x7F, 0xFF}, " \\t \\f \\e \\x0B \\x00 \\x7F \\xFF\n"},
      {{0x04, 0x3B, 0x22, 0x2C, 0x7E}, " ;\",~\n"},
      // Plain characters get a blank after an escape or an element, none after each other.
      {{0x01, 0x1B, 0x82, 0x01, 0x8A, 0x03, 0x40, 0x41, 0x1B}, " \\e \\b2,x @A \\e\n"},
      // Every kind letter and width, the I flag; an st element loses its I flag.
      {{0xA4, 0x01, 0x8A, 0xB0, 0x01, 0x00, 0xD7, 0x01, 0x8A, 0x91, 0x01, 0x8A, 0x8A, 0x01, 0x8A},
       " \\H4,x \\h?,0 \\o7,x \\B1,x \\b2I,x\n"},
      {{0xF8, 0x01, 0x8A, 0x01, 0x41}, " \\st,x,\"A\"\n"},
      // Inside an st string: a double quote as its hexadecimal escape, a line feed without a
      // line end (a string cannot go on on the next line), blanks before escapes only.
      {{0xF0, 0x01, 0x8A, 0x05, 0x22, 0x0A, 0x41, 0x42, 0x5C}, " \\st,x,\" \\x22 \\n AB \\ \"\n"},
      {{0xF0, 0x01, 0x8A, 0x00}, " \\st,x,\"\"\n"},
      // Folding: constant pieces, wrap-around, grouping kept with the fewest parentheses.
      {{0x82, 0x01, 0xA0}, " \\b2,160\n"},
      {{0x82, 0x09, 0x03, 0x0E, 0xC5, 0x7F, 0x07, 0xC5, 0xC8, 0x7F, 0xC8}, " \\b2,65535\n"},
      {{0x82, 0x03, 0x03, 0x05, 0xC1}, " \\b2,65534\n"},
      {{0x82, 0x05, 0x8A, 0x01, 0xC0, 0x02, 0xC2}, " \\b2,x+1*2\n"},
      {{0x82, 0x07, 0x8A, 0x8B, 0x01, 0x89, 0xC0, 0xC1, 0xC2}, " \\b2,x*(y-(1+v))\n"},
      {{0x82, 0x07, 0x01, 0x02, 0xC0, 0x8A, 0x04, 0xC0, 0xC2}, " \\b2,3*(x+4)\n"},
      {{0x82, 0x07, 0x8A, 0x8B, 0xC7, 0x8B, 0x8A, 0xC9, 0xC8}, " \\b2,x&y|(y^x)\n"},
      {{0x82, 0x05, 0x8A, 0x0C, 0x02, 0xC4, 0xC3}, " \\b2,x/0\n"},
      {{}, "\n"},
  };
  for (const row &r : rows) {
    code_result got = write_code(r.code);
    EXPECT_EQ(got.status, 0) << r.text;
    EXPECT_EQ(got.text, r.text);
    EXPECT_EQ(got.messages, "") << r.text;
  }
}

TEST(source_code_text, implicit_d_is_written_bare_where_d_may_not_be_named) {
  const bytes b2 = {0x82, 0x01, 0x80};
  const bytes st = {0xF0, 0x01, 0x80, 0x02, 0x41, 0x42};
  const bool admits[CODE_SLOTS] = {false, true, true, true, false, false, false, true};
  for (int slot = 0; slot < CODE_SLOTS; ++slot) {
    EXPECT_EQ(write_code(b2, slot).text, admits[slot] ? " \\b2,d\n" : " \\b2\n") << slot;
    EXPECT_EQ(write_code(st, slot).text, admits[slot] ? " \\st,d,\"AB\"\n" : " \\st,\"AB\"\n")
        << slot;
  }
  // A bare element is followed by a blank, so a comma after it stays a literal byte.
  EXPECT_EQ(write_code({0x82, 0x01, 0x80, 0x01, 0x2C}, slot_bit_image_mode).text, " \\b2 ,\n");
  EXPECT_EQ(write_code({0x8A, 0x01, 0x80}, slot_normal_mode).text, " \\b2I\n");
  // Only the whole expression d is the implicit one.
  EXPECT_EQ(write_code({0x82, 0x03, 0x80, 0x01, 0xC0}, slot_bit_image_mode).text, " \\b2,d+1\n");
  // Old-generation fields multiply by v, or shift, before c: no letters say that, so the whole
  // expression is written and no letter besides it (a letter would apply a second time).
  struct old_field { bytes expression; const char *text; };
  const old_field fields[] = {
      {{0x80, 0x89, 0xC2, 0x81, 0xC2}, "\\d3,d*v*c"},
      {{0x80, 0x89, 0xC2, 0x01, 0xC6, 0x81, 0xC2}, "\\d3,d*v>1*c"},
      {{0x80, 0x01, 0xC6, 0x81, 0xC2}, "\\d3,d>1*c"},
      {{0x80, 0x81, 0xC2, 0x89, 0xC2, 0x02, 0xC6}, nullptr},  // letters alone: \d3MTDD
  };
  for (const old_field &f : fields) {
    bytes code = concat({{0xC3, uint8_t(f.expression.size())}, f.expression});
    for (int slot : {slot_line_feed, slot_skip_spaces}) {
      std::string expected = f.text ? std::string(" ") + f.text + "\n"
                             : slot == slot_line_feed ? " \\d3MTDD\n"
                                                      : " \\d3,d*c*v>2\n";
      EXPECT_EQ(write_code(code, slot).text, expected) << slot;
    }
  }
  // Breaks fall where they would with ",d": eight bare elements fill the first line.
  EXPECT_EQ(write_code(times(b2, 9), slot_bit_image_mode).text,
            repeat(" \\b2", 8) + "\n\t\\b2\n");
}

TEST(source_code_text, long_items_break_after_escapes_and_elements) {
  const bytes esc = {0x1B};
  // 18 escapes take the estimate from 12 past 64; the next line starts with a tab at 0.
  EXPECT_EQ(write_code(concat({{30}, times(esc, 30)})).text,
            repeat(" \\e", 18) + "\n\t\\e" + repeat(" \\e", 11) + "\n");
  // A semicolon that starts a continuation line is escaped, later ones are not.
  EXPECT_EQ(write_code(concat({{20}, times(esc, 18), {0x3B, 0x3B}})).text,
            repeat(" \\e", 18) + "\n\t\\x3B ;\n");
  // Plain characters never break a line.
  EXPECT_EQ(write_code(concat({{100}, bytes(100, 'A')})).text, " " + std::string(100, 'A') + "\n");
  // Elements count 6 plus their expression; the line ends after the one that passes 64, and a
  // plain character or an escape after the break starts the next line with a tab alone.
  const bytes x = {0x82, 0x01, 0x8A};
  EXPECT_EQ(write_code(times(x, 10)).text, repeat(" \\b2,x", 8) + "\n\t\\b2,x \\b2,x\n");
  EXPECT_EQ(write_code(concat({times(x, 8), {0x01, 'A'}})).text,
            repeat(" \\b2,x", 8) + "\n\tA\n");
  EXPECT_EQ(write_code(concat({times(x, 8), {0x01, 0x1B}})).text,
            repeat(" \\b2,x", 8) + "\n\t\\e\n");
  // Constants count their digits, parentheses count 2: both elements below count 11.
  const bytes big = {0x82, 0x09, 0x03, 0x0E, 0xC5, 0x7F, 0x07, 0xC5, 0xC8, 0x7F, 0xC8};
  EXPECT_EQ(write_code(times(big, 6)).text, repeat(" \\b2,65535", 5) + "\n\t\\b2,65535\n");
  const bytes paren = {0x82, 0x05, 0x8A, 0x8B, 0x89, 0xC0, 0xC1};
  EXPECT_EQ(write_code(times(paren, 6)).text, repeat(" \\b2,x-(y+v)", 5) + "\n\t\\b2,x-(y+v)\n");
  // A line feed ends the line at once; nothing more is added at the end of the item.
  EXPECT_EQ(write_code({0x03, 0x41, 0x0A, 0x42}).text, " A \\n\n\tB\n");
}

TEST(source_code_text, codes_that_cannot_be_written) {
  const std::string invalid = err + "Invalid expression found.\n" + err +
                              "(The operator has too few operand(s)).\n";
  const std::string div = err + "Divided by zero while evaluating the expression.\n";
  struct row { bytes code; std::string text; std::string messages; };
  const row rows[] = {
      {{0x01, 0x41, 0x82, 0x03, 0x01, 0x00, 0xC3}, " A", div},
      {{0x82, 0x03, 0x07, 0x00, 0xC4}, "", div},
      {{0xC0, 0x02, 0x8A, 0xC0}, " \\d?,", invalid},
      {{0x82, 0x00}, " \\b2,", invalid},
      {{0x82, 0x01, 0xC0}, " \\b2,", invalid},
      {{0x82, 0x03, 0x01, 0x8A, 0x8B}, " \\b2,", invalid},
      {{0x82, 0x04, 0x8A, 0x8B, 0xC0, 0xC0}, " \\b2,", invalid},
      {{0x82, 0x01, 0x8C}, " \\b2,", err + "\nUnknown value 8C.\n"},
      {{0x82, 0x03, 0x8A, 0x85, 0xC0}, " \\b2,x+", err + "\nUnknown value 85.\n"},
      {{0x82, 0x03, 0x01, 0x02, 0xCA}, "", err + "Unknown operator CA.\n"},
      {{0x82, 0x03, 0x8A, 0x01, 0xDF}, " \\b2,x", err + "Unknown operator DF.\n"},
      {{0xE2, 0x01, 0x8A}, " ", err + "Unknown output format 60.\n"},
      {{0x82, 0x05, 0x8A}, "", err + "Damaged printer code in send_bit_image.\n"},
      {{0x05, 0x41, 0x42}, "", err + "Damaged printer code in send_bit_image.\n"},
      {{0xF0, 0x01, 0x80, 0x05, 0x41}, "", err + "Damaged printer code in send_bit_image.\n"},
      {{0x01, 0x41, 0x00, 0x01, 0x42}, " A", err + "Damaged printer code in send_bit_image.\n"},
  };
  for (const row &r : rows) {
    code_result got = write_code(r.code);
    EXPECT_EQ(got.status, -1) << r.messages;
    EXPECT_EQ(got.text, r.text) << r.messages;
    EXPECT_EQ(got.messages, r.messages);
  }
}

TEST(source_code_text, expression_entries_stay_inside_the_scratch) {
  // x 1 + needs three entries at once (x is not a constant, so nothing folds).
  const bytes code = {0x82, 0x03, 0x8A, 0x01, 0xC0};
  code_result small = write_code(code, slot_send_bit_image, 11);
  EXPECT_EQ(small.status, -1);
  EXPECT_EQ(small.messages, err + "Not enough work space for the expression.\n");
  code_result fits = write_code(code, slot_send_bit_image, 12);
  EXPECT_EQ(fits.status, 0);
  EXPECT_EQ(fits.text, " \\b2,x+1\n");
  // Folding frees entries: 1 2 + 3 + ... never holds more than two.
  EXPECT_EQ(write_code({0x82, 0x05, 0x01, 0x02, 0xC0, 0x03, 0xC0}, slot_send_bit_image, 8).text,
            " \\b2,6\n");
}

// ---- whole files ----------------------------------------------------------------------------

printer_definition empty_definition() {
  printer_definition def;
  clear_definition(def);
  def.version = 1;
  return def;
}

void set_code(printer_definition &def, int slot, const bytes &code) {
  // The record's codes carry their end byte; keep the storage alive with the test's bytes.
  static std::vector<bytes> keep;
  keep.push_back(code);
  keep.back().push_back(0);
  def.code_items[slot] = keep.back().data();
  def.code_lengths[slot] = static_cast<int32_t>(code.size());
}

const char *const comment = "This file was generated from x.cfg by vandro automatically.";
const std::string comment_line = "; This file was generated from x.cfg by vandro automatically.\n";

struct file_result { int status; std::string text; std::string messages; };

file_result write_file(const printer_definition &def, int scratch_size = 1900,
                       const char *comment_text = comment) {
  message_capture messages;
  std::string name = messages.dir / "x.src";
  std::vector<char> scratch(scratch_size);
  int status = write_source_file(name.c_str(), comment_text, def,
                                 scratch_size ? scratch.data() : nullptr, scratch_size);
  std::string text = ts::read_file(name).value_or("<none>");
  std::string m = messages.take();
  // Messages name the output file; show them with its plain name.
  for (size_t at; (at = m.find(name)) != std::string::npos;) m.replace(at, name.size(), "x.src");
  return {status, text, m};
}

TEST(source_file, the_six_line_example) {
  printer_definition def = empty_definition();
  def.integer_items[slot_pins] = 3;
  def.integer_items[slot_dpi] = 180;
  def.integer_items[slot_upper_position] = 0x20;
  def.string_items[slot_name] = "Test";
  def.integer_items[slot_encode] = 1;
  def.string_items[slot_encode_info] = "";
  set_code(def, slot_bit_image_mode, {0x02, 0x1B, 0x40});
  file_result got = write_file(def);
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.messages, "");
  EXPECT_EQ(got.text, ts::text(comment_line +
                               "pins               : 24\n"
                               "dpi                : 180\n"
                               "upper_position     : HIGH_BIT NON_MOVING\n"
                               "name               : Test\n"
                               "encode             : HEX\n"
                               "bit_image_mode     : \\e @\n"));
}

TEST(source_file, every_item_in_its_order) {
  printer_definition def = empty_definition();
  for (int slot = 0; slot < INTEGER_SLOTS; ++slot) def.integer_items[slot] = 10 + slot;
  def.integer_items[slot_pins] = 16;
  def.integer_items[slot_constant] = 0;             // 0 is defined
  def.integer_items[slot_upper_position] = 0xC0;
  def.integer_items[slot_encode] = 3;
  def.string_items[slot_name] = "ESC/P 24 \"x\"";
  def.string_items[slot_encode_info] = "some text";
  for (int slot = CODE_SLOTS - 1; slot >= 0; --slot) set_code(def, slot, {0x01, uint8_t('a' + slot)});
  set_code(def, slot_line_feed, {});
  file_result got = write_file(def);
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.text, ts::text(comment_line +
                               "pins               : 128\n"
                               "minimal_unit       : 11\n"
                               "maximal_unit       : 12\n"
                               "dpi                : 13\n"
                               "constant           : 0\n"
                               "y_dpi              : 17\n"
                               "upper_position     : LEFT_IS_LOW\n"
                               "name               : ESC/P 24 \"x\"\n"
                               "encode             : PCL1 some text\n"
                               "bit_image_mode     : a\n"
                               "send_bit_image     : b\n"
                               "bit_row_header     : c\n"
                               "after_bit_image    : d\n"
                               "line_feed          :\n"
                               "form_feed          : f\n"
                               "normal_mode        : g\n"
                               "skip_spaces        : h\n"));
}

TEST(source_file, upper_position_encode_and_comment_variants) {
  struct row { int upper; int encode; const char *info; std::string lines; };
  const row rows[] = {
      {-1, -1, nullptr, "upper_position     : HIGH_BIT\n"},
      // NULL with a text keeps it on an encode line; an empty one is kept as well.
      {0x40, 0, "kept", "upper_position     : LEFT_IS_HIGH\nencode             : NULL kept\n"},
      {0x40, 0, "", "upper_position     : LEFT_IS_HIGH\nencode             : NULL\n"},
      {0x40, 0, nullptr, "upper_position     : LEFT_IS_HIGH\n"},
      {0x40, -1, "a b", "upper_position     : LEFT_IS_HIGH\nencode             : NULL a b\n"},
      {0xA0, 2, nullptr, "upper_position     : LOW_BIT NON_MOVING\nencode             : FAX\n"},
      {0x80, 4, "", "upper_position     : LOW_BIT\nencode             : PCL2\n"},
  };
  for (const row &r : rows) {
    printer_definition def = empty_definition();
    def.integer_items[slot_upper_position] = r.upper;
    def.integer_items[slot_encode] = r.encode;
    def.string_items[slot_encode_info] = r.info;
    file_result got = write_file(def);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.text, ts::text(comment_line + r.lines));
  }
  // Without a comment nothing comes before the items.
  EXPECT_EQ(write_file(empty_definition(), 1900, nullptr).text,
            ts::text("upper_position     : HIGH_BIT\n"));
}

TEST(source_file, failures_keep_the_items_before_them) {
  printer_definition def = empty_definition();
  def.integer_items[slot_dpi] = 180;
  def.string_items[slot_name] = "P";
  def.integer_items[slot_encode] = 5;
  set_code(def, slot_bit_image_mode, {0x01, 0x41});
  file_result got = write_file(def);
  EXPECT_EQ(got.status, -1);
  EXPECT_EQ(got.messages, "x.src: *ERROR* Unknown encoding type 5.\n");
  EXPECT_EQ(got.text, ts::text(comment_line + "dpi                : 180\n"
                               "upper_position     : HIGH_BIT\nname               : P\n"));

  def.integer_items[slot_encode] = 0;
  set_code(def, slot_send_bit_image, {0x82, 0x03, 0x01, 0x00, 0xC3});
  set_code(def, slot_normal_mode, {0x01, 0x42});
  got = write_file(def);
  EXPECT_EQ(got.status, -1);
  EXPECT_EQ(got.messages, "x.src: *ERROR* Divided by zero while evaluating the expression.\n");
  EXPECT_EQ(got.text, ts::text(comment_line + "dpi                : 180\n"
                               "upper_position     : HIGH_BIT\nname               : P\n"
                               "bit_image_mode     : A\nsend_bit_image     :"));
}

TEST(source_file, work_area_of_its_own_or_the_callers) {
  // x+(x+(...)) with 31 operands holds 31 entries before the first operator: more than the
  // writer's own 120-byte area, well within the driver's.
  bytes expression(31, 0x8A);
  expression.insert(expression.end(), 30, 0xC0);
  printer_definition def = empty_definition();
  set_code(def, slot_send_bit_image, concat({{0x82, 61}, expression}));
  file_result own = write_file(def, 0);
  EXPECT_EQ(own.status, -1);
  EXPECT_EQ(own.messages, "x.src: *ERROR* Not enough work space for the expression.\n");
  file_result lent = write_file(def);
  EXPECT_EQ(lent.status, 0);
  EXPECT_EQ(lent.text, ts::text(comment_line + "upper_position     : HIGH_BIT\n" +
                                "send_bit_image     : \\b2," + repeat("x+(", 29) + "x+x" +
                                repeat(")", 29) + "\n"));
}

TEST(source_file, output_that_cannot_be_created) {
  message_capture messages;
  std::string name = ts::join(messages.dir / "missing", "x.src");
  EXPECT_EQ(write_source_file(name.c_str(), comment, empty_definition(), nullptr, 0), -5);
  EXPECT_EQ(messages.take(), name + ": *ERROR* Cannot open.\n");
}

TEST(source_file, a_write_that_fails_is_reported) {
  // The full device takes the file but refuses its bytes (Wine passes Z:\dev\full through).
  const char *full = ts::windows ? "Z:\\dev\\full" : "/dev/full";
  message_capture messages;
  EXPECT_EQ(write_source_file(full, comment, empty_definition(), nullptr, 0), -5);
  EXPECT_EQ(messages.take(), std::string(full) + ": *ERROR* Write error.\n");
}

}  // namespace
