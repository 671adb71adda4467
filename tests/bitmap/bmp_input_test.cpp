// BMP input: the figures of the headers and the colour analysis, on BMP files built in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>

#include "bmp_fixture.h"
#include "bmp_input.h"
#include "qzt_codec.h"

namespace {

struct result {
  qzt_result code;
  bmp_figures fig;
  color_info ci;
  size_t fed = 0;  // bytes of pixel data fed before the scan needed no more
  size_t fed_in[4] = {};  // analyse: the same, in pieces of 1, 3, 7 and 64 bytes
};

std::span<const uint8_t> bytes_of(const std::string &f) {
  return {reinterpret_cast<const uint8_t *>(f.data()), f.size()};
}

// The sizes of the pieces a caller may feed: fixed ones, and random ones from a seed.
struct pieces {
  size_t size;  // 0: random sizes from 1 to 200
  bool palette_apart;  // the headers as their first 54 bytes, the palette given apart
};
constexpr pieces piece_kinds[] = {{1, false}, {3, true}, {7, false}, {64, true}, {0, false}};

// The analysis with the headers from the file's first bytes and the pixel data fed in pieces,
// up to the end of the file or until the scan needs no more.
result analyse_in_pieces(const std::string &file, const pieces &how, unsigned seed) {
  result r{};
  const std::span<const uint8_t> f = bytes_of(file);
  const uint64_t pal_at = bmp_palette_offset(f);
  color_scan scan;
  if (how.palette_apart) {
    const size_t at = static_cast<size_t>(std::min<uint64_t>(pal_at, f.size()));
    r.code = read_bmp_headers(f.first(std::min<size_t>(54, f.size())), f.subspan(at, std::min<size_t>(1024, f.size() - at)),
                              f.size(), r.fig, r.ci, scan);
  } else {
    r.code = read_bmp_headers(f.first(static_cast<size_t>(std::min<uint64_t>(f.size(), std::max<uint64_t>(54, pal_at + 1024)))),
                              f.size(), r.fig, r.ci, scan);
  }
  if (r.code != QZT_OK) return r;
  std::mt19937 rng(seed);
  for (size_t at = r.fig.bits_offset; at < f.size();) {
    const size_t n = std::min<size_t>(f.size() - at, how.size ? how.size : 1 + rng() % 200);
    r.fed += n;
    if (!feed_color_scan(scan, f.data() + at, n)) {
      EXPECT_FALSE(feed_color_scan(scan, f.data() + at, n)) << "a decided scan takes more bytes";
      break;
    }
    at += n;
  }
  finish_color_scan(scan, r.ci);
  return r;
}

void expect_same(const result &a, const result &b) {
  EXPECT_EQ(a.code, b.code);
  EXPECT_EQ(a.fig.bits_offset, b.fig.bits_offset);
  EXPECT_EQ(a.fig.row_bytes, b.fig.row_bytes);
  EXPECT_EQ(a.fig.height, b.fig.height);
  EXPECT_EQ(a.fig.width, b.fig.width);
  EXPECT_EQ(a.ci.kind, b.ci.kind);
  EXPECT_EQ(a.ci.flags, b.ci.flags);
  EXPECT_EQ(a.ci.black_index, b.ci.black_index);
  EXPECT_EQ(a.ci.white_index, b.ci.white_index);
  EXPECT_EQ(a.ci.polarity, b.ci.polarity);
}

// read_bmp on the whole file. Every analysis is also made on the plain path and (unless the
// caller tests the whole-file paths alone) in pieces of each kind on both, and must come out the
// same.
result analyse(const std::string &file, bool in_pieces = true) {
  result r{};
  r.code = read_bmp(bytes_of(file), r.fig, r.ci);
  for (bool plain : {false, true}) {
    qzt_codec_force_plain(plain);
    result again{};
    again.code = read_bmp(bytes_of(file), again.fig, again.ci);
    expect_same(again, r);
    unsigned seed = 1;
    for (size_t k = 0; k < std::size(piece_kinds) && in_pieces; k++) {
      const pieces &how = piece_kinds[k];
      // Pieces shorter than a vector take the word path alike on both.
      if (plain && how.size != 0 && how.size < 32) continue;
      SCOPED_TRACE(testing::Message() << (plain ? "plain" : "vector") << ", pieces of " << how.size);
      const result got = analyse_in_pieces(file, how, seed++);
      expect_same(got, r);
      if (!plain && how.size) r.fed_in[k] = got.fed;
    }
  }
  qzt_codec_force_plain(false);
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
    ASSERT_EQ(r.code, QZT_OK);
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
  EXPECT_EQ(analyse(f).code, QZT_ERROR_NOT_BMP);
  EXPECT_EQ(analyse("B").code, QZT_ERROR_NOT_BMP);
  for (uint32_t method : {1u, 2u, 3u}) {  // RLE8, RLE4, bit fields
    s.compression = method;
    EXPECT_EQ(analyse(fx::make_bmp(s)).code, QZT_ERROR_COMPRESSED_BMP);
  }
  // Cut inside the information header: the compression field reads past the end as -1.
  EXPECT_EQ(analyse(fx::make_bmp({}).substr(0, 32)).code, QZT_ERROR_COMPRESSED_BMP);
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
    ASSERT_EQ(r.code, QZT_OK);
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
  ASSERT_EQ(r.code, QZT_OK);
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
  ASSERT_EQ(r.code, QZT_OK);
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
  ASSERT_EQ(r.code, QZT_OK);
  EXPECT_EQ(r.ci.flags, 7);
  EXPECT_EQ(r.ci.black_index, 0);
  EXPECT_EQ(r.ci.white_index, 1);
}

// The colour scans pass over whole words or vectors of white or black: they must give the flags
// and indexes of a scan that takes every pixel in turn, here written out plainly, on pictures of
// long runs with a stray colour, black or white index, garbage padding or a cut file anywhere,
// and fed whole or in pieces; fed a byte at a time, the scan must stop at the deciding byte.
struct scan_result {
  int flags;  // 3 when the scan reached the end
  int32_t black, white;
  size_t stop;  // bytes from the bits offset up to the one that ended the scan; 0: none did
};

// 8 or 4 bits a pixel; of the two pixels of a 4-bit byte the low nibble comes first.
scan_result plain_palette_scan(const std::string &f, uint32_t at, int64_t width, const std::vector<uint32_t> &pal,
                               unsigned bits = 8) {
  scan_result r{0, -1, -1, 0};
  const int64_t padded = bits == 8 ? (width + 3) / 4 * 4 : (width + 7) / 8 * 8;  // pixels of a padded row
  auto take = [&](int64_t pos, uint8_t v) {  // false: the scan ends
    if (pos % padded >= width || v == r.black || v == r.white) return true;
    if (v >= pal.size()) return false;
    if (pal[v] == 0 && r.black < 0) {
      r.black = v;
    } else if (pal[v] == 0xFFFFFF && r.white < 0) {
      r.white = v;
    } else {
      return false;
    }
    return true;
  };
  for (size_t j = at; j < f.size(); j++) {
    r.stop = j - at + 1;
    const auto v = static_cast<uint8_t>(f[j]);
    const auto pos = static_cast<int64_t>(j - at);
    if (bits == 8 ? !take(pos, v) : !take(2 * pos + 1, v & 15) || !take(2 * pos, v >> 4)) return r;
  }
  r.flags = 3;
  r.stop = 0;
  return r;
}

scan_result plain_direct_scan(const std::string &f, uint32_t at, int64_t width, unsigned bpp) {
  const size_t row = (size_t(width) * bpp + 3) / 4 * 4;
  for (size_t y = 0;; y++)
    for (int64_t x = 0; x < width; x++) {
      const size_t pos = at + y * row + size_t(x) * bpp;
      if (pos >= f.size()) return {3, 0, 0, 0};
      for (unsigned k = 0; k < bpp; k++) {
        if (pos + k >= f.size()) return {0, 0, 0, 0};  // cut inside the pixel: no byte decided
        if (f[pos + k] != f[pos] || (f[pos] != 0 && f[pos] != '\xFF')) return {0, 0, 0, pos + k - at + 1};
      }
    }
}

// Fed in pieces of a fixed size, the scan takes no piece after the one with the deciding byte.
void expect_stop(const std::string &file, const result &got, size_t stop) {
  const size_t pixel_bytes = file.size() - std::min<size_t>(file.size(), got.fig.bits_offset);
  for (size_t k = 0; k < 4; k++) {
    const size_t size = piece_kinds[k].size;
    const size_t want = stop ? std::min(pixel_bytes, (stop + size - 1) / size * size) : pixel_bytes;
    EXPECT_EQ(got.fed_in[k], want) << "pieces of " << size;
  }
}

TEST(BmpInput, OneStrayByteIsFoundAtEveryPlaceOfAVector) {
  std::vector<uint32_t> pal(256, 0x7F7F7F);  // black 3, white 200 (8 bits) or 12 (4 bits)
  pal[3] = 0;
  pal[200] = pal[12] = 0xFFFFFF;
  for (uint16_t bits : {4, 8, 16, 24}) {
    const unsigned bpp = bits <= 8 ? 1 : bits / 8;
    // Two rows of 192 bytes, no padding: white, or (4 bits) bytes of black and white nibbles.
    const int32_t width = bits == 4 ? 384 : bits == 8 ? 192 : 64;
    std::string row(bits == 4 ? size_t(width) / 2 : size_t(width) * bpp, static_cast<char>(bits == 8 ? 200 : 0xFF));
    if (bits == 4)
      for (size_t i = 0; i < row.size(); i++) row[i] = "\x3C\xC3\x33\xCC"[i % 4];
    for (size_t at = 0; at < row.size(); at++)
      for (char stray : {'\0', '\x80'}) {
        SCOPED_TRACE(testing::Message() << bits << " bits, stray byte " << int(uint8_t(stray)) << " at " << at);
        std::string rows = row + row;
        rows[row.size() + at] = bits == 8 && stray == 0 ? 7 : bits == 4 && stray == 0 ? '\x37' : stray;
        const std::string file = fx::make_bmp(spec(width, 2, bits, bits <= 8 ? pal : std::vector<uint32_t>{}, 0, rows));
        EXPECT_EQ(analyse(file, false).ci.flags & 3, 0);
      }
    // A stretch of pixels of black and white bytes, each pixel's last byte like the first of the
    // next one (and of the white pixels around): only the bytes within a pixel tell that none is
    // pure, wherever the stretch lies in a vector.
    if (bits <= 8) continue;
    for (size_t start = 0; start < size_t(width); start++)
      for (size_t len : {2, 4, 8}) {
        std::string rows = row + row;
        for (size_t x = 0; x < len; x++)
          for (unsigned b = 0; b < bpp; b++)
            rows[(start + x) * bpp + b] = ((x & 1) != 0) == (b + 1 < bpp) ? '\0' : '\xFF';
        SCOPED_TRACE(testing::Message() << bits << " bits, mixed pixels from " << start << ", " << len);
        EXPECT_EQ(analyse(fx::make_bmp(spec(width, 2, bits, {}, 0, rows)), false).ci.flags & 3, 0);
      }
  }
}

TEST(BmpInput, WordScansMatchAScanOfEveryPixel) {
  std::mt19937 rng(2024);
  auto pick = [&rng](unsigned n) { return static_cast<unsigned>(rng() % n); };
  std::vector<uint32_t> pal(256, 0x7F7F7F);  // grey but for black 3, white 200 and a second white 9
  pal[3] = 0;
  pal[200] = pal[9] = 0xFFFFFF;
  std::vector<uint32_t> pal4(16, 0x7F7F7F);  // grey but for black 3, white 12 and a second white 9
  pal4[3] = 0;
  pal4[12] = pal4[9] = 0xFFFFFF;
  int complete = 0, cases = 0;
  for (uint16_t bits : {4, 8, 16, 24}) {
    const bool palette = bits <= 8;
    const unsigned bpp = palette ? 1 : bits / 8;
    const std::vector<uint32_t> &colours = bits == 4 ? pal4 : pal;
    for (int round = 0; round < 300; round++, cases++) {
      // Narrow rows, rows of a few vectors, and wide ones (some with no padding).
      const unsigned widest = round % 5 == 0 ? 9 : round % 5 == 1 ? 400 : 70;
      const int32_t width = static_cast<int32_t>(round % 7 == 0 ? 8 * (1 + pick(widest / 8 + 1)) : 1 + pick(widest));
      const int32_t height = static_cast<int32_t>(1 + pick(5));
      const size_t rb = fx::row_bytes(width, bits);
      // Garbage everywhere at first: what no pixel covers stays as row padding.
      std::string rows(rb * size_t(height), '\0');
      for (char &c : rows) c = static_cast<char>(pick(256));
      // Runs of one pixel value: white or black mostly, now and then something else.
      const unsigned white = bits == 4 ? 12 : bits == 8 ? 200 : 255, black = bits == 8 || bits == 4 ? 3 : 0;
      for (size_t y = 0; y < size_t(height); y++) {
        for (int32_t x = 0; x < width;) {
          const int32_t len = std::min<int32_t>(width - x, static_cast<int32_t>(1 + pick(round % 2 ? 20 : 200)));
          const unsigned kind = pick(100);
          const unsigned other = pick(bits == 4 ? 16 : 256);
          for (int32_t k = 0; k < len; k++, x++)
            for (unsigned b = 0; b < bpp; b++) {
              unsigned v = kind < 50 ? white : kind < 96 ? black : other;
              if (kind == 99 && b == 1 && k + 1 == len) v = 255 - v;  // a pixel that is not uniform
              if (kind == 98 && !palette) v = pick(2) ? 255 : 0;     // bytes of black and white, mixed or not
              char &at = rows[y * rb + (bits == 4 ? size_t(x) / 2 : size_t(x) * bpp + b)];
              if (bits == 4)
                at = static_cast<char>(x % 2 ? (at & 0xF0) | v : (at & 0x0F) | v << 4);
              else
                at = static_cast<char>(v);
            }
        }
      }
      fx::bmp_spec sp = spec(width, height, bits, palette ? colours : std::vector<uint32_t>{}, 0, rows);
      if (pick(4) == 0) sp.trailer = std::string(1 + pick(30), static_cast<char>(pick(2) ? white * (bits == 4 ? 17 : 1) : 0xFF));
      std::string file = fx::make_bmp(sp);
      if (pick(4) == 0) file.resize(file.size() - pick(static_cast<unsigned>(rows.size())));
      SCOPED_TRACE(testing::Message() << bits << " bits, width " << width << ", round " << round);
      result got = analyse(file);  // also in pieces, on both paths
      ASSERT_EQ(got.code, QZT_OK);
      const scan_result want = palette ? plain_palette_scan(file, got.fig.bits_offset, width, colours, bits)
                                       : plain_direct_scan(file, got.fig.bits_offset, width, bpp);
      EXPECT_EQ(got.ci.flags & 3, want.flags);
      if (palette) {
        EXPECT_EQ(got.ci.black_index, want.black);
        EXPECT_EQ(got.ci.white_index, want.white);
      }
      expect_stop(file, got, want.stop);
      complete += want.flags == 3;
    }
  }
  EXPECT_GT(complete, cases / 10);      // scans that reach the end
  EXPECT_LT(complete, cases * 9 / 10);  // and scans that stop
}

}  // namespace
