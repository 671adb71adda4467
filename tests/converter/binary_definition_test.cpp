// The binary definition file: writer layout and size, reader/writer round trip (with the
// driver's arena, with and without its scratch), and every way a file is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "binary_definition.h"
#include "binary_fixtures.h"
#include "message_capture.h"
#include "test_support.h"

namespace {

using fixture::cfg;
using fixture::int_entry;
using fixture::item_entry;
using fixture::table;

// Drives the definition writer and reader against each other and against files put together byte
// by byte by the fixture functions. Definitions start from empty_definition, so slots a test does
// not set stay undefined, and written files are compared with fixture bytes or read back and
// passed to expect_same. What the reader returns points into the storage it was given, so that
// storage must live as long as the definition. Messages gather in a message_capture, and take
// hands them over and empties it, so each check sees those since the last one.
printer_definition empty_definition(int version) {
  printer_definition def{};
  clear_definition(def);
  def.version = version;
  return def;
}

// The two work areas the reader is given. Declare one before the definition read with it and keep
// it alive, because the strings and codes of that definition lie in storage.
struct arena {
  std::vector<uint8_t> storage = std::vector<uint8_t>(STORAGE_SIZE);
  std::vector<char> scratch = std::vector<char>(COMMENT_BUFFER_SIZE);
};

int read_with(arena &a, const std::string &path, printer_definition &def) {
  return read_binary_definition(path.c_str(), def, a.storage.data(), int(a.storage.size()),
                                a.scratch.data(), int(a.scratch.size()));
}

// Undefined and empty are different states, so the null checks come first. They are ASSERTs
// because a mismatch would otherwise send a null pointer into the comparisons; they leave this
// function but not the calling test.
void expect_same(const printer_definition &a, const printer_definition &b) {
  EXPECT_EQ(a.version, b.version);
  for (int s = 0; s < INTEGER_SLOTS; ++s) EXPECT_EQ(a.integer_items[s], b.integer_items[s]) << s;
  for (int s = 0; s < STRING_SLOTS; ++s) {
    ASSERT_EQ(a.string_items[s] == nullptr, b.string_items[s] == nullptr) << s;
    if (a.string_items[s]) {
      EXPECT_STREQ(a.string_items[s], b.string_items[s]) << s;
    }
  }
  for (int s = 0; s < CODE_SLOTS; ++s) {
    ASSERT_EQ(a.code_items[s] == nullptr, b.code_items[s] == nullptr) << s;
    // Checked for undefined codes too, so a length left over from an earlier read is noticed even
    // when the pointer is null.
    EXPECT_EQ(a.code_lengths[s], b.code_lengths[s]) << s;
    if (a.code_items[s]) {
      // The bytes and the end byte after them.
      EXPECT_EQ(0, std::memcmp(a.code_items[s], b.code_items[s], size_t(a.code_lengths[s]) + 1))
          << s;
    }
  }
}

// A definition using every kind of item: integers 0, 65535 and undefined, an empty string, a
// code with 0 bytes and high bytes inside, and a defined code of length 0.
const uint8_t code_with_zeros[] = {0x03, 0x1B, 0x00, 0xFF, 0x82, 0x01, 0x80, 0x00};
// Even a code of length 0 needs its one end byte, since expect_same compares length + 1 bytes.
const uint8_t empty_code[] = {0x00};
const uint8_t escape_at[] = {0x02, 0x1B, 0x40, 0x00};

// The items point at literals and constant arrays, so the record can be returned by value and
// copied freely. Some slots are left out on purpose, which makes the tests cover undefined items
// as well.
printer_definition full_definition() {
  printer_definition def = empty_definition(2);
  def.integer_items[slot_pins] = 3;
  def.integer_items[slot_minimal_unit] = 0;
  def.integer_items[slot_dpi] = 180;
  def.integer_items[slot_upper_position] = 0xE0;
  def.integer_items[slot_encode] = 1;
  // The largest value 16 bits can hold; it must come back as 65535 and not as the -1 that marks an
  // undefined integer.
  def.integer_items[slot_y_dpi] = 65535;
  def.string_items[slot_name] = "ESC/P 24";
  def.string_items[slot_encode_info] = "";
  def.code_items[slot_bit_image_mode] = code_with_zeros;
  def.code_lengths[slot_bit_image_mode] = 7;
  // No length is set, so it stays as clear_definition left it, and the pointer alone makes the
  // code defined.
  def.code_items[slot_line_feed] = empty_code;
  def.code_items[slot_skip_spaces] = escape_at;
  def.code_lengths[slot_skip_spaces] = 3;
  return def;
}

}  // namespace

