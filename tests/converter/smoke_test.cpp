// Checks that the test harness itself works: a built program runs and its output is captured.
#include <gtest/gtest.h>

#include "test_support.h"

TEST(harness, runs_a_program_and_captures_its_output) {
  ts::temp_dir dir;
  ASSERT_TRUE(ts::write_file(dir / "in.txt", "abc"));
  EXPECT_EQ(ts::read_file(dir / "in.txt").value_or(""), "abc");
  ts::run_result r = ts::run({ts::program("vandro")}, {.cwd = dir.path});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, ts::text("vandro: not built yet\n"));
  EXPECT_FALSE(r.signalled);
}
