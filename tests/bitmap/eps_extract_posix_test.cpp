// qzt -p where only POSIX can make the failure: a temporary file whose writes all fail.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support.h"

namespace {

TEST(ExtractPostScript, FailedWriteLeavesTheInputInPlace) {
  ts::temp_dir dir;
  std::string input = "\xC5\xD0\xD3\xC6";
  ts::put_le32(input, 12);
  ts::put_le32(input, 5000);
  input += std::string(5000, 'P');
  ASSERT_TRUE(ts::write_file(dir / "fig.eps", input));
  // /dev/full refuses every write with "no space left".
  std::filesystem::create_symlink("/dev/full", dir / "fig.eps$");

  ts::run_result r = ts::run({ts::program("qzt"), "-p", "fig.eps"}, {.cwd = dir.path});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.out, "\nCannot open a file to write!\n");
  EXPECT_EQ(ts::read_file(dir / "fig.eps"), input);
  EXPECT_EQ(ts::list_dir(dir.path), (std::vector<std::string>{"fig.eps"}));
}

}  // namespace
