// Unit tests of the plug-in hosts' pure rules: the BMP file name, the extent of a BITMAPINFO,
// the bound check against the blocks handed over, directory specifications and the colour-depth
// ladder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "export_plugins.h"
#include "import_plugins.h"
#include "platform.h"
#include "plugin_test_support.h"
#include "qzt_shared.h"
#include "test_support.h"

namespace {

TEST(BmpFileName, TakesTheBaseNameAndReplacesItsLastExtension) {
  struct row {
    const char *input, *expected;
  };
  std::vector<row> rows = {
      {"photos.old/pic", "pic.bmp"},   // the only dot lies in the directory part
      {"pic.tar.gz", "pic.tar.bmp"},   // only the last extension goes
      {".png", ".png.bmp"},            // a dot at the very start is part of the name
      {"pics/photo.jpg", "photo.bmp"},
      {"pics/photo", "photo.bmp"},
      {"/photo.jpg", "photo.bmp"},     // a separator in front keeps the file in this directory
      {"a.b/c.d/e", "e.bmp"},
  };
  if (ts::windows) {
    rows.push_back({"pics\\photo.jpg", "photo.bmp"});
    rows.push_back({"c:pic.png", "pic.bmp"});
    rows.push_back({"photos.old\\pic", "pic.bmp"});
  }
  for (const auto &r : rows) EXPECT_EQ(bmp_file_name(r.input), r.expected) << r.input;
}

TEST(DibExtent, CountsImageBytesColourEntriesAndHeaderBytes) {
  struct row {
    std::string header;
    uint64_t image, entries, header_bytes;
  };
  const std::vector<row> rows = {
      // 16 bits with bit fields: three masks follow the header.
      {pt::info_header(4, 2, 16, 3), 16, 3, 52},
      {pt::info_header(4, 2, 32, 3), 32, 3, 52},
      // bit fields count only at 16 and 32 bits.
      {pt::info_header(4, 2, 24, 3), 24, 0, 40},
      // a row of three 24-bit pixels is padded to 12 bytes.
      {pt::info_header(3, 5, 24), 60, 0, 40},
      // the magnitude of a top-down height.
      {pt::info_header(3, -5, 24), 60, 0, 40},
      {pt::info_header(10, 1, 1), 4, 2, 48},
      {pt::info_header(10, 1, 4), 8, 16, 104},
      {pt::info_header(10, 1, 8), 12, 256, 1064},
      // biClrUsed and biSizeImage win when set.
      {pt::info_header(10, 1, 8, 0, 99, 5), 99, 5, 60},
      {pt::info_header(2, 2, 32), 16, 0, 40},
  };
  for (const auto &r : rows) {
    const dib_extent e = dib_extent_of({reinterpret_cast<const uint8_t *>(r.header.data()), r.header.size()});
    EXPECT_EQ(e.image_bytes, r.image) << ::testing::PrintToString(r.header);
    EXPECT_EQ(e.colour_entries, r.entries);
    EXPECT_EQ(e.header_bytes, r.header_bytes);
  }
}

TEST(DibExtent, FitsOnlyWithinTheBlocksHandedOver) {
  const dib_extent e{100, 3, 52};
  EXPECT_TRUE(dib_fits(e, 52, 100));
  EXPECT_TRUE(dib_fits(e, 60, 200));
  EXPECT_FALSE(dib_fits(e, 51, 100));   // header claims more than its block
  EXPECT_FALSE(dib_fits(e, 52, 99));    // pixels claim more than theirs
  // a width that makes the row size negative, and a size beyond the file's 32-bit field.
  const std::string wide = pt::info_header(-8, 2, 24);
  EXPECT_FALSE(dib_fits(dib_extent_of({reinterpret_cast<const uint8_t *>(wide.data()), wide.size()}), 40, SIZE_MAX));
  EXPECT_FALSE(dib_fits(dib_extent{UINT32_MAX, 0, 40}, 40, SIZE_MAX));
}

TEST(ExpandDirSpec, StandsForTheProgramsDirectoryTheWindowsDirectoryOrItself) {
  const std::string s(1, ts::sep);
  const std::string dir = s + "opt" + s + "tools" + s;
  const std::string program = dir + "qzt.exe";
  const char *path = program.c_str();
  char win[260];
  platform_windows_dir(win, sizeof win);
  const std::string windows = win;

  EXPECT_EQ(expand_dir_spec(nullptr, path), dir);
  EXPECT_EQ(expand_dir_spec("^x", path), dir);
  EXPECT_EQ(expand_dir_spec(("^x" + s).c_str(), path), dir);
  EXPECT_EQ(expand_dir_spec(("^x" + s + "exp_plug").c_str(), path), dir + "exp_plug" + s);
  EXPECT_EQ(expand_dir_spec(("^w" + s + "spi").c_str(), path), (windows.empty() ? "" : windows + s) + "spi" + s);
  EXPECT_EQ(expand_dir_spec("plugins", path), "plugins" + s);
  EXPECT_EQ(expand_dir_spec("plugins/", path), "plugins/");
  EXPECT_EQ(expand_dir_spec("", path), "");
  // A program path without a separator where the cut is looked for keeps its first character.
  EXPECT_EQ(expand_dir_spec("^x", "qzt"), "q" + s);
}

TEST(ExportDepthLadder, RisesThroughTheTable) {
  const int rows[][2] = {{0, 4}, {1, 4}, {3, 4}, {4, 8}, {7, 8}, {8, 16}, {15, 16},
                         {16, 24}, {23, 24}, {24, 32}, {31, 32}};
  for (const auto &r : rows) EXPECT_EQ(next_depth(r[0]), r[1]) << r[0];
}

TEST(ExportPicture, WithoutALoadedPluginReturnsMinusOne) {
  export_plugin plugin;
  find_export_plugin(plugin, nullptr, 0);
  plugin_handle a = nullptr, b = nullptr;
  EXPECT_EQ(export_picture(plugin, "x.png", &a, &b, 1, 1, 24), -1);
  EXPECT_EQ(find_export_plugin(plugin, "toolong", 24), 0);
}

}  // namespace
