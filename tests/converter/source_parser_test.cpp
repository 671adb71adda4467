// Source file parser: item and comment lines, integer, string, choice and keyword values, the
// missing-item checks, the defaults and their report, every message with its file name and line,
// over-long lines, CR LF files, the arena bound and the parser's own buffers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "messages.h"
#include "source_parser.h"
#include "test_support.h"

namespace {

using bytes = std::vector<uint8_t>;

// The seven required items, one per line.
const std::string required =
    "name : Test\n"
    "pins : 24\n"
    "upper_position : HIGH_BIT\n"
    "bit_image_mode : \\e @\n"
    "send_bit_image : \\e *\\x27\\b2\n"
    "normal_mode : \\e @\n"
    "skip_spaces : \\e \\ \\b2\n";

// The result of one parse. The pointers in def lead into this object's own arena, so the two
// belong together: returning or move-assigning a parsed keeps them valid because the vector hands
// over its buffer, while a copy's def would still point into the original's arena.
struct parsed {
  int result = 0;
  printer_definition def{};
  std::string messages;
  std::vector<uint8_t> arena;
  // An undefined name shows as "(null)", so a test can tell it from a name given as empty text.
  std::string name() const { return def.string_items[slot_name] ? def.string_items[slot_name] : "(null)"; }
  // The bytes of a code item together with its closing 0 byte, which code_lengths leaves out: the
  // default form_feed has length 3 and comes back as 02 0D 0C 00. An undefined item gives an empty
  // vector.
  bytes code(code_slot slot) const {
    if (!def.code_items[slot]) return {};
    return bytes(def.code_items[slot], def.code_items[slot] + def.code_lengths[slot] + 1);
  }
};

// Parses `source` as the file t.src with the driver's arena and scratch (or without a scratch
// area), collecting messages.
parsed parse(const std::string &source, int arena = STORAGE_SIZE, bool scratch_given = true) {
  ts::temp_dir dir;
  EXPECT_TRUE(ts::write_file(dir / "t.src", source));
  std::FILE *messages = std::fopen((dir / "messages").c_str(), "w+b");
  parsed p;
  // The parser is told of only `arena` bytes; the 64 behind them keep the pattern 0xEE as a guard
  // zone, which is checked after the parse.
  p.arena.assign(static_cast<size_t>(arena) + 64, 0xEE);
  // The scratch area, like the source file, is gone when this function returns, so whatever the
  // tests read through def afterwards must have been stored in the arena.
  std::vector<char> scratch(COMMENT_BUFFER_SIZE);
  std::string name = dir / "t.src";
  set_message_stream(messages);
  p.result = read_source_file(name.c_str(), p.def, p.arena.data(), arena,
                              scratch_given ? scratch.data() : nullptr,
                              scratch_given ? COMMENT_BUFFER_SIZE : 0);
  // The stream goes back to stderr before the file is closed, so that no later message is written
  // to a closed FILE; closing then flushes the text for the read below.
  set_message_stream(stderr);
  std::fclose(messages);
  std::string text = ts::read_file(dir / "messages").value_or("?");
  // Messages name the file as it was given; show it as t.src.
  for (size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), "t.src");
  p.messages = text;
  for (size_t i = static_cast<size_t>(arena); i < p.arena.size(); ++i)
    EXPECT_EQ(p.arena[i], 0xEE) << "written past the arena at " << i;
  return p;
}

// Builds one expected message line. A line number of 0 or less leaves the number out: error(-1,
// "pins not found.") gives "t.src: *ERROR* pins not found.".
std::string error(int line, std::string_view message) {
  return "t.src: " + (line > 0 ? std::to_string(line) + ": " : std::string()) + "*ERROR* " +
         std::string(message) + "\n";
}

}  // namespace

