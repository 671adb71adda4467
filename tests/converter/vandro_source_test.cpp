// End-to-end tests of the modes that read source files: vandro x.src writes x.cfg and
// vandro -c x.src writes x.c, with the defaults report on the message stream; a defective source
// stops the run with its messages; LF and CR LF sources give the same files; the examples
// compile without errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support.h"

namespace {

const std::string source =
    "; a small definition\n"
    "name : P\n"
    "pins : 8\n"
    "upper_position : LOW_BIT\n"
    "bit_image_mode : \\e @\n"
    "send_bit_image : \\b2\n"
    "normal_mode :\n"
    "skip_spaces : A\n";

const std::string report =
    "x.src: minimal_unit: 1\nx.src: maximal_unit: 32767\nx.src: dpi: 180\n";

std::string expected_cfg() {
  std::string f = ":K";
  ts::put_le16(f, 1);
  ts::put_le32(f, 19);
  ts::put_le32(f, 38);
  ts::put_le32(f, 43);
  f += "S\xFF\xFF";
  f += '\x06';
  const int integers[][2] = {{0, 1}, {1, 1}, {2, 32767}, {3, 180}, {4, 0x80}, {5, 0}};
  for (const auto &i : integers) {
    f += static_cast<char>(i[0]);
    ts::put_le16(f, static_cast<uint32_t>(i[1]));
  }
  f += std::string("\x01\x00\x01\x00P", 5);
  f += '\x06';
  const std::pair<int, std::string> codes[] = {
      {0, "\x02\x1B\x40"}, {1, "\x82\x01\x80"}, {4, "\x02\x0D\x0A"},
      {5, "\x02\x0D\x0C"}, {6, ""},             {7, "\x01\x41"}};
  for (const auto &[slot, bytes] : codes) {
    f += static_cast<char>(slot);
    ts::put_le16(f, static_cast<uint32_t>(bytes.size()));
    f += bytes;
  }
  return f;
}

const std::string expected_c =
    "/* This file was generated from x.src by vandro automatically. */\n"
    "{\n"
    "\t1, /* version */\n"
    "\t{\n"
    "\t\t1,\t/* pins (0001 in hex) */\n"
    "\t\t1,\t/* minimal_unit (0001 in hex) */\n"
    "\t\t32767,\t/* maximal_unit (7fff in hex) */\n"
    "\t\t180,\t/* dpi (00b4 in hex) */\n"
    "\t\t128,\t/* upper_position (0080 in hex) */\n"
    "\t\t0,\t/* encode (0000 in hex) */\n"
    "\t\t-1,\t/* constant (undefined) */\n"
    "\t\t-1,\t/* y_dpi (undefined) */\n"
    "\t},\n"
    "\t{\n"
    "\t\t\"P\",\t/* name */\n"
    "\t\tNULL,\t/* encode_info (undefined) */\n"
    "\t},\n"
    "\t{\n"
    "\t\t\"\\x02\\x1b\" \"@\",\t\t/* bit_image_mode */\n"
    "\t\t\"\\x82\\x01\\x80\",\t\t/* send_bit_image */\n"
    "\t\tNULL,\t/* bit_row_header (undefined) */\n"
    "\t\tNULL,\t/* after_bit_image (undefined) */\n"
    "\t\t\"\\x02\\x0d\\x0a\",\t\t/* line_feed */\n"
    "\t\t\"\\x02\\x0d\\x0c\",\t\t/* form_feed */\n"
    "\t\t\"\",\t\t/* normal_mode */\n"
    "\t\t\"\\x01\" \"A\",\t\t/* skip_spaces */\n"
    "\t},\n"
    "\t{\n"
    "\t\t3, 3, 0, 0, 3, 3, 0, 2, \n"
    "\t},\n"
    "}\n";

std::string with_crlf(const std::string &s) {
  std::string out;
  for (char c : s) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

ts::run_result vandro(const std::vector<std::string> &args, const std::string &cwd) {
  std::vector<std::string> argv{ts::program("vandro")};
  argv.insert(argv.end(), args.begin(), args.end());
  return ts::run(argv, {.cwd = cwd});
}

}  // namespace

TEST(vandro_source, compiles_to_cfg_and_c) {
  for (const std::string &text : {source, with_crlf(source)}) {
    ts::temp_dir dir;
    ASSERT_TRUE(ts::write_file(dir / "x.src", text));
    ts::run_result r = vandro({"x.src"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, ts::text(report + "Wrote on 'x.cfg'.\n"));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ts::read_file(dir / "x.cfg"), expected_cfg());

    r = vandro({"-c", "x"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, ts::text(report + "Wrote on 'x.c'.\n"));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ts::read_file(dir / "x.c"), ts::text(expected_c));
  }
}

TEST(vandro_source, a_defective_source_stops_the_run) {
  struct row {
    std::string text;
    std::string err;
  };
  const row rows[] = {
      {source + "dpi : 0\n",
       "x.src: 9: *ERROR* 0\nx.src: 9: *ERROR* Out of range.\n"
       "x.src: 9: *ERROR* (1 <= value <= 32767).\nStopped.\n"},
      {source + "line_feed : \\r\n\t\\x0A\n ; comment\n\n\t\\e@\n",
       "x.src: 13: *ERROR* \\e@\nx.src: 13: *ERROR* Unknown format.\nStopped.\n"},
      {source.substr(0, source.find("skip_spaces")),
       "x.src: *ERROR* skip_spaces not found.\nStopped.\n"},
      {source + "name : " + std::string(3000, 'n') + "\n",
       "x.src: 9: *ERROR* Line too long.\nStopped.\n"},
  };
  for (const row &r : rows) {
    for (const std::string &text : {r.text, with_crlf(r.text)}) {
      ts::temp_dir dir;
      ASSERT_TRUE(ts::write_file(dir / "x.src", text));
      ts::run_result result = vandro({"x.src", "y.src"}, dir.path);
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, ts::text(r.err));
      EXPECT_EQ(result.out, "");
      EXPECT_FALSE(ts::file_exists(dir / "x.cfg"));
    }
  }
}

