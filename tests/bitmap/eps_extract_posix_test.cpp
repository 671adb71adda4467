// qzt -p with something planted at the intermediate name "fig.eps$" that only POSIX can make
// here: links (to a file outside the folder, to nowhere, to a device) and a FIFO. Nothing found
// there is opened, followed or waited on: a link is replaced itself, anything that is no
// regular file is refused, and what the link leads to stays as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "test_support.h"

namespace {

using names = std::vector<std::string>;

std::string dos_eps(size_t section) {
  std::string input = "\xC5\xD0\xD3\xC6";
  ts::put_le32(input, 12);
  ts::put_le32(input, static_cast<uint32_t>(section));
  for (size_t i = 0; i < section; ++i) input += char('A' + i % 26);
  return input + "preview";
}

bool is_link(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TEST(ExtractPostScript, NothingPlantedAtTheIntermediateNameIsWrittenThrough) {
  const std::string done = "Extract PostScript code.\nOriginal file -> fig.eps.bak\n";
  const std::string refused = "\nCannot open a file to write!\n";
  struct planted_case {
    const char *what;
    int status;
    const std::string &out;
    names left;  // the folder afterwards
  } cases[] = {
      {"a link to a file outside the folder", 0, done, {"fig.eps", "fig.eps.bak"}},
      {"a link that leads nowhere", 0, done, {"fig.eps", "fig.eps.bak"}},
      {"a FIFO", 4, refused, {"fig.eps", "fig.eps$"}},
      {"a link to a device that refuses every write", 4, refused, {"fig.eps", "fig.eps$"}},
  };
  const std::string input = dos_eps(5000);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ts::temp_dir top;
    std::filesystem::create_directory(top / "work");
    std::filesystem::create_directory(top / "outside");
    const std::string dir = top / "work", outside = top / "outside";
    const std::string planted = ts::join(dir, "fig.eps$");
    const std::string precious = "a file outside the folder, never to be written";
    ASSERT_TRUE(ts::write_file(ts::join(outside, "target"), precious));
    ASSERT_TRUE(ts::write_file(ts::join(dir, "fig.eps"), input));
    const std::string what = c.what;
    if (what == "a FIFO") {
      ASSERT_EQ(mkfifo(planted.c_str(), 0600), 0);
    } else if (what == "a link that leads nowhere") {
      std::filesystem::create_symlink("../outside/nowhere", planted);
    } else if (what == "a link to a device that refuses every write") {
      std::filesystem::create_symlink("/dev/full", planted);
    } else {
      std::filesystem::create_symlink("../outside/target", planted);
    }

    // A FIFO that was opened would wait here for a reader until the timeout.
    ts::run_result r = ts::run({ts::program("qzt"), "-p", "fig.eps"}, {.cwd = dir, .timeout_seconds = 30});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(ts::list_dir(dir), c.left);
    EXPECT_EQ(ts::list_dir(outside), names{"target"});
    EXPECT_EQ(ts::read_file(ts::join(outside, "target")), precious);
    if (c.status == 0) {
      EXPECT_FALSE(is_link(ts::join(dir, "fig.eps")));
      EXPECT_EQ(ts::read_file(ts::join(dir, "fig.eps")), input.substr(12, 5000));
      EXPECT_EQ(ts::read_file(ts::join(dir, "fig.eps.bak")), input);
    } else {
      EXPECT_EQ(ts::read_file(ts::join(dir, "fig.eps")), input);
      // What was planted is still there, as it was.
      struct stat st;
      ASSERT_EQ(lstat(planted.c_str(), &st), 0);
      EXPECT_EQ(what == "a FIFO" ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode), true);
    }
  }
}

// The backup name taken: the section is left under "fig.eps$", which the link there was; the
// link's target outside is untouched.
TEST(ExtractPostScript, LinkAtTheIntermediateNameIsReplacedWhenTheBackupNameIsTaken) {
  ts::temp_dir top;
  std::filesystem::create_directory(top / "work");
  std::filesystem::create_directory(top / "outside");
  const std::string dir = top / "work";
  ASSERT_TRUE(ts::write_file(top / "outside" + "/target", "outside"));
  const std::string input = dos_eps(3000);
  ASSERT_TRUE(ts::write_file(ts::join(dir, "fig.eps"), input));
  ASSERT_TRUE(ts::write_file(ts::join(dir, "fig.eps.bak"), "an older backup"));
  std::filesystem::create_symlink("../outside/target", ts::join(dir, "fig.eps$"));

  ts::run_result r = ts::run({ts::program("qzt"), "-p", "fig.eps"}, {.cwd = dir});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Extract Postscript code in fig.eps$\n");
  EXPECT_EQ(ts::read_file(top / "outside" + "/target"), "outside");
  EXPECT_FALSE(is_link(ts::join(dir, "fig.eps$")));
  EXPECT_EQ(ts::read_file(ts::join(dir, "fig.eps$")), input.substr(12, 3000));
  EXPECT_EQ(ts::read_file(ts::join(dir, "fig.eps")), input);
  EXPECT_EQ(ts::list_dir(dir), (names{"fig.eps", "fig.eps$", "fig.eps.bak"}));
}

}  // namespace