TEST(source_parser, required_items_alone_get_the_defaults) {
  parsed p = parse(required);
  ASSERT_EQ(p.result, 0) << p.messages;
  EXPECT_EQ(p.def.version, 1);
  EXPECT_EQ(p.name(), "Test");
  // The values stand in slot order. 24 pins are held as 24 / 8 = 3, and -1 marks an item that was
  // not given and has no default of its own.
  const int32_t integers[8] = {3, 1, 32767, 180, 0x00, 0, -1, -1};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(p.def.integer_items[i], integers[i]) << integer_item_names[i];
  EXPECT_EQ(p.def.string_items[slot_encode_info], nullptr);
  EXPECT_EQ(p.code(slot_bit_image_mode), (bytes{0x02, 0x1B, 0x40, 0x00}));
  // A run of plain bytes is its count and the bytes, here 03 and 1B 2A 27. The element \b2 follows
  // as flag byte 82, expression length 01 and expression 80, the implicit d; a 0 byte ends the
  // code.
  EXPECT_EQ(p.code(slot_send_bit_image), (bytes{0x03, 0x1B, 0x2A, 0x27, 0x82, 0x01, 0x80, 0x00}));
  EXPECT_EQ(p.code(slot_skip_spaces), (bytes{0x02, 0x1B, 0x5C, 0x82, 0x01, 0x80, 0x00}));
  EXPECT_EQ(p.code(slot_line_feed), (bytes{0x02, 0x0D, 0x0A, 0x00}));
  EXPECT_EQ(p.code(slot_form_feed), (bytes{0x02, 0x0D, 0x0C, 0x00}));
  // The two optional codes get no default and stay null, unlike line_feed and form_feed.
  EXPECT_EQ(p.def.code_items[slot_bit_row_header], nullptr);
  EXPECT_EQ(p.def.code_items[slot_after_bit_image], nullptr);
  // Every item lies in the arena in the order of the file, the two defaults last.
  EXPECT_EQ(reinterpret_cast<const uint8_t *>(p.def.string_items[slot_name]), p.arena.data());
  // "Test" and its 0 byte take 5 bytes, and the next item follows without a gap.
  EXPECT_EQ(p.def.code_items[slot_bit_image_mode], p.arena.data() + 5);
  EXPECT_EQ(p.def.code_items[slot_form_feed], p.def.code_items[slot_line_feed] + 4);
  // Only these three defaults are reported; line_feed and form_feed are filled in silently.
  EXPECT_EQ(p.messages,
            "t.src: minimal_unit: 1\nt.src: maximal_unit: 32767\nt.src: dpi: 180\n");
}

TEST(source_parser, minimal_unit_comes_from_the_send_costs) {
  // pins 24: 0 + (5 + 0 + 5) / 24 is 0, which becomes 1 (the required items above).
  EXPECT_EQ(parse(required).def.integer_items[slot_minimal_unit], 1);
  // pins 8: bit_row_header 4 + (send 14 + after 2 + skip 5) / 8 = 4 + 2.
  std::string source =
      "name : x\npins : 8\nupper_position : HIGH_BIT\nbit_image_mode :\nnormal_mode :\n"
      "bit_row_header : \\b4\nsend_bit_image : \\b7\\b7\nafter_bit_image : AB\n"
      "skip_spaces : \\h?\\st,\"ABCDEFGH\"\n";
  parsed p = parse(source);
  ASSERT_EQ(p.result, 0) << p.messages;
  EXPECT_EQ(p.def.integer_items[slot_minimal_unit], 6);
  // Given, it is kept and not reported.
  p = parse(source + "minimal_unit : 2\n");
  EXPECT_EQ(p.def.integer_items[slot_minimal_unit], 2);
  EXPECT_EQ(p.messages, "t.src: maximal_unit: 32767\nt.src: dpi: 180\n");
}

