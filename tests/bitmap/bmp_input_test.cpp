// BMP input: the figures of the headers and the colour analysis, on BMP files built in memory.
#include <gtest/gtest.h>

#include "bmp_fixture.h"
#include "bmp_input.h"

namespace {

struct result {
  qzt_status code;
  bmp_figures fig;
  color_info ci;
};

result analyse(const std::string &file) {
  result r{};
  r.code = read_bmp({reinterpret_cast<const uint8_t *>(file.data()), file.size()}, r.fig, r.ci);
  return r;
}

TEST(BmpInput, RowBytesAndHeight) {
  struct row_case {
    int32_t width, height;
    uint16_t bits;
    int64_t row_bytes, rows, kind;
  };
  const row_case cases[] = {
      {1, 3, 1, 4, 3, 2},    {33, 1, 1, 8, 1, 2},   {3, 2, 4, 4, 2, 3},    {9, 2, 4, 8, 2, 3},
      {5, 1, 8, 8, 1, 4},    {3, 2, 16, 8, 2, 6},   {5, 4, 24, 16, 4, 5},  {3, -7, 32, 12, 7, 7},
      {5, -4, 24, 16, 4, 5}, {6, 1, 2, 8, 1, 0},    {0, 5, 24, 0, 5, 5},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.bits);
    fx::bmp_spec s;
    s.width = c.width;
    s.height = c.height;
    s.bit_count = c.bits;
    s.rows.assign(static_cast<size_t>(c.row_bytes * c.rows), '\0');
    result r = analyse(fx::make_bmp(s));
    ASSERT_EQ(r.code, qzt_status::ok);
    EXPECT_EQ(r.fig.row_bytes, c.row_bytes);
    EXPECT_EQ(r.fig.height, c.rows);
    EXPECT_EQ(r.fig.width, c.width);
    EXPECT_EQ(r.fig.bits_offset, 54u);
    EXPECT_EQ(r.ci.kind, c.kind);
  }
}

TEST(BmpInput, RefusesOtherFilesAndCompressedBitmaps) {
  fx::bmp_spec s;
  std::string f = fx::make_bmp(s);
  f[1] = 'A';
  EXPECT_EQ(analyse(f).code, qzt_status::not_bmp);
  EXPECT_EQ(analyse("B").code, qzt_status::not_bmp);
  for (uint32_t method : {1u, 2u, 3u}) {  // RLE8, RLE4, bit fields
    s.compression = method;
    EXPECT_EQ(analyse(fx::make_bmp(s)).code, qzt_status::compressed_bmp);
  }
  // Cut inside the information header: the compression field reads past the end as -1.
  EXPECT_EQ(analyse(fx::make_bmp({}).substr(0, 32)).code, qzt_status::compressed_bmp);
}

struct colour_case {
  const char *what;
  fx::bmp_spec spec;
  int flags;
  int32_t black, white;
};

fx::bmp_spec spec(int32_t w, int32_t h, uint16_t bits, std::vector<uint32_t> pal, uint32_t used,
                  std::string rows, std::string trailer = {}) {
  fx::bmp_spec s;
  s.width = w;
  s.height = h;
  s.bit_count = bits;
  s.palette = std::move(pal);
  s.colors_used = used;
  s.rows = std::move(rows);
  s.trailer = std::move(trailer);
  return s;
}

// A 256-entry palette: 0 black, 15 white, 1..14 colours; 16..255 repeat 0..15 or are grey 127.
std::vector<uint32_t> repeating_palette() {
  std::vector<uint32_t> p(256);
  for (unsigned i = 0; i < 16; i++) p[i] = 0x102030u * i;
  p[15] = 0xFFFFFF;
  for (unsigned i = 16; i < 256; i++) p[i] = i % 3 == 0 && i % 16 != 15 ? 0x7F7F7F : p[i % 16];
  return p;
}

std::string s(std::initializer_list<int> v) {
  std::string r;
  for (int b : v) r += static_cast<char>(b);
  return r;
}

