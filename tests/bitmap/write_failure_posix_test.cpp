// Output files whose writes fail, where only POSIX can make the failure: each output name is a
// link to /dev/full, which refuses every write. qzt must report the failure and leave nothing
// under the output's name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bmp_fixture.h"
#include "test_support.h"

namespace {

TEST(WriteFailure, EveryWriterReportsItAndLeavesNoFile) {
  struct writer_case {
    const char *what;
    std::vector<std::string> args;
    const char *output;
    int status;
    std::string out;
  };
  const writer_case cases[] = {
      {"QZT file", {"a.bmp"}, "a.qzt", 4, "a.bmp\nCannot open a file to write!\n"},
      {".bb file", {"-b", "a.bmp"}, "a.bb", 6, "Cannot create a.bb!\n"},
      // Our own import plug-in, beside qzt, reads the BMP inside pic.x.
      {"BMP of the import plug-in host", {"-d", "pic.x"}, "pic.bmp", 4, "\nCannot open a file to write!\n"},
      {"file of our export plug-in", {"-x", "pic.x", "out.png"}, "out.png", 12, "Cannot transform into out.png"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ts::temp_dir dir;
    ASSERT_TRUE(ts::write_file(dir / "a.bmp", fx::a_bmp()));
    ASSERT_TRUE(ts::write_file(dir / "pic.x", fx::a_bmp()));
    std::filesystem::create_symlink("/dev/full", dir / c.output);
    std::vector<std::string> argv = {ts::program("qzt")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ts::run_result r = ts::run(argv, {.cwd = dir.path});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(ts::list_dir(dir.path), (std::vector<std::string>{"a.bmp", "pic.x"}));
  }
}

}  // namespace