// A y_dpi without a dpi supplies the dpi, which is still reported as a default. A y_dpi equal to
// dpi is dropped to -1, and version 2 is reached only when a differing y_dpi remains: 180 with 360
// gives 2, 300 with 300 gives 1.
TEST(source_parser, resolutions_and_version) {
  struct row {
    std::string lines;
    int dpi, y_dpi, version;
    std::string report;
  };
  const row rows[] = {
      {"", 180, -1, 1, "t.src: dpi: 180\n"},
      {"y_dpi : 360\n", 360, -1, 1, "t.src: dpi: 360\n"},
      {"dpi : 120\n", 120, -1, 1, ""},
      {"dpi : 300\ny_dpi : 300\n", 300, -1, 1, ""},
      {"dpi : 180\ny_dpi : 360\n", 180, 360, 2, ""},
  };
  for (const row &r : rows) {
    parsed p = parse(required + r.lines);
    ASSERT_EQ(p.result, 0) << p.messages;
    EXPECT_EQ(p.def.integer_items[slot_dpi], r.dpi) << r.lines;
    EXPECT_EQ(p.def.integer_items[slot_y_dpi], r.y_dpi) << r.lines;
    EXPECT_EQ(p.def.version, r.version) << r.lines;
    EXPECT_EQ(p.messages, "t.src: minimal_unit: 1\nt.src: maximal_unit: 32767\n" + r.report)
        << r.lines;
  }
}

// Keywords combine by bits: LOW_BIT 0x80 with NON_MOVING 0x20 gives 0xA0, and NON_MOVING with
// LEFT_IS_HIGH 0x40 gives 0x60. Of two that set the same bits the later wins, so LOW_BIT HIGH_BIT
// ends as 0x00. HEX_MODE sets encode to 1 but leaves encode_info null; an encode line replaces
// that value without counting as a duplicate, and defines encode_info even when no text follows.
TEST(source_parser, keywords_and_encode) {
  struct row {
    std::string upper;
    std::string encode_line;
    int upper_position, encode;
    const char *info;
  };
  const row rows[] = {
      {"LOW_BIT NON_MOVING HEX_MODE", "", 0xA0, 1, nullptr},
      {"LOW_BIT HIGH_BIT", "", 0x00, 0, nullptr},
      {"  NON_MOVING\tLEFT_IS_HIGH  ", "", 0x60, 0, nullptr},
      {"LEFT_IS_LOW", "", 0xC0, 0, nullptr},
      {"HEX_MODE", "encode : PCL2\n", 0x00, 4, ""},
      {"HIGH_BIT", "encode : PCL1 some text\n", 0x00, 3, "some text"},
      {"HIGH_BIT", "encode : PCL1\n", 0x00, 3, ""},
      {"HIGH_BIT", "encode :   FAX \t spaced  text  \n", 0x00, 2, "spaced  text"},
      {"HIGH_BIT", "encode : NULL\n", 0x00, 0, ""},
  };
  for (const row &r : rows) {
    std::string source = required;
    source.replace(source.find("HIGH_BIT"), 8, r.upper);
    parsed p = parse(source + r.encode_line);
    ASSERT_EQ(p.result, 0) << r.upper << p.messages;
    EXPECT_EQ(p.def.integer_items[slot_upper_position], r.upper_position) << r.upper;
    EXPECT_EQ(p.def.integer_items[slot_encode], r.encode) << r.encode_line;
    if (!r.info)
      EXPECT_EQ(p.def.string_items[slot_encode_info], nullptr);
    else
      EXPECT_STREQ(p.def.string_items[slot_encode_info], r.info);
  }
}

TEST(source_parser, strings_keep_inner_blanks) {
  std::string source = required;
  // The 12 characters replaced are the whole first line, "name : Test" and its line end.
  source.replace(0, 12, "name :   ESC/P  24 pin \t \n");
  EXPECT_EQ(parse(source).name(), "ESC/P  24 pin");
  source.replace(0, source.find('\n') + 1, "name :\n");
  parsed p = parse(source);
  ASSERT_EQ(p.result, 0) << p.messages;
  // A name without a value is legal and becomes an empty text, whereas an integer or keyword item
  // without one is an error.
  EXPECT_EQ(p.name(), "");
}