TEST(binary_writer, lays_out_header_and_tables_in_slot_order) {
  ts::temp_dir dir;
  message_capture messages;
  // The resolution is set before the pins, but the file must list slot 0 before slot 3, so the
  // order comes from the slots and not from the assignments.
  printer_definition def = empty_definition(1);
  def.integer_items[slot_dpi] = 180;
  def.integer_items[slot_pins] = 3;
  def.integer_items[slot_constant] = 0;  // 0 is defined
  def.string_items[slot_name] = "Ab";
  std::string path = dir / "x.cfg";
  // The comment passed here must leave no trace: the expected bytes hold the header and the tables
  // and nothing else.
  ASSERT_EQ(write_binary_definition(path.c_str(), "comment", def, nullptr, 0), 0);
  EXPECT_EQ(messages.take(), "");

  std::string ints = table(3, int_entry(0, 3) + int_entry(3, 180) + int_entry(6, 0));
  // The integer table takes 1 + 3 * 3 = 10 bytes and the string table 1 + 3 + 2 = 6, so the header
  // offsets are 19, 29 and 35 and the file is 36 bytes long.
  std::string expected = cfg(1, ints, table(1, item_entry(0, "Ab")), table(0));
  std::string got = ts::read_file(path).value_or("");
  EXPECT_EQ(got, expected);
  // 19 + 1 + 3 per integer + 1 + 3 + name length + 1.
  EXPECT_EQ(got.size(), size_t(19 + 1 + 3 * 3 + 1 + 3 + 2 + 1));
  EXPECT_EQ(got.back(), '\0');  // the code table's count byte
}

TEST(binary_writer, writes_three_empty_tables_for_an_empty_record) {
  ts::temp_dir dir;
  std::string path = dir / "x.cfg";
  // A null comment is accepted. Each table is still written as a single count byte of 0, which
  // gives offsets 19, 20 and 21 and 22 bytes in all.
  ASSERT_EQ(write_binary_definition(path.c_str(), nullptr, empty_definition(0), nullptr, 0), 0);
  EXPECT_EQ(ts::read_file(path).value_or(""), cfg(0, table(0), table(0), table(0)));
}

TEST(binary_writer, reports_a_file_that_cannot_be_created_or_written) {
  ts::temp_dir dir;
  message_capture messages;
  std::string path = ts::join(dir / "missing", "x.cfg");
  // The folder is missing, so the failure comes at opening. It shares the code -5 with the write
  // failure below, and the message is what tells them apart.
  EXPECT_EQ(write_binary_definition(path.c_str(), nullptr, full_definition(), nullptr, 0), -5);
  EXPECT_EQ(messages.take(), path + ": *ERROR* Cannot open.\n");
  {  // also under Wine, whose Z: drive holds the host's /dev/full
    // This device opens normally and fails when data reaches it. With buffered output that may not
    // happen before the flush or the close, so their results count as much as those of the single
    // writes.
    EXPECT_EQ(write_binary_definition("/dev/full", nullptr, full_definition(), nullptr, 0), -5);
    EXPECT_EQ(messages.take(), "/dev/full: *ERROR* Write error.\n");
  }
}

