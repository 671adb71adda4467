// The C source export: the whole layout of a file, code literals (splits, line breaks, escapes),
// string literals, the comment block and write failures.
#include <gtest/gtest.h>

#include <string>

#include "c_source.h"
#include "message_capture.h"
#include "test_support.h"

namespace {

// What `write` puts into a binary stream (line ends exactly "\n").
template <typename F>
std::string stream_text(F write) {
  ts::temp_dir dir;
  std::string path = dir / "out.txt";
  FILE *f = std::fopen(path.c_str(), "wb");
  // This text matches no expected output, so a failed open shows up as a failed comparison instead
  // of a write to a null stream.
  if (!f) return "(cannot open)";
  write(f);
  // Closing comes before reading because buffered output may not reach the file until then.
  std::fclose(f);
  return ts::read_file(path).value_or("");
}

std::string code_item_text(const std::string &bytes, int slot = slot_line_feed) {
  printer_definition def{};
  // The end byte is stored but not counted: "A" is kept as two bytes with a length of 1. The
  // definition only borrows the bytes of stored, which lives until the writer has run.
  std::string stored = bytes + '\0';
  def.code_items[slot] = reinterpret_cast<const uint8_t *>(stored.data());
  def.code_lengths[slot] = int32_t(bytes.size());
  return stream_text([&](FILE *f) { write_c_code_item(def, slot, "\t\t", f); });
}

std::string repeat(const std::string &s, int n) {
  std::string r;
  while (n-- > 0) r += s;
  return r;
}

}  // namespace

// Fills some slots and leaves others undefined, then compares the complete file, so a change to
// any tab, comment, comma or slot order in the export fails here.
TEST(c_export, writes_the_whole_layout) {
  printer_definition def{};
  // Zero initialisation is not enough, since 0 is a defined integer. After this call the slots
  // left alone are expected as -1 or NULL.
  clear_definition(def);
  def.version = 1;
  def.integer_items[slot_pins] = 3;
  def.integer_items[slot_maximal_unit] = 32767;
  def.integer_items[slot_dpi] = 180;
  def.integer_items[slot_upper_position] = 0x20;
  // A defined 0 must come out as "0000 in hex", unlike the -1 of an undefined slot.
  def.integer_items[slot_encode] = 0;
  def.string_items[slot_name] = "ESC/P 24";
  const uint8_t bit_image[] = {0x02, 0x1B, 0x2A, 0x27, 0x82, 0x01, 0x80, 0x00};
  const uint8_t empty[] = {0x00};
  const uint8_t reset[] = {0x02, 0x1B, 0x40, 0x00};
  def.code_items[slot_bit_image_mode] = bit_image;
  // The array has 8 bytes and the last is the end byte, so the length is 7. In the expected text
  // the literal is split after \x1b, where a printable byte follows an escape.
  def.code_lengths[slot_bit_image_mode] = 7;
  // The length stays 0 here, as for an undefined slot; the non-null pointer alone makes the export
  // write "" instead of NULL.
  def.code_items[slot_send_bit_image] = empty;
  def.code_items[slot_normal_mode] = reset;
  def.code_lengths[slot_normal_mode] = 3;

  ts::temp_dir dir;
  std::string path = dir / "x.c";
  ASSERT_EQ(write_c_source(path.c_str(),
                           "This file was generated from x.cfg by vandro automatically.", def,
                           nullptr, 0),
            0);
  const std::string expected =
      "/* This file was generated from x.cfg by vandro automatically. */\n"
      "{\n"
      "\t1, /* version */\n"
      "\t{\n"
      "\t\t3,\t/* pins (0003 in hex) */\n"
      "\t\t-1,\t/* minimal_unit (undefined) */\n"
      "\t\t32767,\t/* maximal_unit (7fff in hex) */\n"
      "\t\t180,\t/* dpi (00b4 in hex) */\n"
      "\t\t32,\t/* upper_position (0020 in hex) */\n"
      "\t\t0,\t/* encode (0000 in hex) */\n"
      "\t\t-1,\t/* constant (undefined) */\n"
      "\t\t-1,\t/* y_dpi (undefined) */\n"
      "\t},\n"
      "\t{\n"
      "\t\t\"ESC/P 24\",\t/* name */\n"
      "\t\tNULL,\t/* encode_info (undefined) */\n"
      "\t},\n"
      "\t{\n"
      "\t\t\"\\x02\\x1b\" \"*'\\x82\\x01\\x80\",\t\t/* bit_image_mode */\n"
      "\t\t\"\",\t\t/* send_bit_image */\n"
      "\t\tNULL,\t/* bit_row_header (undefined) */\n"
      "\t\tNULL,\t/* after_bit_image (undefined) */\n"
      "\t\tNULL,\t/* line_feed (undefined) */\n"
      "\t\tNULL,\t/* form_feed (undefined) */\n"
      "\t\t\"\\x02\\x1b\" \"@\",\t\t/* normal_mode */\n"
      "\t\tNULL,\t/* skip_spaces (undefined) */\n"
      "\t},\n"
      "\t{\n"
      "\t\t7, 0, 0, 0, 0, 0, 3, 0, \n"
      "\t},\n"
      "}\n";
  EXPECT_EQ(ts::read_file(path).value_or(""), ts::text(expected));
}

