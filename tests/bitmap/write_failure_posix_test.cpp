// Output files whose writes fail, on a small tmpfs that the test mounts and fills (tests run as
// root in CI): every writer of qzt reports the failure, the older file of the output's name is
// left byte for byte, and no temporary file or part of the new output remains.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bmp_fixture.h"
#include "test_support.h"

namespace {

bool in_ci() {
  const char *ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

// A tmpfs of 64 KB on `path`, unmounted at the end.
struct small_tmpfs {
  std::string path;
  bool mounted = false;
  explicit small_tmpfs(const std::string &p) : path(p) {
    std::filesystem::create_directory(path);
    mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") == 0;
  }
  ~small_tmpfs() {
    if (mounted) umount2(path.c_str(), MNT_DETACH);
  }
};

// Takes every free block of the file system that holds `name`.
void fill(const std::string &name) {
  FILE *f = std::fopen(name.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  const std::string block(4096, 'f');
  while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
  }
  std::fclose(f);
}

TEST(WriteFailure, EveryWriterKeepsTheOlderFileAndLeavesNothing) {
  struct writer_case {
    const char *what;
    std::vector<std::string> args;  // run in the full file system; "../" leads to the inputs
    const char *output;             // in the full file system
    bool older;                     // an older file of that name is there
    int status;
    std::string out;
  };
  const writer_case cases[] = {
      {"QZT file", {"../a.bmp"}, "a.qzt", true, 4, "../a.bmp\nCannot open a file to write!\n"},
      {".bb file", {"-b", "a.bmp"}, "a.bb", true, 6, "Cannot create a.bb!\n"},
      // Our own import plug-in, beside qzt, reads the BMP inside pic.x.
      {"BMP of the import plug-in host", {"-d", "../pic.x"}, "pic.bmp", true, 4,
       "\nCannot open a file to write!\n"},
      {"file of our export plug-in", {"-x", "../pic.x", "out.png"}, "out.png", true, 12,
       "Cannot transform into out.png"},
      {"BMP of a QZT file", {"-d", "../a.qzt"}, "a.bmp", false, 4, "\nCannot open a file to write!\n"},
      // -p writes beside its input, which stays as it was.
      {"PostScript section of an EPS file", {"-p", "fig.eps"}, "fig.eps", true, 4,
       "\nCannot open a file to write!\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ts::temp_dir dir;
    ASSERT_TRUE(ts::write_file(dir / "a.bmp", fx::a_bmp()));
    ASSERT_TRUE(ts::write_file(dir / "pic.x", fx::a_bmp()));
    ASSERT_EQ(ts::run({ts::program("qzt"), "a.bmp"}, {.cwd = dir.path}).status, 0);
    small_tmpfs full(dir / "full");
    if (!full.mounted) {
      if (in_ci()) FAIL() << "cannot mount a tmpfs (the tests run as root in CI)";
      GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    std::string older = "an older good file\n";
    if (c.args.back() == "fig.eps") {
      older = "\xC5\xD0\xD3\xC6";
      ts::put_le32(older, 12);
      ts::put_le32(older, 40000);
      older += std::string(40000, 'P');
    }
    std::vector<std::string> names = {"filler"};
    if (c.older) {
      ASSERT_TRUE(ts::write_file(full.path + "/" + c.output, older));
      names.push_back(c.output);
    }
    if (c.args.back() == "a.bmp") {  // -b writes beside its input
      ASSERT_TRUE(ts::write_file(full.path + "/a.bmp", fx::a_bmp()));
      names.push_back("a.bmp");
    }
    fill(full.path + "/filler");
    std::vector<std::string> argv = {ts::program("qzt")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ts::run_result r = ts::run(argv, {.cwd = full.path});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    if (c.older) {
      EXPECT_EQ(ts::read_file(full.path + "/" + c.output), older);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(ts::list_dir(full.path), names);
  }
}

}  // namespace
