// Compressing BMP files with the qzt program: the whole file of the worked example, the header
// fields, stored and coded bodies, top-down pictures, and the refusals that write nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "bmp_fixture.h"
#include "reference_codec.h"
#include "test_support.h"

namespace {

// Compresses generated BMP files with the qzt program and checks the .qzt files byte by byte. The
// expected file is 32 fixed bytes, the input's name with a closing zero, a copy of the BMP up to
// its pixels, and the body. The body is what the reference encoder yields for the same rows, or
// the rows themselves when it yields nothing. Input that is refused must leave the folder as it
// was.
ts::run_result qzt(const ts::temp_dir &dir, std::vector<std::string> args) {
  args.insert(args.begin(), ts::program("qzt"));
  return ts::run(args, {.cwd = dir.path});
}

// Taking ints lets callers list values such as 0xFF, which would be a narrowing error in a list of
// signed chars, and zero bytes, which would end a string literal.
std::string bytes_of(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s += static_cast<char>(b);
  return s;
}

// Reads from the highest byte down: 26 00 00 00 gives 0x26 = 38. The cast to uint8_t stops bytes
// of 0x80 and above from being sign-extended, and at() throws on a file that is too short.
uint32_t le32(const std::string &s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; i--) v = v << 8 | static_cast<uint8_t>(s.at(at + i));
  return v;
}