TEST(binary_writer, refuses_an_item_too_long_for_16_bit_lengths) {
  ts::temp_dir dir;
  message_capture messages;
  // A length field holds at most 65535. Cut to 16 bits, 70000 would become 4464, and the reader
  // would take the rest of the name for further entries.
  std::string long_name(70000, 'n');
  printer_definition def = empty_definition(1);
  def.string_items[slot_name] = long_name.c_str();
  std::string path = dir / "x.cfg";
  EXPECT_EQ(write_binary_definition(path.c_str(), nullptr, def, nullptr, 0), -1);
  EXPECT_EQ(messages.take(),
            path + ": *ERROR* The item name is too long for a binary definition file.\n");
}

TEST(binary_round_trip, keeps_every_item_length_and_version) {
  ts::temp_dir dir;
  message_capture messages;
  // These are the versions the reader takes; 3 is refused as too new in the test of bad files.
  for (int version : {0, 1, 2}) {
    printer_definition def = full_definition();
    def.version = version;
    std::string path = dir / "x.cfg";
    ASSERT_EQ(write_binary_definition(path.c_str(), nullptr, def, nullptr, 0), 0);

    arena a;
    printer_definition back{};
    ASSERT_EQ(read_with(a, path, back), 0) << messages.take();
    expect_same(def, back);
    // The items live in the arena, one after the other.
    for (const char *s : back.string_items) {
      auto *p = reinterpret_cast<const uint8_t *>(s);
      EXPECT_TRUE(p >= a.storage.data() && p < a.storage.data() + STORAGE_SIZE);
    }

    // The reader needs no scratch area of the caller's.
    arena b;
    printer_definition unscratched{};
    ASSERT_EQ(read_binary_definition(path.c_str(), unscratched, b.storage.data(), STORAGE_SIZE,
                                     nullptr, 0),
              0);
    expect_same(def, unscratched);
  }
  EXPECT_EQ(messages.take(), "");
}

TEST(binary_reader, second_file_leaves_nothing_of_the_first) {
  ts::temp_dir dir;
  std::string first = dir / "a.cfg", second = dir / "b.cfg";
  ASSERT_EQ(write_binary_definition(first.c_str(), nullptr, full_definition(), nullptr, 0), 0);
  printer_definition small = empty_definition(1);
  small.integer_items[slot_pins] = 1;
  small.string_items[slot_encode_info] = "fax";
  ASSERT_EQ(write_binary_definition(second.c_str(), nullptr, small, nullptr, 0), 0);

  arena a;
  printer_definition def{};
  // Both reads share one arena and one definition. If the second did not clear the record first,
  // the 180 dpi and the codes of the first file would still be there, and expect_same would find
  // them.
  ASSERT_EQ(read_with(a, first, def), 0);
  ASSERT_EQ(read_with(a, second, def), 0);
  expect_same(small, def);
}

TEST(binary_reader, accepts_any_entry_order_and_later_entries_replace_earlier) {
  ts::temp_dir dir;
  std::string path = dir / "x.cfg";
  // Slot 7 comes twice and ahead of slot 2: the later 400 wins over 300, and the missing slot 0
  // reads as -1.
  std::string ints = table(3, int_entry(7, 300) + int_entry(2, 0xFFFF) + int_entry(7, 400));
  std::string strings = table(2, item_entry(0, "first") + item_entry(0, "second"));
  std::string codes = table(2, item_entry(5, std::string("\x01\x0C", 2)) + item_entry(0, ""));
  ASSERT_TRUE(ts::write_file(path, cfg(1, ints, strings, codes)));

  arena a;
  printer_definition def{};
  ASSERT_EQ(read_with(a, path, def), 0);
  EXPECT_EQ(def.integer_items[slot_y_dpi], 400);
  EXPECT_EQ(def.integer_items[slot_maximal_unit], 65535);  // 0xFFFF is a defined value
  EXPECT_EQ(def.integer_items[slot_pins], -1);
  EXPECT_STREQ(def.string_items[slot_name], "second");
  ASSERT_NE(def.code_items[slot_form_feed], nullptr);
  EXPECT_EQ(def.code_lengths[slot_form_feed], 2);
  EXPECT_EQ(def.code_items[slot_form_feed][1], 0x0C);
  // The file holds just the two code bytes, so this 0 was added by the reader. The arena therefore
  // needs one byte more per item than the file stores.
  EXPECT_EQ(def.code_items[slot_form_feed][2], 0x00);
  ASSERT_NE(def.code_items[slot_bit_image_mode], nullptr);  // length 0 is defined
  EXPECT_EQ(def.code_lengths[slot_bit_image_mode], 0);
  EXPECT_EQ(def.code_items[slot_normal_mode], nullptr);
}

