// Compressing BMP files with the qzt program: the whole file of the worked example, the header
// fields, stored and coded bodies, top-down pictures, and the refusals that write nothing.
#include <gtest/gtest.h>

#include "bmp_fixture.h"
#include "reference_codec.h"
#include "test_support.h"

namespace {

ts::run_result qzt(const ts::temp_dir &dir, std::vector<std::string> args) {
  args.insert(args.begin(), ts::program("qzt"));
  return ts::run(args, {.cwd = dir.path});
}

std::string bytes_of(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s += static_cast<char>(b);
  return s;
}

TEST(QztCompress, WorkedExampleFileByteForByte) {
  ts::temp_dir dir;
  const std::string bmp = fx::a_bmp();
  ASSERT_EQ(bmp.size(), 70u);
  ts::write_file(dir / "a.bmp", bmp);
  auto r = qzt(dir, {"a.bmp"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "a.bmp-> a.qzt");
  std::string want = bytes_of({0x42, 0x43, 0x00, 0x10, 0x26, 0, 0, 0, 0x3E, 0, 0, 0, 0x04, 0, 0, 0,
                               0x02, 0, 0, 0, 0x08, 0, 0, 0, 0x41, 0, 0, 0, 0x42, 0x01, 0x00, 0x00,
                               0x61, 0x2E, 0x62, 0x6D, 0x70, 0x00}) +
                     bmp.substr(0, 62) + bytes_of({0xFF, 0xFF, 0x15});
  ASSERT_EQ(want.size(), 103u);
  EXPECT_EQ(ts::read_file(dir / "a.qzt"), want);
}

}  // namespace
