// Size bombs against the import plug-ins: small files that claim large pictures (header-only
// files, run-length codes that stop at once, coded rows that end early, damaged row sizes) are
// refused, each having cost the plug-in less than 64 MiB, measured as the peak memory of the
// host that runs it; a large picture from a small legal file still decodes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bmp_fixture.h"
#include "plugin_test_support.h"
#include "qzt_of_bmp.h"
#include "test_support.h"

namespace {

std::string plugin_file(const std::string &name) {
  return ts::join(std::filesystem::path(ts::program("qzt")).parent_path().string(), name);
}

void put_be32(std::string &s, uint32_t v) {
  for (int i = 3; i >= 0; --i) s += static_cast<char>(v >> (8 * i));
}

uint32_t crc32_of(const std::string &s) {
  uint32_t c = 0xFFFFFFFF;
  for (unsigned char b : s) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

std::string png_chunk(const std::string &type, const std::string &data) {
  std::string c;
  put_be32(c, static_cast<uint32_t>(data.size()));
  c += type + data;
  put_be32(c, crc32_of(type + data));
  return c;
}

// A zlib stream of n zero bytes (n >= 1): one fixed-Huffman block of a literal 0 and matches
// of 258 bytes at distance 1, the densest deflate there is.
std::string zlib_zeros(uint64_t n) {
  std::string out = "\x78\x01";
  uint32_t acc = 0;
  int bits = 0;
  const auto put = [&](uint32_t v, int count) {  // LSB first
    acc |= v << bits;
    bits += count;
    while (bits >= 8) {
      out += static_cast<char>(acc & 0xFF);
      acc >>= 8;
      bits -= 8;
    }
  };
  const auto code = [&](uint32_t c, int len) {  // Huffman codes go MSB first
    for (int i = len - 1; i >= 0; --i) put((c >> i) & 1, 1);
  };
  put(1, 1);  // final block
  put(1, 2);  // fixed codes
  code(0x30, 8);  // literal 0
  uint64_t left = n - 1;
  for (; left >= 258; left -= 258) {
    code(0xC5, 8);  // length 258
    code(0, 5);     // distance 1
  }
  for (; left > 0; --left) code(0x30, 8);
  code(0, 7);  // end of block
  if (bits) put(0, 8 - bits);
  const uint32_t a = 1, b = static_cast<uint32_t>(n % 65521);
  put_be32(out, b << 16 | a);
  return out;
}

// An 8-bit grey PNG of w x h black pixels.
std::string black_png(uint32_t w, uint32_t h) {
  std::string ihdr;
  put_be32(ihdr, w);
  put_be32(ihdr, h);
  ihdr += std::string("\x08\x00\x00\x00\x00", 5);
  return "\x89PNG\r\n\x1a\n" + png_chunk("IHDR", ihdr) + png_chunk("IDAT", zlib_zeros(uint64_t(w + 1) * h)) +
         png_chunk("IEND", "");
}

// A 238-byte PNG claiming 16384 x 16384 whose data stop after 181 bytes of its stream.
std::string header_only_png() {
  std::string ihdr;
  put_be32(ihdr, 16384);
  put_be32(ihdr, 16384);
  ihdr += std::string("\x08\x00\x00\x00\x00", 5);
  return "\x89PNG\r\n\x1a\n" + png_chunk("IHDR", ihdr) + png_chunk("IDAT", zlib_zeros(1 << 20).substr(0, 181)) +
         png_chunk("IEND", "");
}

// A 40-byte GIF of 16384 x 16384 with two colours and 9 bytes of image data.
std::string header_only_gif() {
  std::string g = "GIF89a";
  ts::put_le16(g, 16384);
  ts::put_le16(g, 16384);
  g += std::string("\x80\x00\x00", 3);
  g += std::string("\x00\x00\x00\xFF\xFF\xFF", 6);
  g += ',';
  ts::put_le32(g, 0);
  ts::put_le16(g, 16384);
  ts::put_le16(g, 16384);
  g += std::string("\x00\x02\x09", 3);
  g += std::string(9, '\x55');
  return g;
}

// A 222-byte TIFF of 16384 x 16384 grey pixels in one strip that claims 2^28 bytes.
std::string header_only_tiff() {
  std::string t = "II*";
  t += '\0';
  ts::put_le32(t, 8);
  ts::put_le16(t, 9);
  const auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
    ts::put_le16(t, tag);
    ts::put_le16(t, type);
    ts::put_le32(t, 1);
    ts::put_le32(t, value);
  };
  entry(256, 4, 16384);
  entry(257, 4, 16384);
  entry(258, 3, 8);
  entry(259, 3, 1);
  entry(262, 3, 1);
  entry(273, 4, 122);
  entry(277, 3, 1);
  entry(278, 4, 16384);
  entry(279, 4, 1u << 28);
  ts::put_le32(t, 0);
  return t + std::string(100, '\0');
}

// A baseline JPEG of 16384 x 16384 grey pixels that ends a few bytes into its scan.
std::string header_only_jpeg() {
  std::string j = "\xFF\xD8";
  j += std::string("\xFF\xDB\x00\x43\x00", 5) + std::string(64, '\x01');
  j += std::string("\xFF\xC0\x00\x0B\x08\x40\x00\x40\x00\x01\x01\x11\x00", 13);
  j += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
  return j + std::string(16, '\x00');
}

// A lossless WebP of 16384 x 16384 pixels with 16 bytes after its header.
std::string header_only_webp() {
  std::string v = "\x2F";
  const uint32_t bits = (16383u) | (16383u << 14);
  ts::put_le32(v, bits);
  v += std::string(16, '\x00');
  std::string f = "RIFF";
  ts::put_le32(f, static_cast<uint32_t>(4 + 8 + v.size()));
  f += "WEBPVP8L";
  ts::put_le32(f, static_cast<uint32_t>(v.size()));
  return f + v;
}

// A 1,080-byte RLE8 BMP of 16384 x 16384 whose only code ends the picture.
std::string end_only_rle_bmp() {
  fx::bmp_spec s;
  s.width = 16384;
  s.height = 16384;
  s.bit_count = 8;
  s.compression = 1;
  s.palette.assign(256, 0);
  s.rows = std::string("\x00\x01", 2);
  return fx::make_bmp(s);
}

// The QZT file of a picture of `width` x `rows` black pixels of `bits` bits, made by qzt's own
// maker, its header and BMP headers then claiming `height` rows (and `row_bytes` bytes a row
// when given): the coded rows end early.
std::string short_qzt(int32_t width, int32_t rows, int32_t height, int bits, uint32_t row_bytes = 0) {
  fx::bmp_spec s;
  s.width = width;
  s.height = rows;
  s.bit_count = static_cast<uint16_t>(bits);
  s.palette.assign(std::size_t{1} << bits, 0);
  s.palette.back() = 0xFFFFFF;
  s.rows = std::string(std::size_t(fx::row_bytes(width, bits)) * rows, '\0');
  const std::string bmp = fx::make_bmp(s);
  std::vector<uint8_t> made;
  EXPECT_EQ(qzt_of_bmp({reinterpret_cast<const uint8_t *>(bmp.data()), bmp.size()}, "a.bmp", made), QZT_OK);
  std::string q(made.begin(), made.end());
  const auto put = [&](std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) q[at + i] = static_cast<char>(v >> (8 * i));
  };
  const uint32_t header_offset = static_cast<uint8_t>(q[4]) | static_cast<uint8_t>(q[5]) << 8;
  put(16, static_cast<uint32_t>(height));
  put(header_offset + 22, static_cast<uint32_t>(height));  // the BMP's own height
  if (row_bytes) put(12, row_bytes);
  return q;
}

