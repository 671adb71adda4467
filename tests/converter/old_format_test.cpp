// Old-generation binary definition files: the header fields, the conversion of block chains
// into code strings, every failure with its message, the bounds of the arena, and `vandro -rc`
// on such a file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "binary_definition.h"
#include "code_string.h"
#include "messages.h"
#include "old_format_fixture.h"
#include "printer_definition.h"
#include "test_support.h"

namespace {

using bytes = std::vector<uint8_t>;
using namespace old_fixture;

// Messages of the reader, captured from the message stream into a file of a fresh folder (the
// C run time's tmpfile() of Win32 can collide between test programs running side by side).
struct captured_messages {
  // Stands before f, because members are initialised in declaration order and f's initialiser
  // needs the folder's path.
  ts::temp_dir dir;
  FILE *f = std::fopen((dir / "messages.txt").c_str(), "w+b");
  captured_messages() {
    EXPECT_NE(f, nullptr);
    set_message_stream(f);
  }
  ~captured_messages() {
    // Detached before the file is closed, so that the message stream does not keep a pointer to a
    // closed FILE.
    set_message_stream(nullptr);
    if (f) std::fclose(f);
  }
  // Returns everything captured since construction and keeps it, unlike message_capture::take(),
  // which starts afresh after each call.
  std::string text() {
    std::string s;
    if (!f) return "(no capture)";
    // On a stream opened for update, C requires a flush or a repositioning between writing and
    // reading.
    std::fflush(f);
    std::rewind(f);
    int c;
    while ((c = std::fgetc(f)) != EOF) s.push_back(static_cast<char>(c));
    // Puts the position back at the end, so that later messages are appended after those already
    // read.
    std::fseek(f, 0, SEEK_END);
    return s;
  }
};

// The pointers in def lead into the arena of the reader that made it. A result must therefore not
// outlive its reader, and its strings and codes are overwritten by the reader's next read().
struct read_result {
  int status;
  printer_definition def;
  std::string messages;
  std::string file;  // the name used in messages
};

// Reads `file_bytes` through the binary reader with the driver's arena and scratch.
struct reader {
  ts::temp_dir dir;
  // Sized with parentheses after an equals sign: a member initialiser cannot be written with
  // parentheses alone, and braces would make a vector holding the one value.
  std::vector<uint8_t> arena = std::vector<uint8_t>(STORAGE_SIZE);
  // Shared by all reads of one reader, so bytes of an earlier file are still there when the next
  // is read; reports_every_failure relies on this.
  std::vector<char> scratch = std::vector<char>(COMMENT_BUFFER_SIZE);

