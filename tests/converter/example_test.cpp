// The demo's current-format example, examples/escp_24.cfg: it is the file built here from byte
// tables (with MIRTAL_WRITE_EXAMPLES set in the environment the test only writes it and
// reports itself skipped), and `vandro -rc` turns it into the expected C initialiser.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "binary_fixtures.h"
#include "test_support.h"

namespace {

using fixture::int_entry;
using fixture::item_entry;
using fixture::table;

std::string escp_24() {
  std::string ints = table(5, int_entry(0, 3) + int_entry(2, 1440) + int_entry(3, 180) +
                                  int_entry(4, 0x00) + int_entry(6, 0));
  std::string strings = table(1, item_entry(0, "ESC/P 24"));
  std::string codes = table(
      6, item_entry(0, "\x03\x1B" "3\x18") +                       // ESC 3 24
             item_entry(1, "\x03\x1B*'\x82\x01\x80") +              // ESC * 39, columns
             item_entry(4, "\x02\x0D\x0A") + item_entry(5, "\x01\x0C") +
             item_entry(6, "\x02\x1B@") +                           // ESC @
             item_entry(7, "\x02\x1B\\\x82\x01\x80"));              // ESC \, skip
  return fixture::cfg(1, ints, strings, codes);
}

}  // namespace

TEST(escp_24_example, is_the_generated_file) {
  const std::string path = ts::source_path("examples/escp_24.cfg");
  if (std::getenv("MIRTAL_WRITE_EXAMPLES")) {
    // Comparing the file just written with its source would prove nothing: the run writes only.
    ASSERT_TRUE(ts::write_file(path, escp_24()));
    GTEST_SKIP() << "examples/escp_24.cfg written; run again without MIRTAL_WRITE_EXAMPLES";
  }
  EXPECT_EQ(ts::read_file(path).value_or("(missing)"), escp_24());
}

TEST(escp_24_example, rc_writes_its_c_initialiser) {
  ts::temp_dir dir;
  ASSERT_TRUE(ts::write_file(dir / "escp_24.cfg", escp_24()));
  ts::run_result r = ts::run({ts::program("vandro"), "-rc", "escp_24"}, {.cwd = dir.path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, ts::text("Wrote on 'escp_24.c'.\n"));
  const std::string expected =
      "/* This file was generated from escp_24.cfg by vandro automatically. */\n"
      "{\n"
      "\t1, /* version */\n"
      "\t{\n"
      "\t\t3,\t/* pins (0003 in hex) */\n"
      "\t\t-1,\t/* minimal_unit (undefined) */\n"
      "\t\t1440,\t/* maximal_unit (05a0 in hex) */\n"
      "\t\t180,\t/* dpi (00b4 in hex) */\n"
      "\t\t0,\t/* upper_position (0000 in hex) */\n"
      "\t\t-1,\t/* encode (undefined) */\n"
      "\t\t0,\t/* constant (0000 in hex) */\n"
      "\t\t-1,\t/* y_dpi (undefined) */\n"
      "\t},\n"
      "\t{\n"
      "\t\t\"ESC/P 24\",\t/* name */\n"
      "\t\tNULL,\t/* encode_info (undefined) */\n"
      "\t},\n"
      "\t{\n"
      "\t\t\"\\x03\\x1b\" \"3\\x18\",\t\t/* bit_image_mode */\n"
      "\t\t\"\\x03\\x1b\" \"*'\\x82\\x01\\x80\",\t\t/* send_bit_image */\n"
      "\t\tNULL,\t/* bit_row_header (undefined) */\n"
      "\t\tNULL,\t/* after_bit_image (undefined) */\n"
      "\t\t\"\\x02\\x0d\\x0a\",\t\t/* line_feed */\n"
      "\t\t\"\\x01\\x0c\",\t\t/* form_feed */\n"
      "\t\t\"\\x02\\x1b\" \"@\",\t\t/* normal_mode */\n"
      "\t\t\"\\x02\\x1b\\\\\\x82\\x01\\x80\",\t\t/* skip_spaces */\n"
      "\t},\n"
      "\t{\n"
      "\t\t4, 7, 0, 0, 3, 2, 3, 6, \n"
      "\t},\n"
      "}\n";
  EXPECT_EQ(ts::read_file(dir / "escp_24.c").value_or(""), ts::text(expected));
}
