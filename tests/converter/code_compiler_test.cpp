// Compiler of printer-code text: exact code_string bytes and send costs for escapes, literal
// runs, format elements, modifiers, expressions and `st` strings; every failure with its message
// lines and result; continuation lines with comments, blank lines and line counting; the arena
// bound.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "code_compiler.h"
#include "messages.h"
#include "source_parser.h"
#include "test_support.h"

namespace {

using bytes = std::vector<uint8_t>;

const item_descriptor &row_of(code_slot slot) {
  for (const item_descriptor &row : source_items())
    if (row.kind == kind_code && row.slot == slot) return row;
  std::abort();
}

struct compiled {
  int result = 0;             // send cost or error code
  bytes code;                 // the code_string with its end byte (empty when not set)
  std::string messages;       // everything written to the message stream
  int line = 0;               // the line counter afterwards
  std::string rest;           // what the file holds after the item (read next by the parser)
};

// Compiles `text` as the value on line 1 of t.src in `slot`; `following` holds the lines after
// the item line. `arena` bytes of storage are lent, followed by a guard that must stay intact.
compiled compile(std::string_view text, code_slot slot = slot_send_bit_image,
                 std::string_view following = "", int arena = STORAGE_SIZE) {
  ts::temp_dir dir;
  EXPECT_TRUE(ts::write_file(dir / "t.src", following));
  std::FILE *in = std::fopen((dir / "t.src").c_str(), "rb");
  std::FILE *messages = std::fopen((dir / "messages").c_str(), "w+b");
  std::vector<uint8_t> storage(static_cast<size_t>(arena) + 64, 0xEE);
  std::vector<char> scratch(COMMENT_BUFFER_SIZE);
  parse_context ctx = make_parse_context("t.src", storage.data(), arena, scratch.data(),
                                         COMMENT_BUFFER_SIZE);
  ctx.stream = in;
  ctx.msg.line = 1;
  printer_definition def{};
  set_message_stream(messages);
  compiled c;
  // The value lies in the line buffer, as the parser hands it over.
  std::string_view value(scratch.data(), text.size());
  std::copy(text.begin(), text.end(), scratch.begin());
  c.result = compile_code_item(row_of(slot), value, def, ctx);
  // A compiled item is judged by the send cost the parser takes from it.
  if (c.result == status_ok && def.code_items[slot])
    c.result = static_cast<int>(send_cost(std::span<const uint8_t>(
        def.code_items[slot], static_cast<size_t>(def.code_lengths[slot]))));
  set_message_stream(stderr);
  std::fclose(messages);
  c.messages = ts::read_file(dir / "messages").value_or("?");
  c.line = ctx.msg.line;
  for (int ch; (ch = std::getc(in)) != EOF;) c.rest += static_cast<char>(ch);
  std::fclose(in);
  if (def.code_items[slot]) {
    EXPECT_EQ(def.code_items[slot], storage.data());
    c.code.assign(def.code_items[slot], def.code_items[slot] + def.code_lengths[slot] + 1);
    EXPECT_EQ(ctx.arena.next, storage.data() + c.code.size());
  }
  for (size_t i = static_cast<size_t>(arena); i < storage.size(); ++i)
    EXPECT_EQ(storage[i], 0xEE) << "written past the arena at " << i;
  return c;
}

bytes run_of(size_t n, uint8_t b) { return bytes(n, b); }

bytes concat(std::initializer_list<bytes> parts) {
  bytes out;
  for (const bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::string lines(std::initializer_list<std::string_view> messages) {
  std::string out;
  for (std::string_view m : messages) out += "t.src: 1: *ERROR* " + std::string(m) + "\n";
  return out;
}

}  // namespace

TEST(code_compiler, compiles_to_the_exact_bytes) {
  struct row {
    std::string_view text;
    bytes code;  // end byte included
    int cost;
  };
  const row rows[] = {
      {"\\e @", {0x02, 0x1B, 0x40, 0x00}, 2},
      {"\\e *\\x27\\b2", {0x03, 0x1B, 0x2A, 0x27, 0x82, 0x01, 0x80, 0x00}, 5},
      {"\\d3,x+200", {0xC3, 0x07, 0x8A, 0x01, 0x07, 0xC5, 0x48, 0xC8, 0xC0, 0x00}, 3},
      {"\\b2MD,x", {0x82, 0x05, 0x8A, 0x81, 0xC2, 0x01, 0xC6, 0x00}, 2},
      {"\\st,\"AB\"", {0xF0, 0x01, 0x80, 0x02, 0x41, 0x42, 0x00}, 0},
      {"\\h?,0", {0xB0, 0x01, 0x00, 0x00}, 5},
      {"", {0x00}, 0},
      // A literal after an element starts a new run; runs go on across white space.
      {"A\\b2 B C", {0x01, 0x41, 0x82, 0x01, 0x80, 0x02, 0x42, 0x43, 0x00}, 5},
      // Every spelling of the blank, and the other byte escapes.
      {"\\SP\\s\\32\\040\\x20", {0x05, 0x20, 0x20, 0x20, 0x20, 0x20, 0x00}, 5},
      {"\\0 \\ESC \\e\\f\\n\\r\\t\\v \\X7f \\255 \\0377",
       {0x0B, 0x00, 0x1B, 0x1B, 0x0C, 0x0A, 0x0D, 0x09, 0x0B, 0x7F, 0xFF, 0xFF, 0x00}, 11},
      // A backslash alone (before a blank, a backslash, a comma or the end) is the byte 0x5C.
      {"\\ \\\\,\\", {0x05, 0x5C, 0x5C, 0x5C, 0x2C, 0x5C, 0x00}, 5},
      // Commas, colons, semicolons and quotes in code text are ordinary characters.
      {"A,B :;\"", {0x06, 0x41, 0x2C, 0x42, 0x3A, 0x3B, 0x22, 0x00}, 6},
      {"\\x41,B", {0x03, 0x41, 0x2C, 0x42, 0x00}, 3},
      {"\\b2", {0x82, 0x01, 0x80, 0x00}, 2},
      {"\\b2,\"x\"", {0x82, 0x01, 0x80, 0x04, 0x2C, 0x22, 0x78, 0x22, 0x00}, 6},
      {"\\b2,x,y", {0x82, 0x01, 0x8A, 0x02, 0x2C, 0x79, 0x00}, 4},
      // An expression ends at white space: the rest is literal text.
      {"\\b2,x + 1", {0x82, 0x01, 0x8A, 0x02, 0x2B, 0x31, 0x00}, 4},
      // Every kind and width; `?` costs 5.
      {"\\b7\\B1\\H?\\h4\\d?\\o7",
       {0x87, 0x01, 0x80, 0x91, 0x01, 0x80, 0xA0, 0x01, 0x80, 0xB4, 0x01, 0x80, 0xC0, 0x01, 0x80,
        0xD7, 0x01, 0x80, 0x00},
       7 + 1 + 5 + 4 + 5 + 7},
      // Modifiers in any order; the code is always times c, times v, then the shift.
      {"\\b2DTIDM,x", {0x8A, 0x07, 0x8A, 0x81, 0xC2, 0x89, 0xC2, 0x02, 0xC6, 0x00}, 2},
      {"\\o3DDD", {0xD3, 0x03, 0x80, 0x03, 0xC6, 0x00}, 3},
      {"\\stI,\"A\"", {0xF8, 0x01, 0x80, 0x01, 0x41, 0x00}, 0},
      {"\\st,y,\"A\"", {0xF0, 0x01, 0x8B, 0x01, 0x41, 0x00}, 0},
      // No precedence: grouping from the left, parentheses regroup.
      {"\\b2,1+2*3", {0x82, 0x05, 0x01, 0x02, 0xC0, 0x03, 0xC2, 0x00}, 2},
      {"\\b2,1+(2*3)", {0x82, 0x05, 0x01, 0x02, 0x03, 0xC2, 0xC0, 0x00}, 2},
      {"\\b2,((x))", {0x82, 0x01, 0x8A, 0x00}, 2},
      {"\\b2,x-y-v", {0x82, 0x05, 0x8A, 0x8B, 0xC1, 0x89, 0xC1, 0x00}, 2},
      {"\\b2,x-(y-v)", {0x82, 0x05, 0x8A, 0x8B, 0x89, 0xC1, 0xC1, 0x00}, 2},
      // Every operator and variable that send_bit_image admits.
      {"\\b1,d+c-w*h/p%s<r>R&v|x^y",
       {0x81, 0x15, 0x80, 0x81, 0xC0, 0x82, 0xC1, 0x83, 0xC2, 0x84, 0xC3, 0x86, 0xC4, 0x87, 0xC5,
        0x88, 0xC6, 0x89, 0xC7, 0x8A, 0xC8, 0x8B, 0xC9, 0x00},
       1},
      // Constants: decimal, octal (leading 0), hexadecimal (x or X), up to 65535.
      {"\\b2,65535",
       {0x82, 0x09, 0x03, 0x0E, 0xC5, 0x7F, 0x07, 0xC5, 0xC8, 0x7F, 0xC8, 0x00}, 2},
      {"\\b2,0", {0x82, 0x01, 0x00, 0x00}, 2},
      {"\\b2,017+x1F+XFFFF",
       {0x82, 0x0D, 0x0F, 0x1F, 0xC0, 0x03, 0x0E, 0xC5, 0x7F, 0x07, 0xC5, 0xC8, 0x7F, 0xC8, 0xC0,
        0x00},
       2},
      // White space inside a string is skipped; escapes work there; a quote only from hex.
      {"\\st,\"A B\"", {0xF0, 0x01, 0x80, 0x02, 0x41, 0x42, 0x00}, 0},
      {"\\st,\"A\\s B\"", {0xF0, 0x01, 0x80, 0x03, 0x41, 0x20, 0x42, 0x00}, 0},
      {"\\st,\"\\x22\\\"\"", {0xF0, 0x01, 0x80, 0x02, 0x22, 0x5C, 0x01, 0x22, 0x00}, 1},
      {"\\st,\"\"Z", {0xF0, 0x01, 0x80, 0x00, 0x01, 0x5A, 0x00}, 1},
  };
  for (const row &r : rows) {
    compiled c = compile(r.text);
    EXPECT_EQ(c.result, r.cost) << r.text << "\n" << c.messages;
    EXPECT_EQ(c.code, r.code) << r.text;
    EXPECT_EQ(c.messages, "") << r.text;
  }
}

TEST(code_compiler, splits_literal_runs_at_127_bytes) {
  std::string t200(200, 'A'), t300(300, 'B');
  EXPECT_EQ(compile(t200).code, concat({{0x7F}, run_of(127, 'A'), {0x49}, run_of(73, 'A'), {0}}));
  compiled c = compile(t300);
  EXPECT_EQ(c.result, 300);
  EXPECT_EQ(c.code, concat({{0x7F}, run_of(127, 'B'), {0x7F}, run_of(127, 'B'), {0x2E},
                            run_of(46, 'B'), {0}}));
}

TEST(code_compiler, admits_variables_by_item) {
  // d and s only where admitted; the implicit d of a bare element everywhere.
  EXPECT_EQ(compile("\\b2", slot_bit_image_mode).code, (bytes{0x82, 0x01, 0x80, 0x00}));
  EXPECT_EQ(compile("\\b2,d", slot_send_bit_image).code, (bytes{0x82, 0x01, 0x80, 0x00}));
  EXPECT_EQ(compile("\\b2,d", slot_skip_spaces).code, (bytes{0x82, 0x01, 0x80, 0x00}));
  EXPECT_EQ(compile("\\b2,s", slot_after_bit_image).code, (bytes{0x82, 0x01, 0x86, 0x00}));
  struct row {
    std::string_view text;
    code_slot slot;
    std::string_view message;
  };
  const row rows[] = {
      {"\\b2,d", slot_bit_image_mode, "Variable `d' in d cannot be used in bit_image_mode."},
      {"\\b2,x+d", slot_line_feed, "Variable `d' in d cannot be used in line_feed."},
      {"\\b2,s", slot_skip_spaces, "Variable `s' in s cannot be used in skip_spaces."},
      {"\\st,s,\"A\"", slot_normal_mode, "Variable `s' in s cannot be used in normal_mode."},
  };
  for (const row &r : rows) {
    compiled c = compile(r.text, r.slot);
    EXPECT_EQ(c.result, -3) << r.text;
    EXPECT_EQ(c.messages, lines({r.message})) << r.text;
    EXPECT_TRUE(c.code.empty()) << "the item stays undefined";
  }
}

TEST(code_compiler, reports_every_failure) {
  std::string complicated = "\\b2," + std::string("1") + [] {
    std::string s;
    for (int i = 0; i < 128; ++i) s += "+1";  // 1 + 2 * 128 = 257 code bytes
    return s;
  }();
  std::string long_string = "\\st,\"" + std::string(256, 'A') + "\"";
  struct row {
    std::string text;
    int result;
    std::string messages;
  };
  const row rows[] = {
      // Escapes.
      {"\\e@", -2, lines({"\\e@", "Unknown format."})},
      {"\\eA", -2, lines({"\\eA", "Unknown format."})},
      {"\\x1BA", -2, lines({"\\x1BA", "Out of range."})},
      {"\\400", -2, lines({"\\400", "Out of range."})},
      {"\\x41G", -2, lines({"\\x41G", "Invalid value."})},
      {"\\65A", -2, lines({"\\65A", "Invalid value."})},
      {"\\09", -2, lines({"\\09", "Invalid value."})},
      {"\\q", -2, lines({"\\q", "Unknown escape sequence."})},
      {"\\x", -2, lines({"\\x", "Unknown escape sequence."})},
      // Format letters, widths and modifiers.
      {"\\b?", -2, lines({"\\b?", "Unknown format."})},
      {"\\B?", -2, lines({"\\B?", "Unknown format."})},
      {"\\b0", -2, lines({"\\b0", "Unknown format."})},
      {"\\b8", -2, lines({"\\b8", "Unknown format."})},
      {"\\bI", -2, lines({"\\bI", "Unknown format."})},
      {"\\k2", -2, lines({"\\k2", "Unknown format."})},
      {"\\sx,\"A\"", -2, lines({"\\sx", "Unknown format."})},
      {"\\d3DDDD", -2, lines({"\\d3DDD", "Unknown format."})},
      {"\\b2II", -2, lines({"\\b2I", "Unknown format."})},
      {"\\h2MTM", -2, lines({"\\h2MT", "Unknown format."})},
      {"\\b2X,x", -2, lines({"\\b2", "Unknown format."})},
      // Expressions.
      {"\\b2,", -2, lines({"No expression is specified in \\b2,."})},
      {"\\b2, x", -2, lines({"No expression is specified in \\b2,."})},
      {"\\b2,-1", -3, lines({"", "Unknown value."})},
      {"\\b2,x+", -3, lines({"", "Unknown value."})},
      {"\\b2,()", -3, lines({"", "Unknown value."})},
      {"\\b2,(x", -2, lines({"(x", "Incomplete specification."})},
      {"\\b2,x)", -2, lines({"x)", "Incomplete specification."})},
      {"\\b2,x.y", -2, lines({"Unknown operator . in x.y."})},
      {"\\b2,1+(x.y)", -2, lines({"Unknown operator . in x.y."})},
      {"\\b2,q", -3, lines({"q", "Unknown value."})},
      {"\\b2,xy", -3, lines({"xy", "Unknown value."})},
      {"\\b2,X", -3, lines({"X", "Unknown value."})},
      {"\\b2,0x1F", -3, lines({"0x1F", "Unknown value."})},
      {"\\b2,09", -3, lines({"09", "Unknown value."})},
      {"\\b2,65536", -3, lines({"65536", "Out of range."})},
      {"\\b2,99999999999999999999", -3, lines({"99999999999999999999", "Out of range."})},
      {"\\b2,x10000", -3, lines({"x10000", "Out of range."})},
      {complicated, -3, lines({complicated, "Too complicated expression."})},
      // Strings.
      {"\\st", -2, lines({"No strings specified in \\st."})},
      {"\\st,x A", -2, lines({"No strings specified in \\st,x."})},
      {"\\st,\"AB", -2, lines({"Strings must be enclosed with double quotations (\")."})},
      {"\\st,\"A\\sB\"", -2, lines({"The format \\sB cannot to be specified here."})},
      {"\\st,\"\\q\"", -2, lines({"\\q", "Unknown escape sequence."})},
      {long_string, -3, lines({"Too long strings."})},
  };
  for (const row &r : rows) {
    compiled c = compile(r.text);
    EXPECT_EQ(c.result, r.result) << r.text;
    EXPECT_EQ(c.messages, r.messages) << r.text;
    EXPECT_TRUE(c.code.empty()) << r.text;
  }
}

TEST(code_compiler, limits_are_inclusive) {
  std::string expr = "\\b2,1";
  for (int i = 0; i < 127; ++i) expr += "+1";  // 255 code bytes
  compiled c = compile(expr);
  EXPECT_EQ(c.result, 2) << c.messages;
  ASSERT_EQ(c.code.size(), 2 + 255 + 1u);
  EXPECT_EQ(c.code[1], 255);
  // The modifier code counts towards the 255 bytes.
  std::string with_modifier = "\\b2M" + expr.substr(3);
  c = compile(with_modifier);
  EXPECT_EQ(c.result, -3);
  EXPECT_EQ(c.messages, lines({with_modifier, "Too complicated expression."}));

  compiled s = compile("\\st,\"" + std::string(255, 'A') + "\"");
  EXPECT_EQ(s.result, 0) << s.messages;
  ASSERT_EQ(s.code.size(), 4 + 255 + 1u);
  EXPECT_EQ(s.code[3], 255);
}

TEST(code_compiler, reads_continuation_lines) {
  // Three continuation lines with a comment line and a blank line between them read as if the
  // lines were joined with blanks; the next item line is left for the parser.
  compiled c = compile("\\e @", slot_send_bit_image,
                       "\tA\n;comment\n\n   \\b2 B\n  ; indented comment\nnormal_mode : \\e @\n");
  EXPECT_EQ(c.result, 2 + 1 + 2 + 1) << c.messages;
  EXPECT_EQ(c.code, (bytes{0x03, 0x1B, 0x40, 0x41, 0x82, 0x01, 0x80, 0x01, 0x42, 0x00}));
  EXPECT_EQ(c.line, 6);
  EXPECT_EQ(c.rest, "normal_mode : \\e @\n");

  // CR LF line ends read the same, and the item may end at the end of the file.
  compiled crlf = compile("\\e @", slot_send_bit_image, "\tA\r\n;comment\r\n\r\n   \\b2 B\r\n");
  EXPECT_EQ(crlf.code, c.code);
  EXPECT_EQ(crlf.line, 5);
  EXPECT_EQ(crlf.rest, "");

  // A value that is empty on its item line continues on the next one.
  compiled empty_first = compile("", slot_line_feed, "  \\r\\n\nform_feed :\n");
  EXPECT_EQ(empty_first.code, (bytes{0x02, 0x0D, 0x0A, 0x00}));
  EXPECT_EQ(empty_first.rest, "form_feed :\n");
}

TEST(code_compiler, continuation_line_errors_name_their_line) {
  compiled c = compile("A", slot_send_bit_image, "\tB\n;x\n\t\\q\n");
  EXPECT_EQ(c.result, -2);
  EXPECT_EQ(c.messages, "t.src: 4: *ERROR* \\q\nt.src: 4: *ERROR* Unknown escape sequence.\n");

  // A string cannot go on on the next line.
  c = compile("\\st,\"AB", slot_send_bit_image, "\tC\"\n");
  EXPECT_EQ(c.result, -2);
  EXPECT_EQ(c.messages, lines({"Strings must be enclosed with double quotations (\")."}));

  // An over-long continuation line is an error; an over-long comment line inside the item is
  // dropped, and an over-long line that is not a continuation line is left to the parser.
  std::string long_text(COMMENT_BUFFER_SIZE, 'A');
  c = compile("A", slot_send_bit_image, "\tB\n\t" + long_text + "\n");
  EXPECT_EQ(c.result, -2);
  EXPECT_EQ(c.messages, "t.src: 3: *ERROR* Line too long.\n");
  c = compile("A", slot_send_bit_image, "  ;" + long_text + "\n\tB\nx" + long_text + "\n");
  EXPECT_EQ(c.result, 2) << c.messages;
  EXPECT_EQ(c.code, (bytes{0x02, 0x41, 0x42, 0x00}));
  EXPECT_EQ(c.rest, "x" + long_text + "\n");
  // A continuation line of exactly the buffer's 2047 characters fits.
  c = compile("", slot_send_bit_image, "\t" + std::string(COMMENT_BUFFER_SIZE - 2, 'C') + "\r\n");
  EXPECT_EQ(c.result, COMMENT_BUFFER_SIZE - 2) << c.messages;
}

TEST(code_compiler, stops_at_the_end_of_the_arena) {
  // 20 literal bytes need 21 bytes and the end byte: 22 fit, 21 do not.
  std::string text(20, 'Z');
  EXPECT_EQ(compile(text, slot_send_bit_image, "", 22).result, 20);
  compiled c = compile(text, slot_send_bit_image, "", 21);
  EXPECT_EQ(c.result, -7);
  EXPECT_EQ(c.messages, lines({"Memory exhausted."}));
  EXPECT_TRUE(c.code.empty());
  // Inside an element's expression and inside a string.
  for (std::string_view t : {"\\b2,65535+65535", "\\st,\"ABCDEFGH\""}) {
    c = compile(t, slot_send_bit_image, "", 8);
    EXPECT_EQ(c.result, -7) << t;
    EXPECT_EQ(c.messages, lines({"Memory exhausted."})) << t;
  }
}

TEST(code_compiler, scanners_stop_at_the_first_foreign_digit) {
  struct row {
    uint32_t (*scan)(std::string_view, size_t &);
    std::string_view text;
    uint32_t value;
    size_t stop;
  };
  const row rows[] = {
      {scan_decimal, "1239a", 1239, 4}, {scan_octal, "0778", 077, 3},
      {scan_hex, "fF0g", 0xFF0, 3},     {scan_decimal, "", 0, 0},
      {scan_hex, "FFFFFFFFFFFF", UINT32_MAX, 12},
  };
  for (const row &r : rows) {
    size_t stop = 99;
    EXPECT_EQ(r.scan(r.text, stop), r.value) << r.text;
    EXPECT_EQ(stop, r.stop) << r.text;
  }
}

TEST(code_compiler, tokens_carry_their_bounds) {
  msg_context ctx;
  token_span t;
  std::string_view text = "  \\x41,\"\\st \"";
  const char *p = text.data(), *end = p + text.size();
  EXPECT_EQ(next_token(ctx, t, p, end, ",", ""), 0x41);
  EXPECT_EQ(std::string_view(t.start, t.end), "\\x41");
  EXPECT_EQ(next_token(ctx, t, t.end, end, ",", ""), ',');
  EXPECT_EQ(next_token(ctx, t, t.end, end, "\"", "\""), token_text_end + '"');
  EXPECT_EQ(next_token(ctx, t, t.end, end, "\"", "\""), token_format);
  EXPECT_EQ(std::string_view(t.start, t.end), "\\st");
  EXPECT_EQ(next_token(ctx, t, t.end, end, ",", ""), '"');
  EXPECT_EQ(next_token(ctx, t, t.end, end, ",", ""), token_text_end);
  EXPECT_EQ(t.start, end);
  EXPECT_EQ(t.end, end);
}