TEST(source_parser, comment_lines) {
  // Only a line starting with a lower-case letter or an underscore is an item line.
  std::string source = required;
  source.replace(source.find("pins : 24\n"), 10,
                 "Pins : 24\n pins : 24\n; pins : 24\n\tpins : 24\n1pins : 24\n\n#x\n");
  parsed p = parse(source);
  EXPECT_EQ(p.result, -3);
  EXPECT_EQ(p.messages, error(-1, "pins not found."));
  // An over-long comment line is skipped whole.
  p = parse("; " + std::string(5000, 'x') + "\n" + required);
  // Past the buffer the line goes on with 'x', a lower-case letter; a remainder taken for a new
  // line would count as an item line and fail.
  EXPECT_EQ(p.result, 0) << p.messages;
}

// An error stops the parse with a negative result. One error can give several messages, each with
// the same line number: a value out of range yields the value, the reason and the permitted range.
// A number too long for an integer, such as 9999999999999, must be reported in the same way and
// not wrap round into the range.
TEST(source_parser, reports_errors_with_file_and_line) {
  struct row {
    std::string line;
    int result;
    std::vector<std::string> messages;
  };
  const row rows[] = {
      {"pins : 20", -3, {"Value must be a multiple of 8."}},
      {"pins : 136", -3, {"136", "Out of range.", "(8 <= value <= 128)."}},
      {"pins : 0", -3, {"0", "Out of range.", "(8 <= value <= 128)."}},
      {"pins : 9999999999999", -3, {"9999999999999", "Out of range.", "(8 <= value <= 128)."}},
      {"pins : 24x", -3, {"24x", "Invalid value."}},
      {"pins : +24", -3, {"+24", "Invalid value."}},
      {"pins : 24 8", -3, {"24 8", "Invalid value."}},
      {"pins :", -2, {"No value."}},
      {"dpi : 40000", -3, {"40000", "Out of range.", "(1 <= value <= 32767)."}},
      {"constant : -1", -3, {"-1", "Invalid value."}},
      {"pins 24", -2, {"Character ':' is expected."}},
      {"pins x : 24", -3, {"Unknown item `pins x'."}},
      {"name : again", -2, {"Item `name' is specified twice."}},
      {"name : Test", -2, {"Item `name' is specified twice."}},
      {"normal_mode : \\e @", -2, {"Item `normal_mode' is specified twice."}},
      {"upper_position :", -2, {"No value."}},
      {"encode :", -2, {"No value."}},
      {"encode : pcl1", -3, {"pcl1", "Unknown value."}},
      {std::string("encode : HEX a\0b", 16), -3, {"A 0 byte is not allowed in a text."}},
      {"line_feed : \\e@", -2, {"\\e@", "Unknown format."}},
      {"form_feed : \\b2,d", -3, {"Variable `d' in d cannot be used in form_feed."}},
      {"name" + std::string(COMMENT_BUFFER_SIZE, ' ') + ": x", -2, {"Line too long."}},
  };
  // The line under test is line 6, after the required items but two; the parse stops there.
  std::string base = required;
  // These two items are taken out so that a row can give its own pins or upper_position without
  // being a duplicate; they follow after the tested line, so nothing but that line is wrong. The
  // items left in base serve the rows that test duplicates.
  base.erase(base.find("pins : 24\n"), 10);
  base.erase(base.find("upper_position : HIGH_BIT\n"), 26);
  for (const row &r : rows) {
    parsed p = parse(base + r.line + "\npins : 24\nupper_position : HIGH_BIT\n");
    std::string expected;
    for (const std::string &m : r.messages) expected += error(6, m);
    EXPECT_EQ(p.result, r.result) << r.line;
    EXPECT_EQ(p.messages, expected) << r.line;
  }
  // A second encode line is a second encode_info too.
  parsed p = parse(required + "encode : HEX\nencode : HEX\n");
  EXPECT_EQ(p.result, -2);
  EXPECT_EQ(p.messages, error(9, "Item `encode' is specified twice."));
}

