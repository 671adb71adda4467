// qzt -p where only Windows can make the case, and the planted names that the host makes for
// the Win32 build (make_planted_names.sh: links and a FIFO at "fig.eps$"). Nothing found at the
// intermediate name is opened, followed or waited on.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "test_support.h"

namespace {

using names = std::vector<std::string>;

std::string dos_eps() {
  std::string input = "\xC5\xD0\xD3\xC6";
  ts::put_le32(input, 12);
  ts::put_le32(input, 100);
  return input + std::string(100, 'P') + "preview";
}

// "fig.eps$" held open by another process without delete sharing cannot be replaced: the run
// fails as when the temporary file cannot be made, before the input has moved, and leaves the
// held file and the input as they were.
TEST(ExtractPostScript, HeldIntermediateNameLeavesEverythingInPlace) {
  ts::temp_dir dir;
  const std::string input = dos_eps();
  ASSERT_TRUE(ts::write_file(dir / "fig.eps", input));
  ASSERT_TRUE(ts::write_file(dir / "fig.eps$", "held"));
  HANDLE held = CreateFileA((dir / "fig.eps$").c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  ts::run_result r = ts::run({ts::program("qzt"), "-p", "fig.eps"}, {.cwd = dir.path});
  CloseHandle(held);
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.out, ts::text("\nCannot open a file to write!\n"));
  EXPECT_EQ(ts::read_file(dir / "fig.eps"), input);
  EXPECT_EQ(ts::read_file(dir / "fig.eps$"), "held");
  EXPECT_EQ(ts::list_dir(dir.path), (names{"fig.eps", "fig.eps$"}));
}

// The host's folder as Wine names it.
std::string planted_dir() {
  std::string d = MIRTAL_PLANTED_DIR;
  for (char &c : d)
    if (c == '/') c = '\\';
  return "Z:" + d;
}

TEST(ExtractPostScript, NothingPlantedAtTheIntermediateNameIsWrittenThrough) {
  const std::string top = planted_dir();
  const std::string outside = ts::join(top, "outside");
  const std::string precious = "a file outside the folder, never to be written";
  struct planted_case {
    const char *folder;
    int status;
    std::string out;
    names left;
  } cases[] = {
      {"link", 0, "Extract PostScript code.\nOriginal file -> fig.eps.bak\n", {"fig.eps", "fig.eps.bak"}},
      {"dangling", 0, "Extract PostScript code.\nOriginal file -> fig.eps.bak\n", {"fig.eps", "fig.eps.bak"}},
      {"fifo", 4, "\nCannot open a file to write!\n", {"fig.eps", "fig.eps$"}},
  };
  const std::string input = dos_eps();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string dir = ts::join(top, c.folder);
    ASSERT_TRUE(ts::write_file(ts::join(dir, "fig.eps"), input));
    ts::run_result r = ts::run({ts::program("qzt"), "-p", "fig.eps"}, {.cwd = dir, .timeout_seconds = 30});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, ts::text(c.out));
    EXPECT_EQ(ts::list_dir(dir), c.left);
    EXPECT_EQ(ts::list_dir(outside), names{"target"});
    EXPECT_EQ(ts::read_file(ts::join(outside, "target")), precious);
    EXPECT_EQ(ts::read_file(ts::join(dir, "fig.eps")),
              c.status == 0 ? std::string(100, 'P') : input);
  }
}

}  // namespace