TEST(vandro_source, a_full_arena_is_reported_not_overrun) {
  // Code items of 4000 literal bytes (4033 bytes with their run counts and end byte, over 40
  // continuation lines) after 14 bytes of other items: the third one finds 1920 bytes left,
  // which hold 1905 literal bytes and their 15 run counts; byte 1906 stands on its 20th line.
  std::string item;
  for (int i = 0; i < 40; ++i) item += "\t" + std::string(100, 'A') + "\n";
  std::string text = source + "bit_row_header :\n" + item + "after_bit_image :\n" + item +
                     "line_feed :\n" + item;
  ts::temp_dir dir;
  ASSERT_TRUE(ts::write_file(dir / "x.src", text));
  ts::run_result r = vandro({"x.src"}, dir.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, ts::text("x.src: 111: *ERROR* Memory exhausted.\nStopped.\n"));
  EXPECT_FALSE(ts::file_exists(dir / "x.cfg"));
}

TEST(vandro_source, examples_compile_without_errors) {
  for (const char *name : {"dotmatrix_24", "dotmatrix_9", "laser_300"}) {
    ts::temp_dir dir;
    auto text = ts::read_file(ts::source_path(std::string("examples/") + name + ".src"));
    ASSERT_TRUE(text) << name;
    ASSERT_TRUE(ts::write_file(dir / (std::string(name) + ".src"), *text));
    ts::run_result r = vandro({name}, dir.path);
    EXPECT_EQ(r.status, 0) << name << r.err;
    EXPECT_EQ(r.err.find("*ERROR*"), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with(ts::text("Wrote on '" + std::string(name) + ".cfg'.\n"))) << r.err;
    EXPECT_TRUE(ts::file_exists(dir / (std::string(name) + ".cfg")));
  }
}

TEST(vandro_source, a_source_that_cannot_go_back_is_refused) {
  // A code item gives back the line after it; read from a pipe, that line would be lost. Here
  // each lost line is an optional item, whose default would be taken without a word. The pipe
  // is refused before it is read.
  if (ts::windows) GTEST_SKIP() << "Wine cannot create symbolic links";
  ts::temp_dir dir;
  std::error_code e;
  std::filesystem::create_symlink("/dev/stdin", dir / "x.src", e);
  ASSERT_FALSE(e) << e.message();
  ts::run_result r = ts::run({ts::program("vandro"), "x.src"},
                             {.cwd = dir.path,
                              .input = "name : P\npins : 8\nupper_position : LOW_BIT\n"
                                       "normal_mode : A\nmaximal_unit : 99\n"
                                       "skip_spaces : B\nconstant : 5\n"
                                       "bit_image_mode : C\nminimal_unit : 7\n"
                                       "send_bit_image : D\ndpi : 360\n"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "x.src: *ERROR* Not a regular file.\n");
  EXPECT_FALSE(ts::file_exists(dir / "x.cfg"));
}