TEST(BmpInput, ColourAnalysis) {
  std::vector<uint32_t> bw = {0x000000, 0xFFFFFF}, wb = {0xFFFFFF, 0x000000};
  std::vector<uint32_t> rep = repeating_palette();
  std::vector<uint32_t> odd = rep;
  odd[200] = 0x123456;  // no longer "at most 16 effective colours"
  std::vector<uint32_t> two_blacks(256, 0x808080);
  two_blacks[0] = two_blacks[1] = 0;
  two_blacks[2] = 0xFFFFFF;
  std::vector<uint32_t> grey16(16, 0x404040);
  grey16[0] = 0;
  grey16[1] = 0xFFFFFF;

  const colour_case cases[] = {
      {"8-bit, 2 colours, black then white", spec(4, 1, 8, bw, 2, s({0, 1, 1, 0})), 5, 0, 1},
      {"4-bit, 2 colours, white then black", spec(8, 1, 4, wb, 2, s({0x01, 0x10, 0, 0})), 5, 1, 0},
      {"8-bit, 2 colours, one not pure", spec(4, 1, 8, {0x000000, 0xFEFEFE}, 2, s({0, 1, 1, 0})), 4, 0, 0},
      {"256 entries with repeats, pixels 0 and 255",
       spec(4, 2, 8, rep, 0, s({0, 255, 255, 0, 255, 255, 0, 0})), 7, 0, 255},
      {"256 entries, one entry breaks the repeats", spec(4, 1, 8, odd, 0, s({0, 255, 0, 255})), 3, 0, 255},
      {"two black indexes", spec(4, 1, 8, two_blacks, 0, s({0, 2, 1, 2})), 0, 0, 2},
      {"another colour ends the scan", spec(4, 1, 8, two_blacks, 0, s({2, 7, 0, 0})), 0, -1, 2},
      {"garbage in the row padding", spec(3, 2, 8, two_blacks, 0, s({0, 2, 0, 9, 2, 2, 0, 9})), 3, 0, 2},
      {"garbage after the last row", spec(3, 2, 8, two_blacks, 0, s({0, 2, 0, 9, 2, 2, 0, 9}), s({9})), 0, 0, 2},
      {"index past the colours used", spec(4, 1, 8, grey16, 16, s({0, 1, 20, 1})), 4, 0, 1},
      {"4-bit: low nibble examined first", spec(4, 1, 4, grey16, 0, s({0x02, 0x11, 0, 0})), 4, -1, -1},
      {"4-bit padding nibbles passed over", spec(3, 1, 4, grey16, 0, s({0x01, 0x0F, 0xFF, 0xFF})), 7, 0, 1},
      {"24-bit black and white", spec(2, 2, 24, {}, 0, s({0, 0, 0, 255, 255, 255, 7, 7, 255, 255, 255, 0, 0, 0, 9, 9})),
       3, 0, 0},
      {"24-bit with grey", spec(2, 1, 24, {}, 0, s({0, 0, 0, 128, 128, 128, 0, 0})), 0, 0, 0},
      {"24-bit, end of file inside a pixel", spec(1, 1, 24, {}, 0, s({255, 255})), 0, 0, 0},
      {"16-bit black and white", spec(2, 1, 16, {}, 0, s({0, 0, 255, 255})), 3, 0, 0},
      {"32-bit is not analysed", spec(1, 1, 32, {}, 5, s({0, 0, 0, 0})), 4, 0, 0},
      {"1-bit keeps the indexes at 0", spec(8, 1, 1, bw, 2, s({0xF0, 0, 0, 0})), 4, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    result r = analyse(fx::make_bmp(c.spec));
    ASSERT_EQ(r.code, qzt_status::ok);
    EXPECT_EQ(r.ci.flags, c.flags);
    EXPECT_EQ(r.ci.black_index, c.black);
    EXPECT_EQ(r.ci.white_index, c.white);
  }
}

TEST(BmpInput, PolarityOfOneBitPictures) {
  EXPECT_EQ(analyse(fx::make_bmp(spec(8, 1, 1, {0x000000, 0xFFFFFF}, 2, s({0, 0, 0, 0})))).ci.polarity, 1);
  EXPECT_EQ(analyse(fx::make_bmp(spec(8, 1, 1, {0xFFFFFF, 0x000000}, 2, s({0, 0, 0, 0})))).ci.polarity, 0);
  EXPECT_EQ(analyse(fx::make_bmp(spec(8, 1, 1, {0x0000FF, 0xFFFF00}, 0, s({0, 0, 0, 0})))).ci.polarity, 0);
}

TEST(BmpInput, CoreHeaderIsReadWithItsOwnLayout) {
  fx::bmp_spec c = spec(3, 2, 8, {0x000000, 0x7F7F7F, 0xFFFFFF}, 0, s({0, 2, 0, 0, 2, 2, 0, 0}));
  c.header_size = 12;
  // A core header has no colour count: the 8-bit palette has all 256 entries, of 3 bytes.
  c.palette.resize(256, 0x808080);
  std::string f = fx::make_bmp(c);
  result r = analyse(f);
  ASSERT_EQ(r.code, qzt_status::ok);
  EXPECT_EQ(r.fig.width, 3);
  EXPECT_EQ(r.fig.height, 2);
  EXPECT_EQ(r.fig.row_bytes, 4);
  EXPECT_EQ(r.fig.bits_offset, 26u + 3 * 256);
  EXPECT_EQ(r.ci.kind, 4);
  EXPECT_EQ(r.ci.black_index, 0);
  EXPECT_EQ(r.ci.white_index, 2);
  EXPECT_EQ(r.ci.flags, 3);  // entries 16 on do not repeat 0 to 15: not "at most 16"
}

TEST(BmpInput, LongerHeadersTakeThePaletteAfterThem) {
  fx::bmp_spec v5 = spec(4, 1, 8, {0x000000, 0xFFFFFF}, 2, s({0, 1, 1, 0}));
  v5.header_size = 124;
  result r = analyse(fx::make_bmp(v5));
  ASSERT_EQ(r.code, qzt_status::ok);
  EXPECT_EQ(r.fig.bits_offset, 14u + 124 + 8);
  EXPECT_EQ(r.ci.flags, 5);
  EXPECT_EQ(r.ci.white_index, 1);
}

TEST(BmpInput, MoreThan256ColoursUsedReadsAt256) {
  std::vector<uint32_t> pal(300, 0x7F7F7F);
  pal[0] = 0;
  pal[1] = 0xFFFFFF;
  pal[299] = 0x123456;  // past the 256 entries read: does not spoil the effective-colour test
  result r = analyse(fx::make_bmp(spec(4, 1, 8, pal, 300, s({0, 1, 1, 0}))));
  ASSERT_EQ(r.code, qzt_status::ok);
  EXPECT_EQ(r.ci.flags, 7);
  EXPECT_EQ(r.ci.black_index, 0);
  EXPECT_EQ(r.ci.white_index, 1);
}

}  // namespace