  // arena_size may be smaller than the vector behind it, which leaves bytes past the stated end
  // that a test can check for overruns.
  read_result read(const std::string &file_bytes, int arena_size = STORAGE_SIZE) {
    read_result r{};
    r.file = dir / "old.cfg";
    EXPECT_TRUE(ts::write_file(r.file, file_bytes));
    // A new capture for each read, so r.messages holds the messages of this file alone. It must
    // exist before the reader is called.
    captured_messages m;
    r.status = read_binary_definition(r.file.c_str(), r.def, arena.data(), arena_size,
                                      scratch.data(), static_cast<int>(scratch.size()));
    r.messages = m.text();
    return r;
  }
};

// Copies a code without its end byte. The length comes from code_lengths and not from a search for
// 0x00, because a code may hold zero bytes itself. An undefined slot and an empty code both give
// an empty vector, so tests that need the difference look at the pointer.
bytes code_of(const printer_definition &def, int slot) {
  if (!def.code_items[slot]) return {};
  const uint8_t *p = def.code_items[slot];
  EXPECT_EQ(p[def.code_lengths[slot]], 0x00) << "end byte of slot " << slot;
  return bytes(p, p + def.code_lengths[slot]);
}

TEST(old_format, converts_a_variable_field_into_an_element) {
  // Field format 0xB3 (times v, shift 3, format d3) at position 2.
  reader rd;
  // The three 0x30 bytes at position 2 are placeholders and give way to one element: head 0xC3,
  // length 5, then the five bytes 80 89 C2 03 C6. The bytes around them become literal runs, 02 1B
  // 5B and 01 41, which makes 3 + 7 + 2 = 12 bytes.
  read_result r = rd.read(old_file('R', header_fields{},
                                   {{block{0, 2, 0xB3, {0x1B, 0x5B, 0x30, 0x30, 0x30, 0x41}}}}));
  ASSERT_EQ(r.status, 0) << r.messages;
  EXPECT_EQ(r.messages, "");
  EXPECT_EQ(code_of(r.def, slot_bit_image_mode),
            (bytes{0x02, 0x1B, 0x5B, 0xC3, 0x05, 0x80, 0x89, 0xC2, 0x03, 0xC6, 0x01, 0x41}));
  EXPECT_EQ(r.def.code_lengths[slot_bit_image_mode], 12);
  // The file ends after the first code: every other slot is a defined empty code.
  for (int slot = 1; slot < CODE_SLOTS; ++slot) {
    // A defined empty code is a non-null pointer to an end byte with length 0; a null pointer
    // would mean that the slot is undefined.
    ASSERT_NE(r.def.code_items[slot], nullptr) << slot;
    EXPECT_EQ(r.def.code_lengths[slot], 0);
    EXPECT_EQ(r.def.code_items[slot][0], 0x00);
  }
}

TEST(old_format, reads_the_header_fields) {
  header_fields h;
  h.name = "EPSON ESC/P 24-pin";  // 18 characters: cut at 16
  // The upper_position bits are kept in place, so the value expected below is 0xE0 and not 7.
  h.flags = 0xF3;                 // upper_position bits 0xE0, hexadecimal, 3 bytes per column
  // A constant of 0 in the header means undefined and is read as -1; the 7 used further down is
  // kept as it is.
  h.constant = 0;
  // Two different bytes, so that a wrong byte order would show up as 0x0201.
  h.minimal_unit = 0x0102;
  // The largest 16-bit value must stay 65535; read as a signed number it would become -1, the mark
  // of an undefined item.
  h.maximal_unit = 0xFFFF;
  h.dpi = 360;
  reader rd;
  read_result r = rd.read(old_file('R', h, {}));
  ASSERT_EQ(r.status, 0) << r.messages;
  EXPECT_EQ(r.def.version, 0);
  EXPECT_STREQ(r.def.string_items[slot_name], "EPSON ESC/P 24-p");
  EXPECT_EQ(r.def.string_items[slot_encode_info], nullptr);
  EXPECT_EQ(r.def.integer_items[slot_pins], 3);
  EXPECT_EQ(r.def.integer_items[slot_upper_position], 0xE0);
  EXPECT_EQ(r.def.integer_items[slot_encode], encode_hex);
  EXPECT_EQ(r.def.integer_items[slot_minimal_unit], 0x0102);
  EXPECT_EQ(r.def.integer_items[slot_maximal_unit], 0xFFFF);
  EXPECT_EQ(r.def.integer_items[slot_dpi], 360);
  EXPECT_EQ(r.def.integer_items[slot_constant], -1);
  // The old header has no field for y_dpi, so it stays undefined.
  EXPECT_EQ(r.def.integer_items[slot_y_dpi], -1);
  // The file ends right after the header, and still each code slot is defined, as an empty code.
  for (int slot = 0; slot < CODE_SLOTS; ++slot) EXPECT_NE(r.def.code_items[slot], nullptr);

  // "Q" files have 180 dpi whatever bytes 27 and 28 hold; a short name ends at its 0 byte.
  h.name = "LQ";
  h.flags = 0x01;
  h.constant = 7;
  // h still carries the dpi of 360 from above, so the 180 can only come from the letter.
  r = rd.read(old_file('Q', h, {}));
  ASSERT_EQ(r.status, 0) << r.messages;
  EXPECT_EQ(r.def.integer_items[slot_dpi], 180);
  EXPECT_STREQ(r.def.string_items[slot_name], "LQ");
  EXPECT_EQ(r.def.integer_items[slot_encode], encode_null);
  EXPECT_EQ(r.def.integer_items[slot_upper_position], 0);
  EXPECT_EQ(r.def.integer_items[slot_constant], 7);
}

TEST(old_format, builds_literal_runs_and_elements_from_blocks) {
  struct row {
    const char *what;
    std::vector<block> chain;
    bytes code;
  };
  // A literal run is written as its length and its bytes, an element as a head byte, the length of
  // its expression and the expression in postfix order. For 0xAC that is head 0xC4, length 7, then
  // 80 (d), 89 (v), C2 (multiply), 02, C6 (shift right), 81 (c), C2 (multiply). The placeholder
  // bytes in the data are dropped, as many as the format calls for: 2 for b2 and B2, 4 for d4, 5
  // for d5 and 3 for d?.
  const row rows[] = {
      {"format 0 is literal even at p", {{0, 1, 0xB0, {'A', 'B', 'C'}}}, {0x03, 'A', 'B', 'C'}},
      {"p at the data length", {{0, 3, 0x01, {'A', 'B', 'C'}}}, {0x03, 'A', 'B', 'C'}},
      {"p past the data", {{0, 200, 0x03, {'A', 'B'}}}, {0x02, 'A', 'B'}},
      {"format 7 beyond the data is never met", {{0, 9, 0x07, {'A'}}}, {0x01, 'A'}},
      {"b2 with I and times c", {{0, 0, 0x49, {0, 0, 'Z'}}},
       {0x8A, 0x03, 0x80, 0x81, 0xC2, 0x01, 'Z'}},
      {"B2 shifted by 1", {{0, 1, 0x12, {'A', 0, 0}}}, {0x01, 'A', 0x92, 0x03, 0x80, 0x01, 0xC6}},
      {"all parts: ((d*v)>>2)*c", {{0, 0, 0xAC, {0, 0, 0, 0}}},
       {0xC4, 0x07, 0x80, 0x89, 0xC2, 0x02, 0xC6, 0x81, 0xC2}},
      {"d5 placeholders", {{0, 0, 0x05, {0, 0, 0, 0, 0, '!'}}}, {0xC5, 0x01, 0x80, 0x01, '!'}},
      {"d? takes 3 placeholder bytes", {{0, 0, 0x06, {0, 0, 0, '.'}}},
       {0xC0, 0x01, 0x80, 0x01, '.'}},
      {"placeholder cut by the data end", {{0, 1, 0x04, {'A', 0, 0}}},
       {0x01, 'A', 0xC4, 0x01, 0x80}},
      {"a run goes on across blocks",
       {{0x80, 0, 0, {'A', 'B'}}, {0xFF, 0, 0, {'C'}}, {0, 9, 0x01, {'D'}}},
       {0x04, 'A', 'B', 'C', 'D'}},
      {"continuation bits other than 7 are not read",
       {{0x7F, 0, 0, {'A'}}, {0, 0, 0, {'B'}}}, {0x01, 'A'}},
      {"a field ends the run", {{0x80, 1, 0x01, {'A', 0, 0, 'B'}}, {0, 0, 0, {'C'}}},
       {0x01, 'A', 0x82, 0x01, 0x80, 0x02, 'B', 'C'}},
      {"an empty block", {{0, 0, 0x01, {}}}, {}},
      {"raw bytes stay raw", {{0, 5, 0, {0x00, 0xFF, 0x80}}}, {0x03, 0x00, 0xFF, 0x80}},
  };
  reader rd;
  for (const row &t : rows) {
    // The chain is the file's first code, which is why the result is looked up under
    // bit_image_mode.
    read_result r = rd.read(old_file('R', header_fields{}, {t.chain}));
    ASSERT_EQ(r.status, 0) << t.what << ": " << r.messages;
    EXPECT_EQ(code_of(r.def, slot_bit_image_mode), t.code) << t.what;
  }
}

// Three chained blocks of 100 bytes make one literal of 300, which has to be split as 127 + 127 +
// 46. The element heads in the table above all have bit 7 set, so the length byte of a run cannot
// go beyond 127.
TEST(old_format, a_long_chain_gives_full_runs) {
  std::vector<block> chain;
  bytes all;
  for (int b = 0; b < 3; ++b) {
    // Bit 7 of the continuation byte is set on the first two blocks and clear on the last, which
    // ends the chain.
    block k{b < 2 ? uint8_t(0x80) : uint8_t(0), 0, 0, {}};
    // The values wrap past 255, so the last byte, 299, is stored as 43; the comparison with all is
    // not affected, since it is built from the same bytes.
    for (int i = 0; i < 100; ++i) k.data.push_back(static_cast<uint8_t>(b * 100 + i));
    all.insert(all.end(), k.data.begin(), k.data.end());
    chain.push_back(k);
  }
  reader rd;
  read_result r = rd.read(old_file('R', header_fields{}, {chain}));
  ASSERT_EQ(r.status, 0) << r.messages;
  bytes code = code_of(r.def, slot_bit_image_mode);
  std::vector<size_t> runs;
  bytes joined;
  code_walker w = walk_code(code);
  code_element e;
  // The loop stops at anything that is not an element, be it the end or damage, so w.damaged has
  // to be checked afterwards.
  while (next_element(w, e) == walk_status::element) {
    ASSERT_EQ(e.type, element_type::literal_run);
    runs.push_back(e.literal.size());
    joined.insert(joined.end(), e.literal.begin(), e.literal.end());
  }
  EXPECT_FALSE(w.damaged);
  EXPECT_EQ(runs, (std::vector<size_t>{127, 127, 46}));
  EXPECT_EQ(joined, all);
}

TEST(old_format, fills_the_slots_in_file_order) {
  // The codes follow one another as bit_image_mode, normal_mode, send_bit_image, skip_spaces,
  // line_feed, form_feed, after_bit_image, bit_row_header; the code data starts at byte 19's
  // offset, here after a gap.
  std::vector<std::vector<block>> codes;
  // Each code is a single letter, 'a' for the first in the file up to 'h' for the eighth, so a
  // code in the wrong slot is recognised by its letter.
  for (int i = 0; i < CODE_SLOTS; ++i) codes.push_back({block{0, 0, 0, {uint8_t('a' + i)}}});
  header_fields h;
  // Leaves ten zero bytes between the 30-byte header and the first code. A reader that ignored the
  // offset would take them for empty blocks, and the letters would land in later slots.
  h.code_offset = 40;
  reader rd;
  read_result r = rd.read(old_file('R', h, codes));
  ASSERT_EQ(r.status, 0) << r.messages;
  // File order is not slot order: normal_mode comes second in the file, while its slot lies behind
  // that of form_feed.
  const int order[] = {slot_bit_image_mode, slot_normal_mode, slot_send_bit_image,
                       slot_skip_spaces, slot_line_feed, slot_form_feed,
                       slot_after_bit_image, slot_bit_row_header};
  for (int i = 0; i < CODE_SLOTS; ++i)
    EXPECT_EQ(code_of(r.def, order[i]), (bytes{0x01, uint8_t('a' + i)})) << i;
}

TEST(old_format, reports_every_failure) {
  const std::string good = old_file('R', header_fields{}, {});
  std::string p_letter = good, other_letter = good, no_marker = good;
  // The letter is byte 16, right after the 16 bytes of the name, and the marker is byte 18.
  p_letter[16] = 'P';
  other_letter[16] = 'T';
  no_marker[18] = 0x00;
  // Cut after the letter, so that the reader can still see the P in an incomplete header.
  std::string short_p = p_letter.substr(0, 20);
  // The field lies at position 0, inside the data, so here the unknown format is met; in the table
  // of the conversion test it lay past the data and did no harm.
  std::string format7 = old_file('R', header_fields{}, {{block{0, 0, 0x07, {0, 0}}}});
  std::string cut_header = old_file('R', header_fields{}, {{block{0, 0, 0, {'A', 'B'}}}});
  cut_header.resize(30 + 2);  // the length byte and one of the 3 block header bytes
  std::string cut_data = old_file('R', header_fields{}, {{block{0, 0, 0, {'A', 'B', 'C'}}}});
  cut_data.resize(cut_data.size() - 1);
  std::string cut_later = old_file('R', header_fields{},
                                   {{block{0x80, 0, 0, {'A'}}, block{0, 0, 0, {'B', 'C'}}}});
  // Takes both data bytes of the second block and leaves its header whole, so the failure comes
  // after one block has already been converted.
  cut_later.resize(cut_later.size() - 2);

  struct row {
    const char *what;
    std::string file;
    int status;
    std::vector<std::string> messages;
  };
  const std::string not_cfg = "This is not the *.CFG file for mirtal.\n";
  // A short header reports the read error and then a verdict on the file: "old version" if the
  // letter P was read, otherwise "not the *.CFG file". The latter holds even for 29 bytes, where
  // the letter R and the marker are both present.
  const row rows[] = {
      {"letter P", p_letter, -1, {"This is made by old version.\n"}},
      {"other letter", other_letter, -1, {not_cfg}},
      {"marker not 0xFF", no_marker, -1, {not_cfg}},
      {"header of 29 bytes", good.substr(0, 29), -1, {"Read error.\n", not_cfg}},
      {"header of 17 bytes", good.substr(0, 17), -1, {"Read error.\n", not_cfg}},
      {"header without its letter", good.substr(0, 10), -1, {"Read error.\n", not_cfg}},
      {"short header with letter P", short_p, -1,
       {"Read error.\n", "This is made by old version.\n"}},
      {"format 7", format7, -1, {"Unknown format 07\n"}},
      {"block header cut", cut_header, -1, {"Read error.\n"}},
      {"block data cut", cut_data, -1, {"Read error.\n"}},
      {"second block cut", cut_later, -1, {"Read error.\n"}},
  };
  reader rd;
  for (const row &t : rows) {
    read_result r = rd.read(t.file);
    EXPECT_EQ(r.status, t.status) << t.what;
    std::string expected;
    // The prefix has no line number, since a binary file has no lines.
    for (const std::string &m : t.messages) expected += r.file + ": *ERROR* " + m;
    EXPECT_EQ(r.messages, expected) << t.what;
  }
  // A short header is never read as a definition, even when the bytes left in the scratch
  // from the file before would make it one.
  ASSERT_EQ(rd.read(good).status, 0);
  EXPECT_EQ(rd.read(good.substr(0, 29)).status, -1);
}

TEST(old_format, never_writes_past_the_arena) {
  // Name "OLD" takes 4 bytes; the one code takes 1 + 40 + 1.
  const std::string file =
      old_file('R', header_fields{.name = "OLD"}, {{block{0, 0, 0, bytes(40, 'x')}}});
  // The sizes sit around each boundary: 3 and 4 for the name, 45 to 47 for the end of the first
  // code, 52 and 53 for the last empty code. 20 ends in the middle of the literal run.
  for (int size : {0, 3, 4, 20, 45, 46, 47, 52, 53, 60}) {
    reader rd;
    // A fill value that the file does not contain, so a write past the stated size can be seen.
    std::fill(rd.arena.begin(), rd.arena.end(), 0xEE);
    read_result r = rd.read(file, size);
    const int needed = 4 + 42 + 7;  // and 7 empty codes of one end byte each
    if (size >= needed) {
      EXPECT_EQ(r.status, 0) << size;
    } else {
      // Running out of room gives -7, apart from the -1 of a file that cannot be read or
      // recognised.
      EXPECT_EQ(r.status, -7) << size;
      EXPECT_EQ(r.messages, r.file + ": *ERROR* Memory exhausted.\n") << size;
    }
    // Checked after success and failure alike, because a refused item must not have been written
    // in part beyond the limit.
    for (size_t i = static_cast<size_t>(size); i < rd.arena.size(); ++i)
      ASSERT_EQ(rd.arena[i], 0xEE) << "arena of " << size << " overrun at " << i;
  }
  reader rd;
  EXPECT_EQ(rd.read(file, 4 + 42 + 7).status, 0);
  EXPECT_EQ(rd.read(file, 4 + 42 + 6).status, -7);

  // A caller's scratch too small for the header or for a block of 255 bytes is refused, not
  // overrun.
  ts::temp_dir dir;
  const std::string name = dir / "old.cfg";
  ASSERT_TRUE(ts::write_file(name, file));
  // 29 is one byte short of the header, and 257 one short of the 3 + 255 bytes that the largest
  // block needs after its length byte. The file's own block has just 40 data bytes and 257 is
  // refused all the same, so the limit follows the largest possible block and not the actual one.
  for (int size : {29, 257, 258}) {
    // The 16 extra bytes are not announced to the reader and must keep their 0x55.
    std::vector<char> scratch(static_cast<size_t>(size) + 16, '\x55');
    printer_definition def{};
    captured_messages m;
    int status = read_binary_definition(name.c_str(), def, rd.arena.data(), STORAGE_SIZE,
                                        scratch.data(), size);
    EXPECT_EQ(status, size >= 258 ? 0 : -7) << size;
    if (status != 0) {
      EXPECT_EQ(m.text(), name + ": *ERROR* Memory exhausted.\n");
    }
    for (size_t i = static_cast<size_t>(size); i < scratch.size(); ++i)
      ASSERT_EQ(scratch[i], '\x55') << "scratch of " << size << " overrun at " << i;
  }
}

TEST(old_format, without_a_scratch_area_it_uses_one_of_its_own) {
  ts::temp_dir dir;
  const std::string name = dir / "old.cfg";
  std::vector<std::vector<block>> codes = {
      {block{0, 2, 0xB3, {0x1B, 0x5B, 0x30, 0x30, 0x30, 0x41}}},
      {block{0x80, 0, 0, bytes(150, 'n')}, block{0, 0, 0, bytes(150, 'n')}}};
  ASSERT_TRUE(ts::write_file(name, old_file('Q', header_fields{.name = "OWN"}, codes)));
  std::vector<uint8_t> arena(STORAGE_SIZE);
  printer_definition def{};
  ASSERT_EQ(read_binary_definition(name.c_str(), def, arena.data(), STORAGE_SIZE, nullptr, 0), 0);
  EXPECT_STREQ(def.string_items[slot_name], "OWN");
  EXPECT_EQ(code_of(def, slot_bit_image_mode),
            (bytes{0x02, 0x1B, 0x5B, 0xC3, 0x05, 0x80, 0x89, 0xC2, 0x03, 0xC6, 0x01, 0x41}));
  // 300 literal bytes from two blocks, stored as runs of 127, 127 and 46 with a length byte each:
  // 300 + 3.
  EXPECT_EQ(def.code_lengths[slot_normal_mode], 303);
  // Every item lies in the arena.
  for (int slot = 0; slot < CODE_SLOTS; ++slot) {
    ASSERT_NE(def.code_items[slot], nullptr);
    // A code that pointed into the reader's own scratch would dangle once the call has returned,
    // so each has to lie in the caller's arena.
    EXPECT_TRUE(def.code_items[slot] >= arena.data() &&
                def.code_items[slot] < arena.data() + STORAGE_SIZE) << slot;
  }

  // Without an arena the name has no place.
  captured_messages m;
  printer_definition none{};
  EXPECT_EQ(read_binary_definition(name.c_str(), none, nullptr, 0, nullptr, 0), -7);
  EXPECT_EQ(m.text(), name + ": *ERROR* Memory exhausted.\n");
}

// The demo's example is the file that the fixture generates. With MIRTAL_WRITE_EXAMPLES set in
// the environment the test writes it into examples/ instead of comparing.
TEST(old_format_example, is_the_generated_file) {
  const std::string path = std::string(MIRTAL_SOURCE_DIR) + "/examples/old_24pin.cfg";
  // Setting the variable to an empty value is enough, since getenv returns null only for one that
  // is not set. The comparison below still runs and then reads back what was just written.
  if (std::getenv("MIRTAL_WRITE_EXAMPLES")) {
    ASSERT_TRUE(ts::write_file(path, example_file()));
  }
  EXPECT_EQ(ts::read_file(path).value_or("(missing)"), example_file());
}

TEST(old_format_rc, writes_the_c_initialiser_of_an_old_file) {
  ts::temp_dir dir;
  ASSERT_TRUE(ts::write_file(dir / "old_24pin.cfg", example_file()));
  // The name is given without its extension: ".cfg" is added to find the input, and the output
  // takes ".c" in its place.
  ts::run_result r = ts::run({ts::program("vandro"), "-rc", "old_24pin"}, {.cwd = dir.path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, ts::text("Wrote on 'old_24pin.c'.\n"));
  // The codes stand in slot order, and the last row gives their lengths in the same order without
  // the end byte. For line_feed the two blocks join into the run 03 0D 1B 4A, followed by the
  // element C3 01 80, which makes 7.
  const std::string expected =
      "/* This file was generated from old_24pin.cfg by vandro automatically. */\n"
      "{\n"
      "\t0, /* version */\n"
      "\t{\n"
      "\t\t3,\t/* pins (0003 in hex) */\n"
      "\t\t30,\t/* minimal_unit (001e in hex) */\n"
      "\t\t1800,\t/* maximal_unit (0708 in hex) */\n"
      "\t\t180,\t/* dpi (00b4 in hex) */\n"
      "\t\t0,\t/* upper_position (0000 in hex) */\n"
      "\t\t0,\t/* encode (0000 in hex) */\n"
      "\t\t2,\t/* constant (0002 in hex) */\n"
      "\t\t-1,\t/* y_dpi (undefined) */\n"
      "\t},\n"
      "\t{\n"
      "\t\t\"ESC/P 24 (old)\",\t/* name */\n"
      "\t\tNULL,\t/* encode_info (undefined) */\n"
      "\t},\n"
      "\t{\n"
      "\t\t\"\\x03\\x1b\" \"*'\\x82\\x01\\x80\",\t\t/* bit_image_mode */\n"
      "\t\t\"\",\t\t/* send_bit_image */\n"
      "\t\t\"\\x02\\x1b\" \"$\\x92\\x05\\x80\\x03\\xc6\\x81\\xc2\",\t\t/* bit_row_header */\n"
      "\t\t\"\\x01\\x0d\",\t\t/* after_bit_image */\n"
      "\t\t\"\\x03\\x0d\\x1b\" \"J\\xc3\\x01\\x80\",\t\t/* line_feed */\n"
      "\t\t\"\\x01\\x0c\",\t\t/* form_feed */\n"
      "\t\t\"\\x02\\x1b\" \"@\",\t\t/* normal_mode */\n"
      "\t\t\"\\x02\\x1b\\\\\\x82\\x05\\x80\\x89\\xc2\\x01\\xc6\",\t\t/* skip_spaces */\n"
      "\t},\n"
      "\t{\n"
      "\t\t7, 0, 10, 2, 7, 2, 3, 10, \n"
      "\t},\n"
      "}\n";
  EXPECT_EQ(ts::read_file(dir / "old_24pin.c").value_or("(missing)"), ts::text(expected));
}

TEST(old_format_rc, a_damaged_old_file_stops_the_run) {
  ts::temp_dir dir;
  std::string file = example_file();
  // The last block has four data bytes, so one is left and the failure comes only after the other
  // seven codes have been read.
  file.resize(file.size() - 3);  // the last block loses data bytes
  ASSERT_TRUE(ts::write_file(dir / "bad.cfg", file));
  ts::run_result r = ts::run({ts::program("vandro"), "-rc", "bad.cfg"}, {.cwd = dir.path});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, ts::text("bad.cfg: *ERROR* Read error.\nStopped.\n"));
  // The run must stop before an output file appears, so that no partial initialiser is left
  // behind.
  EXPECT_FALSE(ts::file_exists(dir / "bad.c"));
}

}  // namespace
