// qzt -p where only Windows can make the failure: the temporary file is held open by another
// process without delete sharing, so it cannot take the input's name after the input has been
// renamed to the backup name.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "test_support.h"

namespace {

TEST(ExtractPostScript, FailedSecondRenameIsReported) {
  ts::temp_dir dir;
  std::string input = "\xC5\xD0\xD3\xC6";
  ts::put_le32(input, 12);
  ts::put_le32(input, 100);
  input += std::string(100, 'P') + "preview";
  ASSERT_TRUE(ts::write_file(dir / "fig.eps", input));
  ASSERT_TRUE(ts::write_file(dir / "fig.eps$", ""));
  HANDLE held = CreateFileA((dir / "fig.eps$").c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  ts::run_result r = ts::run({ts::program("qzt"), "-p", "fig.eps"}, {.cwd = dir.path});
  CloseHandle(held);
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.out, ts::text("Cannot rename fig.eps$ to fig.eps!\nOriginal file -> fig.eps.bak\n"));
  EXPECT_EQ(ts::read_file(dir / "fig.eps.bak"), input);
  EXPECT_EQ(ts::read_file(dir / "fig.eps$"), std::string(100, 'P'));
  EXPECT_FALSE(ts::file_exists(dir / "fig.eps"));
}

}  // namespace
