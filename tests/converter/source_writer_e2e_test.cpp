// vandro -r end to end: binary definition files of both generations, built here byte by byte,
// written as source files; failing code items; the overwrite question.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace {

using entries = std::vector<std::pair<int, std::string>>;

// A current-format binary definition file with the given integer, string and code entries.
std::string make_cfg(const std::vector<std::pair<int, unsigned>> &integers,
                     const entries &strings, const entries &codes) {
  std::string f = ":K";
  ts::put_le16(f, 1);
  f.append(12, '\0');
  f += "S\xFF\xFF";
  uint32_t offsets[3];
  offsets[0] = static_cast<uint32_t>(f.size());
  f += static_cast<char>(integers.size());
  for (auto [slot, value] : integers) {
    f += static_cast<char>(slot);
    ts::put_le16(f, value);
  }
  for (int table = 0; table < 2; ++table) {
    const entries &items = table == 0 ? strings : codes;
    offsets[table + 1] = static_cast<uint32_t>(f.size());
    f += static_cast<char>(items.size());
    for (const auto &[slot, bytes] : items) {
      f += static_cast<char>(slot);
      ts::put_le16(f, static_cast<uint32_t>(bytes.size()));
      f += bytes;
    }
  }
  std::string patched;
  for (uint32_t o : offsets) ts::put_le32(patched, o);
  f.replace(4, 12, patched);
  return f;
}

const std::string comment_line = "; This file was generated from x.cfg by vandro automatically.\n";

// The six-line example: pins 3, dpi 180, upper_position 0x20, name Test, encode 1 with an
// empty encode_info, bit_image_mode ESC @.
std::string example_cfg(const entries &more_codes = {}) {
  entries codes = {{0, std::string("\x02\x1B\x40", 3)}};
  codes.insert(codes.end(), more_codes.begin(), more_codes.end());
  return make_cfg({{0, 3}, {3, 180}, {4, 0x20}, {5, 1}}, {{0, "Test"}, {1, ""}}, codes);
}

const std::string example_lines =
    "pins               : 24\n"
    "dpi                : 180\n"
    "upper_position     : HIGH_BIT NON_MOVING\n"
    "name               : Test\n"
    "encode             : HEX\n"
    "bit_image_mode     : \\e @\n";

TEST(vandro_r, writes_the_example_as_source) {
  ts::temp_dir dir;
  ASSERT_TRUE(ts::write_file(dir / "x.cfg", example_cfg()));
  ts::run_result r = ts::run({ts::program("vandro"), "-r", "x.cfg"}, {.cwd = dir.path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, ts::text("Wrote on 'x.src'.\n"));
  EXPECT_EQ(ts::read_file(dir / "x.src"), ts::text(comment_line + example_lines));
}

TEST(vandro_r, a_code_item_that_cannot_be_written_stops_the_run) {
  const std::string invalid = "x.src: *ERROR* Invalid expression found.\n"
                              "x.src: *ERROR* (The operator has too few operand(s)).\n";
  struct row { std::string code; std::string partial; std::string messages; };
  const row rows[] = {
      {std::string("\x82\x03\x01\x00\xC3", 5), "send_bit_image     :",
       "x.src: *ERROR* Divided by zero while evaluating the expression.\n"},
      {std::string("\x01\x41\xC0\x02\x8A\xC0", 6), "send_bit_image     : A \\d?,", invalid},
      {std::string("\xE3\x01\x8A", 3), "send_bit_image     : ",
       "x.src: *ERROR* Unknown output format 60.\n"},
  };
  for (const row &r : rows) {
    ts::temp_dir dir;
    // The bad code sits in send_bit_image, normal_mode after it is never written.
    ASSERT_TRUE(ts::write_file(dir / "x.cfg", example_cfg({{1, r.code}, {6, "\x01@"}})));
    ts::run_result run = ts::run({ts::program("vandro"), "-r", "x.cfg", "y.cfg"},
                                 {.cwd = dir.path});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, ts::text(r.messages + "Stopped.\n"));
    EXPECT_EQ(ts::read_file(dir / "x.src"), ts::text(comment_line + example_lines + r.partial));
    // The partial file stays only where it replaces nothing: an older source is kept whole.
    ASSERT_TRUE(ts::write_file(dir / "x.src", "older\n"));
    run = ts::run({ts::program("vandro"), "-rq", "x.cfg"}, {.cwd = dir.path});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, ts::text(r.messages + "Stopped.\n"));
    EXPECT_EQ(ts::read_file(dir / "x.src"), "older\n");
    EXPECT_EQ(ts::list_dir(dir.path), (std::vector<std::string>{"x.cfg", "x.src"}));
  }
}

