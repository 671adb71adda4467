// Written source reads back: the awkward spots of the written text (a semicolon that starts a
// continuation line, quotes, line feeds and blanks inside st strings, the bare implicit d,
// every byte value over many lines, parentheses on the right) are read by the source parser
// into the same bytes. Records at random are read back by source_round_trip_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "code_string.h"
#include "message_capture.h"
#include "printer_definition.h"
#include "source_lines.h"
#include "source_parser.h"
#include "source_writer.h"

namespace {

using bytes = std::vector<uint8_t>;

struct read_back {
  int write_status = 0;
  int read_status = 0;
  bytes codes[CODE_SLOTS];
  std::string text;
  std::string messages;
};

// Writes a definition whose required items are set (the codes given replace the plain ones) and
// parses the file again.
read_back round_trip(const std::vector<std::pair<int, bytes>> &codes) {
  std::vector<bytes> keep(CODE_SLOTS, bytes{0x01, 'A', 0});
  for (const auto &[slot, code] : codes) {
    keep[slot] = code;
    keep[slot].push_back(0);
  }
  printer_definition def;
  clear_definition(def);
  def.version = 1;
  def.integer_items[slot_pins] = 3;
  def.integer_items[slot_dpi] = 180;
  def.integer_items[slot_maximal_unit] = 32767;
  def.integer_items[slot_minimal_unit] = 1;
  def.integer_items[slot_upper_position] = 0;
  def.integer_items[slot_encode] = 0;
  def.string_items[slot_name] = "round trip";
  for (int slot = 0; slot < CODE_SLOTS; ++slot) {
    def.code_items[slot] = keep[slot].data();
    def.code_lengths[slot] = static_cast<int32_t>(keep[slot].size() - 1);
  }

  message_capture messages;
  std::string name = messages.dir / "x.src";
  std::vector<char> scratch(COMMENT_BUFFER_SIZE);
  read_back r;
  r.write_status = write_source_file(name.c_str(), "round trip", def, scratch.data(),
                                     int(scratch.size()));
  r.text = ts::read_file(name).value_or("");
  std::vector<uint8_t> arena(STORAGE_SIZE);
  printer_definition back;
  r.read_status = read_source_file(name.c_str(), back, arena.data(), int(arena.size()),
                                   scratch.data(), int(scratch.size()));
  if (r.read_status == 0)
    for (int slot = 0; slot < CODE_SLOTS; ++slot)
      if (back.code_items[slot])
        r.codes[slot].assign(back.code_items[slot], back.code_items[slot] + back.code_lengths[slot]);
  r.messages = messages.take();
  return r;
}

void expect_same(const std::vector<std::pair<int, bytes>> &codes, const std::string &what) {
  read_back r = round_trip(codes);
  ASSERT_EQ(r.write_status, 0) << what << r.messages;
  ASSERT_EQ(r.read_status, 0) << what << r.messages << "\n" << r.text;
  for (const auto &[slot, code] : codes)
    EXPECT_EQ(r.codes[slot], code) << what << " in " << code_item_names[slot] << "\n" << r.text;
}

// The length of the longest line of a written file, its line end (LF or CR LF) not counted.
size_t longest_line(const std::string &text) {
  size_t longest = 0, start = 0;
  for (size_t i = 0; i <= text.size(); ++i)
    if (i == text.size() || text[i] == '\n') {
      size_t end = i > start && text[i - 1] == '\r' ? i - 1 : i;
      longest = std::max(longest, end - start);
      start = i + 1;
    }
  return longest;
}

// A code built the way the compiler builds one: literal bytes in runs, elements between them.
struct code_maker {
  std::vector<uint8_t> space = std::vector<uint8_t>(4096);
  code_builder b = start_code(space);
  code_maker &literals(const bytes &l) {
    append_literals(b, l);
    return *this;
  }
  code_maker &element(uint8_t flags, const bytes &expression, const bytes &string = {}) {
    append_format_element(b, flags, expression, string);
    return *this;
  }
  bytes code() const {
    EXPECT_FALSE(b.overflow);
    return bytes(space.begin(), space.begin() + b.size);
  }
};

TEST(source_writer_read_back, awkward_codes_read_back) {
  bytes every_byte;
  for (int v = 0; v < 256; ++v) every_byte.push_back(uint8_t(v));
  const bytes x_minus_y_plus_v_times_1 = {0x8A, 0x8B, 0x89, 0xC0, 0xC1, 0x01, 0xC2};
  const std::vector<std::pair<int, bytes>> cases[] = {
      // Every byte value as a literal, in runs of 127 and the rest, over many lines.
      {{slot_line_feed, code_maker().literals(every_byte).code()}},
      // Semicolons at the start of continuation lines: after a line feed, after a break.
      {{slot_form_feed, code_maker().literals({0x41, 0x0A, 0x3B, 0x3B}).code()},
       {slot_normal_mode, code_maker().literals(bytes(18, 0x1B)).literals({0x3B}).code()}},
      // The implicit d (bare where d may not be named); st strings with every awkward byte.
      {{slot_bit_image_mode, code_maker().element(0x82, {0x80})
                                 .element(0xF0, {0x80}, {0x22, 0x0A, 0x20, 0x5C, 0x3B, 0x00})
                                 .literals({0x2C}).code()},
       {slot_send_bit_image, code_maker().element(0x82, {0x80}).element(0xF0, {0x80}, {0x22, 0x22})
                                 .element(0xF0, {0x8A}, {}).code()}},
      // Grouping: parentheses on the right, none on the left; constants of every size.
      {{slot_skip_spaces, code_maker().element(0xC0, x_minus_y_plus_v_times_1)
                              .element(0xB3, {0x03, 0x0E, 0xC5, 0x7F, 0x07, 0xC5, 0xC8, 0x7F, 0xC8})
                              .element(0x8A, {0x01, 0x07, 0xC5, 0x8A, 0xC5}).code()}},
  };
  int n = 0;
  for (const auto &c : cases) expect_same(c, "case " + std::to_string(n++));
}

TEST(source_writer_read_back, a_long_stretch_of_plain_characters_fits_the_parser_line) {
  // Plain characters stand on one line, but not on a line longer than the parser reads.
  bytes plain;
  for (int i = 0; i < 2500; ++i) plain.push_back(uint8_t('!' + i % 59));  // '!' .. '[', no '\\'
  read_back r = round_trip({{slot_bit_image_mode, code_maker().literals(plain).code()}});
  ASSERT_EQ(r.read_status, 0) << r.messages;
  EXPECT_EQ(r.codes[slot_bit_image_mode], code_maker().literals(plain).code());
  const size_t longest = longest_line(r.text);
  EXPECT_LE(longest, source_line_limit);
}

TEST(source_writer_read_back, an_element_that_would_pass_the_line_limit_begins_a_new_line) {
  // The longest element there is: an st element whose 255 expression bytes print as
  // 127+(127+(...(127+x))) and whose 255 string bytes each take an escape. After 1500 plain
  // characters it would pass the line limit, so it begins a continuation line of its own.
  bytes expression(127, 127);
  expression.push_back(0x8A);
  expression.insert(expression.end(), 127, 0xC0);
  const bytes code = code_maker()
                         .literals(bytes(1500, 'A'))
                         .element(0xF0, expression, bytes(255, 0x01))
                         .literals({'B'})
                         .code();
  read_back r = round_trip({{slot_send_bit_image, code}});
  ASSERT_EQ(r.write_status, 0) << r.messages;
  ASSERT_EQ(r.read_status, 0) << r.messages;
  EXPECT_EQ(r.codes[slot_send_bit_image], code);
  EXPECT_NE(r.text.find(ts::text("A\n\t\\st,127+(127+(")), std::string::npos);
  const size_t longest = longest_line(r.text);
  EXPECT_LE(longest, source_line_limit);
  EXPECT_GT(longest, 2000u);  // the element's own line
}

}  // namespace