TEST(c_export, empty_old_format_record_writes_version_0_undefined_everywhere) {
  printer_definition def{};
  clear_definition(def);
  def.version = 0;
  ts::temp_dir dir;
  std::string path = dir / "x.c";
  ASSERT_EQ(write_c_source(path.c_str(), nullptr, def, nullptr, 0), 0);
  std::string got = ts::read_file(path).value_or("");
  // rfind gives the last match, so 0 means the file starts with this text and does not repeat it
  // later.
  EXPECT_EQ(got.rfind(ts::text("{\n\t0, /* version */\n")), 0u) << got;  // no comment line
  EXPECT_NE(got.find(ts::text("\t\t0, 0, 0, 0, 0, 0, 0, 0, \n")), std::string::npos) << got;
  // Each defined string or code would need a quote, even an empty one, so finding none proves that
  // all of them were written as NULL.
  EXPECT_EQ(got.find("\""), std::string::npos) << got;
}

// Covers where a code literal is closed and reopened. A printable byte after a hexadecimal escape
// starts a new literal, even when it is no hex digit, while an escape after a printable byte stays
// in the same one. Escaped quotes and backslashes cause no split.
TEST(c_export, code_literals_split_and_break_lines) {
  struct row { const char *what; std::string bytes; std::string text; };
  // The row with 0x00 passes its length of 3, because the std::string constructor would otherwise
  // stop at the first zero. In the alternating row the 12 letters fall as 2, 6 and 4 over three
  // lines. The item name stands on the first line and the comma only after the last literal, so
  // the compiler joins all the pieces into one initialiser.
  const row rows[] = {
      {"printable only: one literal, one line", repeat("ABCDEFGHIJ", 8),
       "\t\t\"" + repeat("ABCDEFGHIJ", 8) + "\",\t\t/* line_feed */\n"},
      {"non-printable only: one literal, one line", repeat("\x01", 30),
       "\t\t\"" + repeat("\\x01", 30) + "\",\t\t/* line_feed */\n"},
      {"quote and backslash escaped, no split", "\x01\"\x01\\A",
       "\t\t\"\\x01\\\"\\x01\\\\A\",\t\t/* line_feed */\n"},
      {"blank and DEL are hexadecimal", " \x7F",
       "\t\t\"\\x20\\x7f\",\t\t/* line_feed */\n"},
      {"0x00 and high bytes", std::string("\x00\xFF\x80", 3),
       "\t\t\"\\x00\\xff\\x80\",\t\t/* line_feed */\n"},
      {"alternating: first break carries the name, later breaks three tabs",
       repeat("\x01" "A", 12),
       "\t\t\"\\x01\" \"A\\x01\" \"A\\x01\"\t\t/* line_feed */\n"
       "\t\t\t\"A\\x01\" \"A\\x01\" \"A\\x01\" \"A\\x01\" \"A\\x01\" \"A\\x01\"\n"
       "\t\t\t\"A\\x01\" \"A\\x01\" \"A\\x01\" \"A\",\n"},
      {"length 0", "", "\t\t\"\",\t\t/* line_feed */\n"},
  };
  for (const row &r : rows) EXPECT_EQ(code_item_text(r.bytes), r.text) << r.what;
}