TEST(binary_reader, table_past_the_end_of_the_file_has_no_entries) {
  ts::temp_dir dir;
  std::string path = dir / "x.cfg";
  // The integer table takes 4 bytes, so the string and code offsets are both 23, which is also the
  // file's length. A table starting there counts as empty, unlike one that starts and then breaks
  // off.
  std::string file = cfg(1, table(1, int_entry(3, 180)), "", "");  // no string or code table
  ASSERT_TRUE(ts::write_file(path, file));
  arena a;
  printer_definition def{};
  ASSERT_EQ(read_with(a, path, def), 0);
  EXPECT_EQ(def.integer_items[slot_dpi], 180);
  EXPECT_EQ(def.string_items[slot_name], nullptr);
  EXPECT_EQ(def.code_items[slot_bit_image_mode], nullptr);
}

TEST(binary_reader, refuses_bad_files_with_message_and_code) {
  std::string good_ints = table(1, int_entry(0, 3));
  std::string good_strings = table(1, item_entry(0, "Name"));
  std::string good_codes = table(1, item_entry(6, "\x02\x1B\x40"));
  std::string good = cfg(1, good_ints, good_strings, good_codes);
  // Changes one byte in a copy, so good stays intact as the base for the other rows.
  auto with_byte = [&](size_t at, char b) { std::string s = good; s[at] = b; return s; };
  const std::string read_error = "*ERROR* Read error.\n";
  const std::string not_cfg = "*ERROR* This file does not seem *.CFG.\n";

  struct row { const char *what; std::string bytes; std::vector<std::string> messages; int result; };
  // A table that breaks off gives a read error: a count of 2 with 3 + 2 bytes of entries lacks one
  // byte, and the name cut at 6 bytes keeps two of its four letters. The 19 header bytes alone are
  // too short as well; the smallest file the writer makes has 22.
  const row rows[] = {
      {"header of 19 bytes", good.substr(0, 19), {read_error, not_cfg}, -1},
      {"header of 17 bytes", good.substr(0, 17), {read_error, not_cfg}, -1},
      {"wrong magic", with_byte(1, 'k'), {not_cfg}, -1},
      {"byte 17 not 0xFF", with_byte(17, '\xFE'), {not_cfg}, -1},
      {"byte 18 not 0xFF", with_byte(18, '\0'), {not_cfg}, -1},
      {"version 3", cfg(3, good_ints, good_strings, good_codes),
       {"*ERROR* This *.CFG file is too new version(ver.3).\n"}, -1},
      {"integer slot 8", cfg(1, table(1, int_entry(8, 1)), good_strings, good_codes),
       {"*ERROR* Unknown integer type value No.8 is found.\n"}, -1},
      {"string slot 2", cfg(1, good_ints, table(1, item_entry(2, "x")), good_codes),
       {"*ERROR* Unknown strings type value No.2 is found.\n"}, -1},
      {"code slot 8", cfg(1, good_ints, good_strings, table(1, item_entry(8, "x"))),
       {"*ERROR* Unknown printer code type value No.8 is found.\n"}, -1},
      {"integer table cut short", cfg(1, table(2, int_entry(0, 3) + "\x01\x02"), "", ""),
       {read_error}, -1},
      {"string entry cut short", cfg(1, good_ints, table(1, "\x00\x05"), ""), {read_error}, -1},
      {"string bytes cut short", cfg(1, good_ints, table(1, item_entry(0, "Name")).substr(0, 6), ""),
       {read_error}, -1},
      {"code bytes cut short", good.substr(0, good.size() - 1), {read_error}, -1},
  };
  ts::temp_dir dir;
  message_capture messages;
  for (const row &r : rows) {
    std::string path = dir / "bad.cfg";
    ASSERT_TRUE(ts::write_file(path, r.bytes));
    arena a;
    printer_definition def{};
    EXPECT_EQ(read_with(a, path, def), r.result) << r.what;
    std::string expected;
    // Each message carries the path in front, and a short header gives two of them, in this order.
    for (const std::string &m : r.messages) expected += path + ": " + m;
    EXPECT_EQ(messages.take(), expected) << r.what;
  }

  // The good file itself reads.
  std::string path = dir / "good.cfg";
  // The control case: since the unchanged file reads, each altered copy was refused because of its
  // alteration.
  ASSERT_TRUE(ts::write_file(path, good));
  arena a;
  printer_definition def{};
  EXPECT_EQ(read_with(a, path, def), 0);
  EXPECT_EQ(messages.take(), "");

  // A file that cannot be opened gives -5, where bad content gives -1, so callers can tell the two
  // apart.
  EXPECT_EQ(read_with(a, dir / "none.cfg", def), -5);
  EXPECT_EQ(messages.take(), (dir / "none.cfg") + ": *ERROR* Cannot open.\n");
}

