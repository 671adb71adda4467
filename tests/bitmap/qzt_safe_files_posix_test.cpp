// What only POSIX can show of qzt's file safety: inputs that are not regular files (a FIFO, a
// device) are refused at once by every reading mode, with nothing renamed or written, and a
// dangling link of an output's name makes the exclusive creation of -d fail on both routes
// instead of creating the file the link points to.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "bmp_fixture.h"
#include "test_support.h"

namespace {

ts::run_result qzt(const std::string &cwd, std::vector<std::string> args) {
  args.insert(args.begin(), ts::program("qzt"));
  // A run that waits on a FIFO would hang: the timeout turns that into a failure.
  return ts::run(args, {.cwd = cwd, .timeout_seconds = 20});
}

TEST(QztSafeFilesPosix, InputsThatAreNoRegularFilesAreRefused) {
  const std::string cannot_read = "\nCannot open the file to read!\n";
  struct input_case {
    std::vector<std::string> args;
    std::string out;
  };
  const input_case cases[] = {
      {{"x.bmp"}, "x.bmp" + cannot_read},
      {{"-b:300", "x.bmp"}, cannot_read},
      {{"-v", "x.bmp"}, cannot_read},
      {{"-v", "x.emf"}, cannot_read},
      {{"-b", "x.eps"}, cannot_read},
      {{"-p", "x.eps"}, cannot_read},
      {{"-d", "x.qzt"}, cannot_read},
      {{"-d", "x.png"}, cannot_read},
      {{"-x", "x.png", "o.jpg"}, cannot_read},
  };
  for (const char *kind : {"fifo", "device"}) {
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(kind) + " " + c.args.front() + " " + c.args.back());
      ts::temp_dir dir;
      const std::string input = c.args.size() == 3 ? c.args[1] : c.args.back();
      if (std::string(kind) == "fifo")
        ASSERT_EQ(mkfifo((dir / input).c_str(), 0600), 0);
      else
        std::filesystem::create_symlink("/dev/zero", dir / input);
      auto r = qzt(dir.path, c.args);
      EXPECT_FALSE(r.timed_out);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(ts::list_dir(dir.path), std::vector<std::string>{input});
    }
  }
}

TEST(QztSafeFilesPosix, DanglingLinksOfTheOutputNameAreNotFollowed) {
  ts::temp_dir src;
  ASSERT_TRUE(ts::write_file(src / "photo.bmp", fx::a_bmp()));
  ASSERT_EQ(qzt(src.path, {"photo.bmp"}).status, 0);
  ASSERT_TRUE(ts::write_file(src / "pic.x", fx::a_bmp()));  // read by our import plug-in
  struct link_case {
    std::string input, output;
  };
  for (const link_case &c : {link_case{"photo.qzt", "photo.bmp"}, link_case{"pic.x", "pic.bmp"}}) {
    SCOPED_TRACE(c.input);
    ts::temp_dir dir;
    std::filesystem::create_directory(dir / "elsewhere");
    std::filesystem::create_symlink(dir / ("elsewhere/" + c.output), dir / c.output);
    auto r = qzt(dir.path, {"-d", src / c.input});
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, c.output + " already exists!");
    EXPECT_TRUE(ts::list_dir(dir / "elsewhere").empty());
  }
}

}  // namespace