TEST(QztCompress, WorkedExampleFileByteForByte) {
  ts::temp_dir dir;
  const std::string bmp = fx::a_bmp();
  ASSERT_EQ(bmp.size(), 70u);
  ts::write_file(dir / "a.bmp", bmp);
  auto r = qzt(dir, {"a.bmp"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "a.bmp-> a.qzt");
  // The fields in order: 0x26 = 33 + 5 for the name a.bmp, 0x3E = 62 bytes before the pixels, 4
  // bytes per row, 2 rows, width 8, and 0x41 = 62 + 3 bytes of body. In all 32 + 6 + 62 + 3 = 103.
  std::string want = bytes_of({0x42, 0x43, 0x00, 0x10, 0x26, 0, 0, 0, 0x3E, 0, 0, 0, 0x04, 0, 0, 0,
                               0x02, 0, 0, 0, 0x08, 0, 0, 0, 0x41, 0, 0, 0, 0x42, 0x01, 0x00, 0x00,
                               0x61, 0x2E, 0x62, 0x6D, 0x70, 0x00}) +
                     bmp.substr(0, 62) + bytes_of({0xFF, 0xFF, 0x15});
  ASSERT_EQ(want.size(), 103u);
  EXPECT_EQ(ts::read_file(dir / "a.qzt"), want);
}

// Every header field against the BMP, and the body: the reference stream or the rows as stored.
TEST(QztCompress, HeaderFieldsAndBody) {
  struct picture {
    const char *what;
    fx::bmp_spec spec;
    bool stored;
    uint8_t format;  // flags x 16 + kind
  };
  // 61 one-bit pixels take 8 bytes with padding. The mark in byte 3 of rows 10 to 29 gives the
  // encoder both blank and repeated rows.
  fx::bmp_spec line_art;
  line_art.width = 61;
  line_art.height = 40;
  line_art.palette = {0xFFFFFF, 0x000000};
  line_art.colors_used = 2;
  line_art.rows.assign(8 * 40, '\0');
  for (int y = 10; y < 30; y++) line_art.rows[y * 8 + 3] = static_cast<char>(0x3C);
  line_art.trailer = "trailing bytes are not kept";

  // 5 x 3 = 15 bytes, padded to 16 per row. Random content gives the encoder nothing to save,
  // which leads to the stored body.
  fx::bmp_spec noise;
  noise.width = 5;
  noise.height = 9;
  noise.bit_count = 24;
  noise.rows = fx::random_bytes(16 * 9, 1);

  // The negative height marks rows stored from the top down. The gap lies between palette and
  // pixels, so it moves the pixel offset and has to appear in the copied part.
  fx::bmp_spec top_down;
  top_down.width = 7;
  top_down.height = -6;
  top_down.bit_count = 8;
  top_down.palette = {0x000000, 0xFFFFFF};
  top_down.colors_used = 2;
  top_down.rows.assign(8 * 6, '\1');
  top_down.gap = "gap";

  // The 12-byte header has no field for the number of colours, so a 4-bit picture carries all 16
  // palette entries.
  fx::bmp_spec core;
  core.header_size = 12;
  core.width = 9;
  core.height = 3;
  core.bit_count = 4;
  core.palette.assign(16, 0xFFFFFF);
  core.palette[0] = 0;
  core.rows.assign(8 * 3, '\0');

  const picture pictures[] = {
      {"1-bit line art", line_art, false, 0x42},
      {"24-bit noise", noise, true, 0x05},
      {"top-down 8-bit", top_down, false, 0x54},
      {"core header 4-bit", core, false, 0x73},
  };
  for (const auto &p : pictures) {
    SCOPED_TRACE(p.what);
    ts::temp_dir dir;
    std::string bmp = fx::make_bmp(p.spec);
    ts::write_file(dir / "pic.bmp", bmp);
    auto r = qzt(dir, {"pic.bmp"});
    ASSERT_EQ(r.status, 0) << r.out;
    auto q = ts::read_file(dir / "pic.qzt");
    ASSERT_TRUE(q);
    const uint32_t bits = le32(bmp, 10);
    const uint32_t rb = fx::row_bytes(p.spec.width, p.spec.bit_count);
    const uint32_t h = static_cast<uint32_t>(std::abs(p.spec.height));
    std::string rows = bmp.substr(bits, size_t(rb) * h);
    ref::bytes rv(rows.begin(), rows.end());
    auto want = ref::encode(rv, rb, h);
    // Ties the table to the reference encoder: if a picture changed sides, the test would stop
    // here instead of quietly checking the other kind of body.
    ASSERT_EQ(!want, p.stored);
    std::string body = want ? std::string(want->stream.begin(), want->stream.end()) : rows;

    EXPECT_EQ(q->substr(0, 2), "BC");
    EXPECT_EQ(static_cast<uint8_t>((*q)[2]), p.stored ? 1 : 0);
    EXPECT_EQ(static_cast<uint8_t>((*q)[3]), want ? want->escape : 0);
    EXPECT_EQ(le32(*q, 4), 33u + 7);
    EXPECT_EQ(le32(*q, 8), bits);
    EXPECT_EQ(le32(*q, 12), rb);
    EXPECT_EQ(le32(*q, 16), h);
    EXPECT_EQ(le32(*q, 20), static_cast<uint32_t>(p.spec.width));
    // Counts the copied BMP headers and the body, but not the 40 bytes of fixed header and name in
    // front of them.
    EXPECT_EQ(le32(*q, 24), bits + body.size());
    EXPECT_EQ(static_cast<uint8_t>((*q)[28]), p.format);
    EXPECT_EQ(q->substr(32, 8), std::string("pic.bmp\0", 8));
    EXPECT_EQ(q->substr(40, bits), bmp.substr(0, bits));  // negative height kept in the copy
    // Compares to the end of the file, so the line art's trailing bytes would show up here if they
    // had been kept.
    EXPECT_EQ(q->substr(40 + bits), body);
  }
}

TEST(QztCompress, IndexesAndPolarityBytes) {
  fx::bmp_spec s;
  s.width = 4;
  s.height = 1;
  s.bit_count = 8;
  // Grey everywhere except at 3 and 9, so the header can only name those two indexes as black and
  // white.
  s.palette = std::vector<uint32_t>(256, 0x7F7F7F);
  s.palette[3] = 0x000000;
  s.palette[9] = 0xFFFFFF;
  s.rows = bytes_of({9, 9, 3, 9});
  ts::temp_dir dir;
  ts::write_file(dir / "i.bmp", fx::make_bmp(s));
  ASSERT_EQ(qzt(dir, {"i.bmp"}).status, 0);
  auto q = ts::read_file(dir / "i.qzt");
  ASSERT_TRUE(q);
  // flags 7 (two colours found by a full scan, few colours), kind 4; polarity 0; white 9; black 3
  EXPECT_EQ(q->substr(28, 4), bytes_of({0x74, 0x00, 0x09, 0x03}));

  // White is met first and its index 9 stays in the header; no black pixel turns up, so that byte
  // is 0xFF.
  s.rows = bytes_of({9, 9, 1, 9});  // grey: not two colours, indexes as far as they came
  ts::write_file(dir / "g.bmp", fx::make_bmp(s));
  ASSERT_EQ(qzt(dir, {"g.bmp"}).status, 0);
  q = ts::read_file(dir / "g.qzt");
  EXPECT_EQ(q->substr(28, 4), bytes_of({0x44, 0x00, 0x09, 0xFF}));
}

TEST(QztCompress, RefusalsWriteNothing) {
  std::string bmp = fx::a_bmp();
  fx::bmp_spec bitfields;
  bitfields.bit_count = 16;
  bitfields.compression = 3;
  bitfields.rows.assign(32, '\0');
  fx::bmp_spec wide;
  wide.width = -8;
  wide.rows.assign(8, '\0');
  // A row alone is 0x7FFFFFF0 x 4 bytes, already beyond 32 bits. The file has no rows either, so
  // the size must be checked before the missing rows for this message to appear.
  fx::bmp_spec huge;
  huge.width = 0x7FFFFFF0;
  huge.height = 1000;
  huge.bit_count = 32;
  // Rows of 64 KiB x 65535 and headers of 64 KiB - 1 bytes: a body of exactly 4 GiB - 1, what the
  // 32-bit fields hold (refused only for the rows the file lacks); one byte of gap more is too much.
  fx::bmp_spec fits;
  // 16384 x 4 x 65535 = 4294901760 bytes of rows. The gap fills the 54 bytes of headers up to
  // 65535, which makes 4294967295, the largest 32-bit value. One more byte would wrap to 0.
  fits.width = 16384;
  fits.height = 65535;
  fits.bit_count = 32;
  fits.gap.assign(65535 - 54, 'g');
  fx::bmp_spec over = fits;
  over.gap += 'g';
  struct refusal {
    const char *what;
    std::string file;
    int status;
    std::string message;
  };
  // The rows cut short lack just one byte, 69 of 70, so the check has to be exact.
  const refusal cases[] = {
      {"not a BMP", "GIF89a", 2, "\nNot a BMP file!\n"},
      {"bit fields", fx::make_bmp(bitfields), 9, "\nCannot treat a compressed BMP file!\n"},
      // The input's name is on the line above: the message does not repeat it.
      {"rows cut short", bmp.substr(0, 69), 13, "\nThe file ends before its last pixel row!\n"},
      {"negative width", fx::make_bmp(wide), 13, "\nThe width is negative!\n"},
      {"too large for the fields", fx::make_bmp(huge), 13, "\nThe picture is too large for a QZT file!\n"},
      {"4 GiB - 1 of body", fx::make_bmp(fits), 13, "\nThe file ends before its last pixel row!\n"},
      {"4 GiB of body", fx::make_bmp(over), 13, "\nThe picture is too large for a QZT file!\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ts::temp_dir dir;
    ts::write_file(dir / "x.bmp", c.file);
    auto r = qzt(dir, {"x.bmp"});
    EXPECT_EQ(r.status, c.status);
    // The name is printed before the file is examined; the newline that opens each message ends
    // that line.
    EXPECT_EQ(r.out, "x.bmp" + ts::text(c.message));
    EXPECT_EQ(ts::list_dir(dir.path), std::vector<std::string>{"x.bmp"});
  }
}

TEST(QztCompress, OutputThatCannotBeCreated) {
  ts::temp_dir dir;
  ts::write_file(dir / "a.bmp", fx::a_bmp());
  // A directory in the output's place makes creation fail. The arrow and the output name are then
  // missing from the output, which shows that they are printed only after the file could be
  // opened.
  ASSERT_TRUE(std::filesystem::create_directory(dir / "a.qzt"));
  auto r = qzt(dir, {"a.bmp"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.out, "a.bmp" + ts::text("\nCannot open a file to write!\n"));
}

}  // namespace