// Unlike an error in a line, a missing item does not end the checks: all seven are reported in one
// pass. The comparison also fixes their order, in which upper_position comes last, and shows that
// no defaults are reported after a failure.
TEST(source_parser, reports_every_missing_item_without_a_line) {
  parsed p = parse("; nothing\nconstant : 0\n");
  EXPECT_EQ(p.result, -3);
  std::string expected;
  for (const char *name : {"name", "pins", "bit_image_mode", "send_bit_image", "normal_mode",
                           "skip_spaces", "upper_position"})
    expected += error(-1, std::string(name) + " not found.");
  EXPECT_EQ(p.messages, expected);
}

// This calls the parser directly because parse() always creates the file first. The failure has
// its own result, -5, and a message without a line number.
TEST(source_parser, cannot_open) {
  printer_definition def{};
  std::vector<uint8_t> arena(STORAGE_SIZE);
  std::vector<char> scratch(COMMENT_BUFFER_SIZE);
  ts::temp_dir dir;
  std::string name = dir / "none.src";
  std::FILE *messages = std::fopen((dir / "messages").c_str(), "w+b");
  set_message_stream(messages);
  int r = read_source_file(name.c_str(), def, arena.data(), STORAGE_SIZE, scratch.data(),
                           COMMENT_BUFFER_SIZE);
  set_message_stream(stderr);
  std::fclose(messages);
  EXPECT_EQ(r, -5);
  EXPECT_EQ(ts::read_file(dir / "messages"), name + ": *ERROR* Cannot open.\n");
}

TEST(source_parser, line_ends_and_line_lengths) {
  // A file with CR LF line ends, continuation lines and a string at the line end reads exactly
  // like the same file with LF line ends.
  std::string lf = required + "after_bit_image : \\st,\"A B\"\n ; note\n\n\t\\r\n"
                              "encode : PCL1 text \n";
  std::string crlf;
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  parsed a = parse(lf), b = parse(crlf);
  ASSERT_EQ(a.result, 0) << a.messages;
  ASSERT_EQ(b.result, 0) << b.messages;
  EXPECT_EQ(a.messages, b.messages);
  // The whole arenas are compared, including the bytes no item uses, so a CR stored anywhere would
  // show up.
  EXPECT_EQ(a.arena, b.arena);
  EXPECT_EQ(a.name(), b.name());
  EXPECT_STREQ(b.def.string_items[slot_encode_info], "text");
  // The blank inside the quotes is dropped, leaving the 2 bytes 41 42, and the \r three lines
  // further down still joins the item as the run 01 0D.
  EXPECT_EQ(b.code(slot_after_bit_image), (bytes{0xF0, 0x01, 0x80, 0x02, 0x41, 0x42, 0x01, 0x0D, 0x00}));

  // An item line of 2047 characters fits the buffer, CR LF or not; 2048 does not.
  std::string fits = "name : " + std::string(COMMENT_BUFFER_SIZE - 1 - 7, 'N');
  // The rest starts at the second line, since a second name would be refused as a duplicate. In
  // the long line above, the 7 characters of "name : " and 2040 times N make the 2047.
  std::string rest = required.substr(required.find('\n') + 1);
  EXPECT_EQ(parse(fits + "\n" + rest).name().size(), COMMENT_BUFFER_SIZE - 1 - 7u);
  EXPECT_EQ(parse(fits + "\r\n" + rest).name().size(), COMMENT_BUFFER_SIZE - 1 - 7u);
  parsed p = parse(fits + "N\n" + rest);
  EXPECT_EQ(p.result, -2);
  EXPECT_EQ(p.messages, error(1, "Line too long."));
}