// Names follow a looser rule than codes: blanks stay as they are, and a literal is split only when
// a hex digit follows an escape. So 0x01 before 'F' splits, but 0xE9 before 'x' does not.
TEST(c_export, string_items_become_valid_literals) {
  struct row { const char *text; const char *literal; };
  const row rows[] = {
      {"ESC/P 24", "\"ESC/P 24\""},                       // plain text unchanged
      {"a \"b\" \\c", "\"a \\\"b\\\" \\\\c\""},
      {"\x01" "F", "\"\\x01\" \"F\""},                     // hex digit after an escape: split
      {"\xE9x\tz", "\"\\xe9x\\x09z\""},                    // no hex digit after it: no split
      {"", "\"\""},
  };
  ts::temp_dir dir;
  for (const row &r : rows) {
    printer_definition def{};
    clear_definition(def);
    def.version = 1;
    def.string_items[slot_encode_info] = r.text;
    std::string path = dir / "x.c";
    ASSERT_EQ(write_c_source(path.c_str(), nullptr, def, nullptr, 0), 0);
    // The search text runs from the leading tabs to the line end, so anything extra before or
    // after the literal makes the match fail.
    std::string line = ts::text(std::string("\t\t") + r.literal + ",\t/* encode_info */\n");
    EXPECT_NE(ts::read_file(path).value_or("").find(line), std::string::npos) << r.text;
  }
}

// Null and empty text write nothing. A final newline ends the last line without adding another,
// but an empty line in the middle is kept as a comment of its own. The last row uses "; " with no
// closing text, so the function must not assume C comment marks.
TEST(c_export, comment_block_writes_each_line_between_opening_and_closing) {
  struct row { const char *text; const char *opening; const char *closing; std::string out; };
  const row rows[] = {
      {nullptr, "/* ", " */", ""},
      {"", "/* ", " */", ""},
      {"one", "/* ", " */", "/* one */\n"},
      {"one\n", "/* ", " */", "/* one */\n"},
      {"one\n\ntwo", "/* ", " */", "/* one */\n/*  */\n/* two */\n"},
      {"one\ntwo\n", "; ", "", "; one\n; two\n"},
  };
  for (const row &r : rows) {
    EXPECT_EQ(stream_text([&](FILE *f) { write_comment_block(r.text, r.opening, r.closing, f); }),
              r.out)
        << (r.text ? r.text : "(null)");
  }
}

TEST(c_export, comment_cannot_end_the_c_comment_early) {
  printer_definition def{};
  clear_definition(def);
  def.version = 1;
  ts::temp_dir dir;
  std::string path = dir / "x.c";
  ASSERT_EQ(write_c_source(path.c_str(), "from a*/b.cfg", def, nullptr, 0), 0);
  std::string got = ts::read_file(path).value_or("");
  EXPECT_EQ(got.rfind(ts::text("/* from a* /b.cfg */\n{\n")), 0u) << got;
}

// Both failures return -5, so the message is what tells a file that could not be opened from one
// that could not be written.
TEST(c_export, reports_a_file_that_cannot_be_created_or_written) {
  printer_definition def{};
  clear_definition(def);
  def.version = 1;
  ts::temp_dir dir;
  message_capture messages;
  // The directory "missing" is never created here, so opening a file inside it fails.
  std::string path = ts::join(dir / "missing", "x.c");
  EXPECT_EQ(write_c_source(path.c_str(), nullptr, def, nullptr, 0), -5);
  EXPECT_EQ(messages.take(), path + ": *ERROR* Cannot open.\n");
  {  // also under Wine, whose Z: drive holds the host's /dev/full
    // This device opens normally but refuses the data with a disk-full error. Output this short
    // can sit in the stdio buffer until it is flushed or closed, so the error may appear only then
    // and a check of the single writes could miss it.
    EXPECT_EQ(write_c_source("/dev/full", "comment", def, nullptr, 0), -5);
    // Only the second message is expected, so the earlier take must have emptied the capture.
    EXPECT_EQ(messages.take(), "/dev/full: *ERROR* Write error.\n");
  }
}