TEST(vandro_r, asks_before_overwriting_unless_quiet) {
  const std::string question = "x.src: *WARNING* This file already exists. Overwrite ? (y/n) ";
  const std::string written = ts::text(comment_line + example_lines);
  struct row { std::vector<std::string> args; std::string answer; bool asked; bool overwritten; };
  const row rows[] = {
      {{"-r", "x.cfg"}, "n\n", true, false},
      {{"-r", "x.cfg"}, "what? yes\n", true, true},
      {{"-rq", "x.cfg"}, "", false, true},
      {{"-r", "-q", "x.cfg"}, "", false, true},
  };
  for (const row &r : rows) {
    ts::temp_dir dir;
    ASSERT_TRUE(ts::write_file(dir / "x.cfg", example_cfg()));
    ASSERT_TRUE(ts::write_file(dir / "x.src", "old text\n"));
    std::vector<std::string> argv = {ts::program("vandro")};
    argv.insert(argv.end(), r.args.begin(), r.args.end());
    ts::run_result run = ts::run(argv, {.cwd = dir.path, .input = r.answer});
    std::string err = r.asked ? question : "";
    err += r.overwritten ? ts::text("Wrote on 'x.src'.\n") : ts::text("O.K. Stopped.\n");
    EXPECT_EQ(run.err, err) << r.args[0] << " " << r.answer;
    EXPECT_EQ(run.status, r.overwritten ? 0 : 1);
    EXPECT_EQ(ts::read_file(dir / "x.src"), r.overwritten ? written : "old text\n");
  }
  // Without an existing source file nothing is asked.
  ts::temp_dir dir;
  ASSERT_TRUE(ts::write_file(dir / "x.cfg", example_cfg()));
  ts::run_result run = ts::run({ts::program("vandro"), "-r", "x"}, {.cwd = dir.path, .input = ""});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, ts::text("Wrote on 'x.src'.\n"));
}

// One block of an old-format code: data length, continuation, field position, field format.
std::string old_block(std::string data, int position, int format, bool more = false) {
  std::string b;
  b += static_cast<char>(data.size());
  b += static_cast<char>(more ? 0x80 : 0);
  b += static_cast<char>(position);
  b += static_cast<char>(format);
  return b + data;
}

TEST(vandro_r, old_format_files_are_written_as_source) {
  std::string f = std::string("OLDPRN").append(10, '\0');
  f += 'Q';
  f += '\x33';        // 3 bytes per column, hexadecimal encoding, NON_MOVING
  f += '\xFF';
  f += '\x1E';        // codes at offset 30
  f += '\0';          // constant undefined
  f.append(2, '\0');
  ts::put_le16(f, 1);
  ts::put_le16(f, 100);
  ts::put_le16(f, 360);  // ignored for "Q"
  f += '\0';
  // bit_image_mode, normal_mode, send_bit_image, skip_spaces, line_feed, form_feed,
  // after_bit_image; bit_row_header is cut off by the end of the file.
  f += old_block(std::string("\x1B*'\0\0", 5), 3, 1);
  f += old_block("\x1B@", 0, 0);
  f += old_block(std::string("\x1B*\0\0", 4), 2, 1);
  f += old_block("\x1B[000A", 2, 0xB3);
  f += old_block("\x0D", 5, 1, true) + old_block("\x0A", 0, 0);
  f += old_block("\x0C", 0, 0);
  f += old_block("000", 0, 0x0E);

  ts::temp_dir dir;
  ASSERT_TRUE(ts::write_file(dir / "old.cfg", f));
  ts::run_result r = ts::run({ts::program("vandro"), "-rq", "old.cfg"}, {.cwd = dir.path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, ts::text("Wrote on 'old.src'.\n"));
  // The implicit d of every element is bare where the item may not name d; the hexadecimal
  // encoding without an encode_info is HEX_MODE.
  EXPECT_EQ(ts::read_file(dir / "old.src"),
            ts::text("; This file was generated from old.cfg by vandro automatically.\n"
                     "pins               : 24\n"
                     "minimal_unit       : 1\n"
                     "maximal_unit       : 100\n"
                     "dpi                : 180\n"
                     "upper_position     : HIGH_BIT NON_MOVING HEX_MODE\n"
                     "name               : OLDPRN\n"
                     "bit_image_mode     : \\e *' \\b2\n"
                     "send_bit_image     : \\e * \\b2,d\n"
                     "bit_row_header     :\n"
                     "after_bit_image    : \\d?,d*c\n"
                     "line_feed          : \\r \\n\n"
                     "form_feed          : \\f\n"
                     "normal_mode        : \\e @\n"
                     "skip_spaces        : \\e [ \\d3,d*v>3 A\n"));
}

}  // namespace