TEST(source_parser, stops_at_the_end_of_the_arena) {
  // Items need 5 + 4 + 8 + 4 + 7 bytes, and 4 + 4 for the two defaults: 36 in all.
  EXPECT_EQ(parse(required, 36).result, 0);
  // The sizes fail at different items: 3 at the name, which needs 5; 10 at send_bit_image, which
  // would end at 17; 24 at skip_spaces, which would end at 28; and 35 at the default form_feed,
  // one byte short.
  for (int arena : {35, 24, 10, 3}) {
    parsed p = parse(required, arena);
    EXPECT_EQ(p.result, -7) << arena;
    EXPECT_NE(p.messages.find("*ERROR* Memory exhausted.\n"), std::string::npos) << p.messages;
  }
  EXPECT_EQ(parse(required, 24).messages, error(7, "Memory exhausted."));
  // A default belongs to no source line, so its message has no number. It is also the only
  // message: the defaults' report has not been written by then.
  EXPECT_EQ(parse(required, 35).messages, error(-1, "Memory exhausted."));
}

TEST(source_parser, works_with_a_scratch_area_of_its_own) {
  // Without the caller's scratch area the parser reads its lines into one of its own.
  parsed p = parse(required + "encode : HEX info\n", STORAGE_SIZE, false);
  ASSERT_EQ(p.result, 0) << p.messages;
  parsed q = parse(required + "encode : HEX info\n");
  EXPECT_EQ(p.name(), q.name());
  EXPECT_STREQ(p.def.string_items[slot_encode_info], "info");
  // An undefined item reads as an empty vector on both sides, so the loop can run over all slots.
  for (int s = 0; s < CODE_SLOTS; ++s) EXPECT_EQ(p.code(code_slot(s)), q.code(code_slot(s))) << s;
  // Its own line buffer holds 1023 characters.
  p = parse(std::string("name : ") + std::string(1100, 'x') + "\n" + required, STORAGE_SIZE,
            false);
  EXPECT_EQ(p.result, -2);
  EXPECT_EQ(p.messages, error(1, "Line too long."));
  // Without an arena no item has a place.
  p = parse(required, 0);
  EXPECT_EQ(p.result, -7);
  EXPECT_EQ(p.messages, error(1, "Memory exhausted."));
}

// Both files are read into the same def and arena without clearing either in between. The first
// sets items that the second leaves out, so each of them must return to its default or to
// undefined, its length included. The second parse reuses the arena, so pointers taken from the
// first would no longer lead to its items.
TEST(source_parser, a_second_file_leaves_nothing_of_the_first) {
  ts::temp_dir dir;
  std::vector<uint8_t> arena(STORAGE_SIZE);
  std::vector<char> scratch(COMMENT_BUFFER_SIZE);
  printer_definition def{};
  ts::write_file(dir / "a.src", required + "dpi : 300\ny_dpi : 600\nline_feed : \\n\n"
                                           "encode : FAX x\nbit_row_header : \\b2\n");
  ts::write_file(dir / "b.src", required);
  std::FILE *messages = std::fopen((dir / "messages").c_str(), "w+b");
  set_message_stream(messages);
  EXPECT_EQ(read_source_file((dir / "a.src").c_str(), def, arena.data(), STORAGE_SIZE,
                             scratch.data(), COMMENT_BUFFER_SIZE), 0);
  EXPECT_EQ(def.version, 2);
  EXPECT_EQ(read_source_file((dir / "b.src").c_str(), def, arena.data(), STORAGE_SIZE,
                             scratch.data(), COMMENT_BUFFER_SIZE), 0);
  set_message_stream(stderr);
  std::fclose(messages);
  EXPECT_EQ(def.version, 1);
  EXPECT_EQ(def.integer_items[slot_dpi], 180);
  EXPECT_EQ(def.integer_items[slot_y_dpi], -1);
  EXPECT_EQ(def.integer_items[slot_encode], 0);
  EXPECT_EQ(def.string_items[slot_encode_info], nullptr);
  EXPECT_EQ(def.code_items[slot_bit_row_header], nullptr);
  EXPECT_EQ(def.code_lengths[slot_bit_row_header], 0);
  // The first file's line_feed was the single byte 0A; the default CR LF must replace it.
  EXPECT_EQ(bytes(def.code_items[slot_line_feed], def.code_items[slot_line_feed] + 4),
            (bytes{0x02, 0x0D, 0x0A, 0x00}));
}
