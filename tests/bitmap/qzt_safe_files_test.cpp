// Outputs that qzt must never write where it should not, on both builds: an output that is the
// input itself is refused before anything is written, and two restores racing for one stored
// name end with exactly one file, the picture of the run that succeeded.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "bmp_fixture.h"
#include "test_support.h"

namespace {

ts::run_result qzt(const std::string &cwd, std::vector<std::string> args) {
  args.insert(args.begin(), ts::program("qzt"));
  return ts::run(args, {.cwd = cwd, .timeout_seconds = 60});
}

TEST(QztSafeFiles, AnOutputThatIsTheInputIsRefused) {
  const std::string same = ts::text("\nInput and output are the same file!\n");
  ts::temp_dir dir;
  const std::string bmp = fx::a_bmp();
  // A BMP named like its QZT output; a picture converted onto itself, by name and by a link.
  ASSERT_TRUE(ts::write_file(dir / "a.qzt", bmp));
  ASSERT_TRUE(ts::write_file(dir / "pic.x", bmp));
  std::filesystem::create_hard_link(dir / "pic.x", dir / "out.png");
  struct same_case {
    std::vector<std::string> args;
    std::string out;
  };
  const same_case cases[] = {
      {{"a.qzt"}, "a.qzt" + same},
      {{"-x", "pic.x", "pic.x"}, same},
      {{"-x", "pic.x", "out.png"}, same},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.back());
    auto r = qzt(dir.path, c.args);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(ts::read_file(dir / "a.qzt"), bmp);
    EXPECT_EQ(ts::read_file(dir / "pic.x"), bmp);
    EXPECT_EQ(ts::list_dir(dir.path), (std::vector<std::string>{"a.qzt", "out.png", "pic.x"}));
  }
}

// Two pictures of one stored name, photo.bmp, from sub folders a and b.
std::string picture(char fill) {
  fx::bmp_spec s;
  s.width = 64;
  s.height = 64;
  s.palette = {0x000000, 0xFFFFFF};
  s.rows.assign(8 * 64, fill);
  return fx::make_bmp(s);
}

TEST(QztSafeFiles, RacingRestoresOfOneStoredNameLeaveOnePicture) {
  ts::temp_dir src;
  std::string bmp[2], qzt_file[2];
  for (int i = 0; i < 2; i++) {
    const std::string sub = i == 0 ? "a" : "b";
    std::filesystem::create_directories(src / sub);
    bmp[i] = picture(i == 0 ? '\x0F' : '\xF0');
    ASSERT_TRUE(ts::write_file(src / (sub + ts::sep + "photo.bmp"), bmp[i]));
    ASSERT_EQ(qzt(src / sub, {"photo.bmp"}).status, 0);
    qzt_file[i] = src / (sub + ts::sep + "photo.qzt");
  }
  for (int trial = 0; trial < 10; trial++) {
    SCOPED_TRACE(trial);
    ts::temp_dir dir;
    ts::run_result r[2];
    std::thread other([&] { r[1] = qzt(dir.path, {"-d", qzt_file[1]}); });
    r[0] = qzt(dir.path, {"-d", qzt_file[0]});
    other.join();
    ASSERT_EQ((r[0].status == 0) + (r[1].status == 0), 1) << r[0].out << " / " << r[1].out;
    const int won = r[0].status == 0 ? 0 : 1;
    EXPECT_EQ(r[won].out, "-> photo.bmp");
    EXPECT_EQ(r[1 - won].status, 5);
    EXPECT_EQ(r[1 - won].out, "photo.bmp already exists!");
    EXPECT_EQ(ts::read_file(dir / "photo.bmp"), bmp[won]);
    EXPECT_EQ(ts::list_dir(dir.path), std::vector<std::string>{"photo.bmp"});
  }
}

}  // namespace