// A 98-byte QZT claiming 16000 x 16000 pixels of 24 bits, with 6 bytes of coded rows.
std::string large_24bit_qzt() {
  std::string q = "BC";
  q += '\0';
  q += '\x10';
  ts::put_le32(q, 38);                  // header offset: after "a.bmp" and its zero
  ts::put_le32(q, 54);                  // BMP headers
  ts::put_le32(q, 48000);               // row bytes
  ts::put_le32(q, 16000);               // height
  ts::put_le32(q, 16000);               // width
  ts::put_le32(q, 60);                  // body
  ts::put_le32(q, 0);
  q += std::string("a.bmp", 6);
  std::string bmp = "BM";
  ts::put_le32(bmp, 54 + 48000u * 16000u);
  ts::put_le32(bmp, 0);
  ts::put_le32(bmp, 54);
  return q + bmp + pt::info_header(16000, 16000, 24) + std::string(6, '\x01');
}

struct hosted {
  int status = -1;
  std::string out;
  long before_kib = -1, peak_kib = -1;
};

// Runs the plug-in on the file through the test host and reads its memory line.
hosted run_host(const ts::temp_dir &tmp, const std::string &plugin, const std::string &file, const std::string &bytes) {
  EXPECT_TRUE(ts::write_file(tmp / file, bytes));
  ts::run_options o;
  o.cwd = tmp.path;
  auto r = ts::run({ts::program("qzt_plugin_host"), plugin_file(plugin), file, "out.bmp", "memory"}, o);
  hosted h;
  h.status = r.status;
  h.out = r.out;
  const auto at = r.out.find("memory: ");
  if (at != std::string::npos) std::istringstream(r.out.substr(at + 8)) >> h.before_kib >> h.peak_kib;
  return h;
}

