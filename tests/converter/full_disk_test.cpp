// vandro on a full disk: every writing mode, when its output cannot be written completely,
// reports the write error and leaves the older output byte for byte, with no temporary file
// beside it. The disk is a small tmpfs that the test fixture mounts and this test fills.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// The fixture's file system as this build names it; empty when it is not mounted.
std::string small_fs() {
  const char *unix_path = std::getenv("VANDRO_SMALL_FS");
  if (!unix_path) return "";
  std::string path = unix_path;
  if (ts::windows) {
    for (char &c : path)
      if (c == '/') c = '\\';
    path = "Z:" + path;  // Wine maps the Unix root to Z:
  }
  return ts::file_exists(ts::join(path, ".mounted")) ? path : "";
}

const std::string source =
    "name           : Test\n"
    "pins           : 24\n"
    "minimal_unit   : 1\n"
    "maximal_unit   : 1440\n"
    "dpi            : 180\n"
    "upper_position : HIGH_BIT\n"
    "bit_image_mode : \\e 3 \\x18\n"
    "send_bit_image : \\e *' \\b2,d\n"
    "normal_mode    : \\e @\n"
    "skip_spaces    : \\e \\  \\b2,d\n";

}  // namespace

TEST(full_disk, every_mode_keeps_the_older_output) {
  const std::string fs = small_fs();
  if (fs.empty()) {
    if (const char *ci = std::getenv("CI"); ci && std::string(ci) == "true")
      FAIL() << "the small file system is not mounted";
    GTEST_SKIP() << "no small file system (mounting needs root)";
  }
  const std::string ask = "x.src: *WARNING* This file already exists. Overwrite ? (y/n) ";
  struct row { std::vector<std::string> args; std::string input, output, answer, asked; };
  const row rows[] = {
      {{"x.src"}, "x.src", "x.cfg", "", ""},
      {{"-c", "x"}, "x.src", "x.c", "", ""},
      {{"-rc", "x.cfg"}, "x.cfg", "x.c", "", ""},
      {{"-r", "x.cfg"}, "x.cfg", "x.src", "y\n", ask},
      {{"-rq", "x"}, "x.cfg", "x.src", "", ""},
  };
  const std::string older = "an older output\nthat must survive\n";
  for (const row &r : rows) {
    const std::string dir = ts::join(fs, "case");
    const std::string filler = ts::join(fs, "filler");
    ASSERT_TRUE(std::filesystem::create_directory(dir));
    // The input is made while there is room: a source as such, a .cfg compiled from it.
    ASSERT_TRUE(ts::write_file(ts::join(dir, "x.src"), source));
    if (r.input == "x.cfg") {
      ts::run_result made = ts::run({ts::program("vandro"), "x.src"}, {.cwd = dir});
      ASSERT_EQ(made.status, 0) << made.err;
    }
    std::vector<std::string> names = ts::list_dir(dir);
    ASSERT_TRUE(ts::write_file(ts::join(dir, r.output), older));
    if (r.output == "x.src") names = {"x.cfg", "x.src"};
    else names.push_back(r.output);
    std::sort(names.begin(), names.end());
    // Filled to the last page: the write stops part-way.
    EXPECT_FALSE(ts::write_file(filler, std::string(1 << 20, 'f')));

    std::vector<std::string> argv{ts::program("vandro")};
    argv.insert(argv.end(), r.args.begin(), r.args.end());
    ts::run_result res = ts::run(argv, {.cwd = dir, .input = r.answer});
    EXPECT_EQ(res.status, 1) << r.args[0];
    EXPECT_EQ(res.err, r.asked + ts::text(r.output + ": *ERROR* Write error.\nStopped.\n"))
        << r.args[0];
    EXPECT_EQ(ts::read_file(ts::join(dir, r.output)).value_or("(gone)"), older) << r.args[0];
    EXPECT_EQ(ts::list_dir(dir), names) << r.args[0];

    std::filesystem::remove(filler);
    ts::remove_tree(dir);
  }
}
