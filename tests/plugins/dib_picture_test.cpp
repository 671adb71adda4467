// Unit tests of the plug-ins' bitmap blocks: what make_dib builds reads back through read_dib,
// every depth read_dib knows gives the right colours, and blocks that hold less than their
// header claims are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dib_picture.h"
#include "common/plugin_block.h"
#include "plugin_test_support.h"

namespace {

std::span<const uint8_t> bytes(const std::string &s) {
  return {reinterpret_cast<const uint8_t *>(s.data()), s.size()};
}

std::string block_bytes(plugin_handle h) {
  std::string s(static_cast<const char *>(block_lock(h)), block_size(h));
  block_unlock(h);
  return s;
}

raster picture(int w, int h, int channels, std::vector<uint8_t> px) {
  raster r;
  r.width = w;
  r.height = h;
  r.channels = channels;
  r.pixels = std::move(px);
  return r;
}

std::vector<uint8_t> as_rgb(const raster &r) {
  if (r.channels == 3) return r.pixels;
  std::vector<uint8_t> out;
  for (uint8_t g : r.pixels) out.insert(out.end(), {g, g, g});
  return out;
}

TEST(DibPicture, MakeDibReadsBackAtTheDepthItChose) {
  const struct {
    const char *what;
    raster r;
    bool palette;
    int depth;
  } rows[] = {
      {"RGB", picture(3, 2, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}), false, 24},
      {"palette", picture(3, 2, 3, {9, 9, 9, 1, 2, 3, 9, 9, 9, 1, 2, 3, 0, 0, 0, 9, 9, 9}), true, 8},
      {"grey", picture(2, 2, 1, {0, 80, 160, 255}), false, 8},
  };
  for (const auto &row : rows) {
    EXPECT_EQ(dib_depth(row.r, row.palette), row.depth) << row.what;
    plugin_handle h = nullptr, b = nullptr;
    ASSERT_TRUE(make_dib(row.r, row.palette, &h, &b)) << row.what;
    const std::string header = block_bytes(h), pixels = block_bytes(b);
    EXPECT_EQ(pixels.size(), ((row.r.width * row.depth + 31) / 32 * 4) * static_cast<size_t>(row.r.height));
    raster back;
    ASSERT_TRUE(read_dib(bytes(header), bytes(pixels), back)) << row.what;
    EXPECT_EQ(back.width, row.r.width);
    EXPECT_EQ(back.height, row.r.height);
    EXPECT_EQ(back.pixels, as_rgb(row.r)) << row.what;
    block_free(h);
    block_free(b);
  }
}

TEST(DibPicture, ReadsEveryDepthBottomUpAndTopDown) {
  const std::string two_colours("\x10\x20\x30\x00\xF0\xE0\xD0\x00", 8);  // BGR0: (48,32,16), (208,224,240)
  std::string fields = pt::info_header(2, 1, 16, 3);
  ts::put_le32(fields, 0xF800);
  ts::put_le32(fields, 0x07E0);
  ts::put_le32(fields, 0x001F);
  const struct {
    const char *what;
    std::string header, pixels;
    std::vector<uint8_t> rgb;
  } rows[] = {
      {"1 bit", pt::info_header(2, 1, 1) + two_colours, std::string("\x40\0\0\0", 4),
       {48, 32, 16, 208, 224, 240}},
      {"4 bits", pt::info_header(2, 1, 4, 0, 0, 2) + two_colours, std::string("\x10\0\0\0", 4),
       {208, 224, 240, 48, 32, 16}},
      {"8 bits, rows bottom-up", pt::info_header(1, 2, 8, 0, 0, 2) + two_colours,
       std::string("\x01\0\0\0\x00\0\0\0", 8), {48, 32, 16, 208, 224, 240}},
      {"8 bits, rows top-down", pt::info_header(1, -2, 8, 0, 0, 2) + two_colours,
       std::string("\x01\0\0\0\x00\0\0\0", 8), {208, 224, 240, 48, 32, 16}},
      {"16 bits 5-5-5", pt::info_header(2, 1, 16), std::string("\x00\x7C\x1F\x00", 4), {255, 0, 0, 0, 0, 255}},
      {"16 bits with masks 5-6-5", fields, std::string("\xE0\x07\x00\xF8", 4), {0, 255, 0, 255, 0, 0}},
      {"24 bits", pt::info_header(1, 1, 24), std::string("\x01\x02\x03\x00", 4), {3, 2, 1}},
      {"32 bits", pt::info_header(1, 1, 32), std::string("\x01\x02\x03\x04", 4), {3, 2, 1}},
  };
  for (const auto &row : rows) {
    raster r;
    ASSERT_TRUE(read_dib(bytes(row.header), bytes(row.pixels), r)) << row.what;
    EXPECT_EQ(r.pixels, row.rgb) << row.what;
  }
}

TEST(DibPicture, RefusesBlocksThatHoldLessThanClaimed) {
  const std::string colours(8, '\x7F');
  const struct {
    const char *what;
    std::string header, pixels;
  } rows[] = {
      {"rows past the pixel block", pt::info_header(4, 4, 24), std::string(47, '\0')},
      {"colour table past the header block", pt::info_header(2, 1, 8, 0, 0, 3) + colours, std::string(4, '\0')},
      {"masks past the header block", pt::info_header(2, 1, 16, 3), std::string(4, '\0')},
      {"header shorter than 40 bytes", pt::info_header(1, 1, 24).substr(0, 39), std::string(4, '\0')},
      {"biSize beyond the block", "\xFF" + pt::info_header(1, 1, 24).substr(1), std::string(4, '\0')},
      {"run-length compression", pt::info_header(2, 1, 8, 1, 0, 2) + colours, std::string(4, '\0')},
      {"width of 0", pt::info_header(0, 1, 24), std::string(4, '\0')},
      {"negative width", pt::info_header(-1, 1, 24), std::string(4, '\0')},
      {"depth of 2", pt::info_header(1, 1, 2) + colours, std::string(4, '\0')},
  };
  for (const auto &row : rows) {
    raster r;
    EXPECT_FALSE(read_dib(bytes(row.header), bytes(row.pixels), r)) << row.what;
  }
}

}  // namespace