constexpr long limit_kib = 64 << 10;

TEST(PluginBounds, SmallFilesClaimingLargePicturesAreRefusedInLittleMemory) {
  const struct {
    const char *name, *plugin;
    std::string bytes;
    std::size_t size;  // the file's size in bytes, 0: not fixed
  } rows[] = {
      {"rle8.bmp", "ifbmp.spi", end_only_rle_bmp(), 1080},
      {"head.gif", "ifgif.spi", header_only_gif(), 40},
      {"head.tif", "iftiff.spi", header_only_tiff(), 222},
      {"head.png", "ifpng.spi", header_only_png(), 238},
      {"head.jpg", "ifjpeg.spi", header_only_jpeg(), 0},
      {"head.webp", "ifwebp.spi", header_only_webp(), 0},
      // A large black PNG cut in the middle of its stream: every row before the cut is good.
      {"cut.png", "ifpng.spi", black_png(12000, 12000).substr(0, 400000), 0},
      {"big24.qzt", "ifqzt.spi", large_24bit_qzt(), 98},
      {"rowsize.qzt", "ifqzt.spi", short_qzt(16000, 16, 16000, 1, 49000), 0},
      {"short8.qzt", "ifqzt.spi", short_qzt(16000, 16, 16000, 8), 0},
  };
  ts::temp_dir tmp;
  for (const auto &row : rows) {
    if (row.size) {
      EXPECT_EQ(row.bytes.size(), row.size) << row.name;
    }
    EXPECT_LE(row.bytes.size(), std::size_t{1} << 20) << row.name;
    const hosted h = run_host(tmp, row.plugin, row.name, row.bytes);
    EXPECT_EQ(h.status, 2) << row.name << "\n" << h.out;
    EXPECT_NE(h.out.find("supported: 1"), std::string::npos) << row.name << "\n" << h.out;
    EXPECT_NE(h.out.find("picture: "), std::string::npos) << row.name << "\n" << h.out;
    ASSERT_GT(h.peak_kib, 0) << row.name << ": no memory figure\n" << h.out;
    std::printf("%-12s %7zu bytes: %6ld KiB more at the peak\n", row.name, row.bytes.size(), h.peak_kib - h.before_kib);
    EXPECT_LT(h.peak_kib - h.before_kib, limit_kib)
        << row.name << ": " << h.before_kib << " KiB before the requests, " << h.peak_kib << " KiB at the peak";
    EXPECT_FALSE(ts::file_exists(tmp / "out.bmp")) << row.name;
  }
}

// A legal picture that needs far more than its file, 12000 x 12000 from under 1 MB, is proven
// and then decoded whole.
TEST(PluginBounds, ALargePictureFromASmallLegalFileStillDecodes) {
  ts::temp_dir tmp;
  const std::string png = black_png(12000, 12000);
  ASSERT_LT(png.size(), std::size_t{1} << 20);
  const hosted h = run_host(tmp, "ifpng.spi", "big.png", png);
  ASSERT_EQ(h.status, 0) << h.out;
  EXPECT_NE(h.out.find("info: 0, 12000 x 12000, 8 bits"), std::string::npos) << h.out;
  EXPECT_GT(h.peak_kib - h.before_kib, 12000L * 12000 / 1024) << "the picture itself was not held";
  const std::string bmp = ts::read_file(tmp / "out.bmp").value_or("");
  ASSERT_EQ(bmp.size(), 14 + 40 + 1024 + std::size_t{12000} * 12000);
  EXPECT_EQ(bmp.find_first_not_of('\0', 14 + 40 + 1024), std::string::npos);
}

}  // namespace