TEST(binary_reader, items_that_do_not_fit_the_arena_are_refused_without_overrun) {
  ts::temp_dir dir;
  std::string path = dir / "x.cfg";
  std::string strings = table(2, item_entry(0, "12345") + item_entry(1, "abcd"));
  ASSERT_TRUE(ts::write_file(path, cfg(1, table(0), strings, table(0))));

  message_capture messages;
  // The strings take 5 + 1 and 4 + 1 bytes. At 10 the second one lacks room just for its end byte,
  // the case a check on the text length alone would let through.
  for (int size : {10, 11}) {  // the two strings with their end bytes take 11
    std::vector<uint8_t> storage(size + 8, 0xAA);  // guard bytes behind the arena
    std::vector<char> scratch(COMMENT_BUFFER_SIZE);
    printer_definition def{};
    int r = read_binary_definition(path.c_str(), def, storage.data(), size, scratch.data(),
                                   int(scratch.size()));
    if (size == 10) {
      EXPECT_EQ(r, -7);
      EXPECT_EQ(messages.take(), path + ": *ERROR* Memory exhausted.\n");
    } else {
      EXPECT_EQ(r, 0);
      EXPECT_STREQ(def.string_items[slot_encode_info], "abcd");
    }
    // Checked for both sizes, because an accepted read must stay inside its bounds as much as a
    // refused one. The reader was told size, not the true length of the vector.
    for (int i = size; i < size + 8; ++i) EXPECT_EQ(storage[i], 0xAA) << size;
  }
}

TEST(binary_reader, file_without_letter_s_goes_to_the_old_format_reader) {
  // A current-format file with a damaged letter is not read as the current format.
  ts::temp_dir dir;
  message_capture messages;
  std::string file = cfg(1, table(1, int_entry(0, 3)), table(0), table(0));
  // Index 16 follows the two magic bytes, the version and three 4-byte offsets, and holds the
  // letter S.
  file[16] = 'T';
  std::string path = dir / "x.cfg";
  ASSERT_TRUE(ts::write_file(path, file));
  arena a;
  printer_definition def{};
  EXPECT_EQ(read_with(a, path, def), -1);
  std::string m = messages.take();
  // Finding the text at position 0 means that the message starts with it. The rest of the wording
  // is left open, except that it must not be the complaint given for a bad current-format header.
  EXPECT_EQ(m.rfind(path + ": *ERROR* ", 0), 0u) << m;
  EXPECT_EQ(m.find("does not seem"), std::string::npos) << m;
}
