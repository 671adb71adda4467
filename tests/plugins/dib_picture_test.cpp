// Unit tests of the plug-ins' bitmap blocks: what make_dib builds reads back through read_dib
// at its own depth and resolution, every depth read_dib knows gives the right colours, blocks
// that hold less than their header claims are refused, and the decoding limits hold.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dib_picture.h"
#include "common/plugin_block.h"
#include "plugin_test_support.h"

namespace {

// Checks bitmap blocks in both directions: rasters go out through make_dib and come back through
// read_dib, and hand-built header and pixel strings go straight to read_dib. A raster holds one
// palette index per byte up to 8 bits and R, G, B triples at 24, top row first. Blocks hold packed
// rows padded to four bytes, bottom row first unless the height is negative. The helpers bridge
// the two forms; the span that bytes returns borrows its string, which must outlive it.
std::span<const uint8_t> bytes(const std::string &s) {
  return {reinterpret_cast<const uint8_t *>(s.data()), s.size()};
}

// Copies the bytes while the block is locked, so the string outlives block_free; freeing the
// handle stays with the caller.
std::string block_bytes(plugin_handle h) {
  std::string s(static_cast<const char *>(block_lock(h)), block_size(h));
  block_unlock(h);
  return s;
}

raster picture(int w, int h, int depth, std::vector<uint32_t> palette, std::vector<uint8_t> px) {
  raster r;
  r.width = w;
  r.height = h;
  r.depth = depth;
  r.palette = std::move(palette);
  r.pixels = std::move(px);
  return r;
}

std::vector<uint8_t> as_rgb(const raster &r) {
  // At 24 bits the pixels are R, G, B already; otherwise each byte picks a 0xRRGGBB palette entry,
  // and at() throws on an index past the palette.
  if (r.depth == 24) return r.pixels;
  std::vector<uint8_t> out;
  for (uint8_t i : r.pixels) {
    const uint32_t c = r.palette.at(i);
    out.insert(out.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
  }
  return out;
}

uint32_t le32(const std::string &b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b.at(at + i));
  return v;
}

// Every depth goes out and comes back with its palette, its indexes and its resolution; the
// padding of each row is zero.
TEST(DibPicture, MakeDibReadsBackAtItsOwnDepth) {
  // The expected row is the second half of the pixels, packed from the high bit: indexes 0, 1, 1
  // at one bit give 0110 0000 = 0x60, and 15, 14, 13 at four bits give FE D0. At 24 bits, R, G, B
  // of 4, 5, 6 is stored as 06 05 04.
  const struct {
    const char *what;
    raster r;
    std::string first_row;  // the bottom row as the pixel block holds it, padding included
  } rows[] = {
      {"1 bit", picture(3, 2, 1, {0, 0xFFFFFF}, {1, 0, 1, 0, 1, 1}), std::string("\x60\0\0\0", 4)},
      {"4 bits", picture(3, 2, 4, grey_palette(4), {1, 2, 3, 15, 14, 13}), std::string("\xFE\xD0\0\0", 4)},
      {"8 bits", picture(3, 2, 8, grey_palette(8), {9, 8, 7, 6, 5, 4}), std::string("\x06\x05\x04\0", 4)},
      {"24 bits", picture(1, 2, 24, {}, {1, 2, 3, 4, 5, 6}), std::string("\x06\x05\x04\0", 4)},
  };
  for (auto row : rows) {
    row.r.x_dpi = 600;
    row.r.y_dpi = 300;
    // The palettes are compared whole below, so this one must have exactly 2^depth entries, 16 at
    // four bits.
    if (row.r.depth <= 8) row.r.palette.resize(size_t{1} << row.r.depth);
    plugin_handle h = nullptr, b = nullptr;
    ASSERT_TRUE(make_dib(row.r, &h, &b)) << row.what;
    const std::string header = block_bytes(h), pixels = block_bytes(b);
    EXPECT_EQ(pixels.size(), 8u) << row.what;
    EXPECT_EQ(pixels.substr(0, 4), row.first_row) << row.what;
    // 600 / 0.0254 = 23622.05 and 300 / 0.0254 = 11811.02, stored as whole numbers.
    EXPECT_EQ(le32(header, 24), 23622u) << row.what;  // 600 dpi in pixels per metre
    EXPECT_EQ(le32(header, 28), 11811u) << row.what;
    raster back;
    ASSERT_TRUE(read_dib(bytes(header), bytes(pixels), back)) << row.what;
    EXPECT_EQ(back.width, row.r.width);
    EXPECT_EQ(back.height, row.r.height);
    EXPECT_EQ(back.depth, row.r.depth) << row.what;
    EXPECT_EQ(back.pixels, row.r.pixels) << row.what;
    EXPECT_EQ(back.palette, row.r.palette) << row.what;
    // 23622 * 0.0254 is 599.9988, so the way back has to round; cutting off would give 599.
    EXPECT_EQ(back.x_dpi, 600) << row.what;
    EXPECT_EQ(back.y_dpi, 300) << row.what;
    block_free(h);
    block_free(b);
  }
}

TEST(DibPicture, LimitsComeBeforeAnyAllocation) {
  raster r;
  EXPECT_FALSE(raster_alloc(r, 1 << 15, (1 << 13) + 1, 8));  // one row over 2^28 pixels
  // Exactly 2^28 pixels, so the limit itself is still allowed.
  EXPECT_TRUE(picture_fits(1 << 14, 1 << 14, 1));
  EXPECT_FALSE(picture_fits(1 << 14, 1 << 14, 24));  // 1.75 GiB for a picture and its bitmap
  EXPECT_FALSE(picture_fits(0, 5, 8));
  EXPECT_FALSE(picture_fits(int64_t{1} << 31, 1, 8));
  // r went through the refused raster_alloc above, so its pixels must not have been sized.
  EXPECT_TRUE(r.pixels.empty());
}

TEST(DibPicture, ReadsEveryDepthBottomUpAndTopDown) {
  const std::string two_colours("\x10\x20\x30\x00\xF0\xE0\xD0\x00", 8);  // BGR0: (48,32,16), (208,224,240)
  // Compression 3 (BI_BITFIELDS) puts the red, green and blue masks, 32 bits each, straight after
  // the 40-byte header.
  std::string fields = pt::info_header(2, 1, 16, 3);
  ts::put_le32(fields, 0xF800);
  ts::put_le32(fields, 0x07E0);
  ts::put_le32(fields, 0x001F);
  // In the two-row cases index 1 is stored first: bottom-up it becomes the lower row, top-down the
  // upper. The 16-bit words are little-endian, so 00 7C is 0x7C00, full red in 5-5-5, and its 31
  // must widen to 255.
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
    EXPECT_EQ(as_rgb(r), row.rgb) << row.what;
  }
}

TEST(DibPicture, RefusesBlocksThatHoldLessThanClaimed) {
  const std::string colours(8, '\x7F');
  // The sizes miss narrowly: four rows of 12 bytes need 48 and get 47, and three colours need 12
  // bytes and get 8. The 0xFF replaces the low byte of biSize, which then claims 255 bytes of a
  // 40-byte block.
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
