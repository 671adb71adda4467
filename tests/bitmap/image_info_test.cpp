// qzt -v and -b on BMP and QZT files: the information lines, the ratio, the bounding box and the
// .bb file, and the headers that cannot be described.
#include <gtest/gtest.h>

#include <filesystem>

#include "bmp_fixture.h"
#include "test_support.h"

namespace {

ts::run_result qzt(const std::string &cwd, std::vector<std::string> args) {
  args.insert(args.begin(), ts::program("qzt"));
  return ts::run(args, {.cwd = cwd});
}

// The 600 x 150 1-bit picture: rows of 76 bytes, file size 11462, pixel data at 62.
fx::bmp_spec logo() {
  // 600 pixels at 1 bit are 75 bytes, padded to 76. 150 such rows are 11400 bytes, and the 14 + 40
  // bytes of headers and the 8-byte palette before them give 11462.
  fx::bmp_spec s;
  s.width = 600;
  s.height = 150;
  s.palette = {0x000000, 0xFFFFFF};
  s.colors_used = 2;
  s.rows.assign(76 * 150, '\xFF');
  for (int y = 20; y < 130; y++)
    for (int x = 10; x < 60; x += 7) s.rows[y * 76 + x] = static_cast<char>(0x81);
  return s;
}

TEST(ImageInfo, LogoPictureAsBmpAndAsQzt) {
  ts::temp_dir dir;
  std::string bmp = fx::make_bmp(logo());
  ASSERT_EQ(bmp.size(), 11462u);
  std::filesystem::create_directories(dir / "pics");
  const std::string pics_logo = std::string("pics") + ts::sep + "logo";
  ts::write_file(dir / (pics_logo + ".bmp"), bmp);

  auto r = qzt(dir.path, {"-v", pics_logo + ".bmp"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ts::text("BMP file size:     11462\nImage size   : 600 x 150 (2 colors with pallet size=2)\n"));

  r = qzt(dir.path, {"-b:300", pics_logo + ".bmp"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "-> " + pics_logo + ".bb");
  EXPECT_EQ(ts::read_file(dir / (pics_logo + ".bb")),
            ts::text("%%BoundingBox: 0 0 2.000000in 0.500000in\n%% logo.bmp(300 dpi)\n"));

  // The BMP lies in pics, so the bare name logo in the runs below can mean just the file written
  // here.
  ASSERT_EQ(qzt(dir.path, {pics_logo}).status, 0);  // logo.qzt in the current folder
  const size_t qzt_size = ts::read_file(dir / "logo.qzt").value_or("").size();
  ASSERT_GT(qzt_size, 100u);
  // Tenths of a percent, cut and not rounded: a QZT file of 573 bytes would give 573000 / 11462 =
  // 49, shown as 4.9%, where rounding gives 5.0%.
  const size_t r1000 = qzt_size * 1000 / 11462;
  char line[80];
  std::snprintf(line, sizeof line, "QZT file size: %9zu (Reduced to %zu.%zu%%)\n", qzt_size, r1000 / 10, r1000 % 10);
  r = qzt(dir.path, {"-v", "logo"});
  EXPECT_EQ(r.out, ts::text(std::string("BMP file size:     11462\n") + line +
                            "Image size   : 600 x 150 (2 colors with pallet size=2)\n"));

  r = qzt(dir.path, {"-b", "logo"});
  EXPECT_EQ(r.out, "-> logo.bb");
  EXPECT_EQ(ts::read_file(dir / "logo.bb"), ts::text("%%BoundingBox: 0 0 600 150\n%% logo.qzt\n"));
}

// A QZT file of a given length around a BMP header: only the header is read.
std::string qzt_around(const std::string &bmp_head, size_t total) {
  // 32 fixed bytes, the name x.bmp and its closing zero make 38, which is the offset stored at
  // byte 4 and the place where the BMP headers start. `total` must be at least 38 plus the size of
  // `bmp_head`, or the last resize cuts the headers.
  std::string q = "BC";
  q += '\0';
  q += '\0';
  ts::put_le32(q, 33 + 5);
  q.resize(32, '\0');
  q += "x.bmp";
  q += '\0';
  q += bmp_head;
  q.resize(total, '\0');
  return q;
}

TEST(ImageInfo, RatioIsCutToOneDecimal) {
  struct ratio_case {
    int32_t bmp_size;
    size_t qzt_size;
    const char *shown;
  };
  const ratio_case cases[] = {
      {10000, 1234, "12.3%"}, {10000, 999, "9.9%"}, {1000, 1002, "100.2%"}, {1000, 1000, "100.0%"},
      {100000000, 2000000, "2.0%"},  // the product of sizes needs more than 32 bits
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.shown);
    ts::temp_dir dir;
    fx::bmp_spec s = logo();
    // The ratio uses the BMP size that the header records, so no BMP of 100000000 bytes has to
    // exist and the rows can go. 999 of 10000 shows as 9.9%, not 10.0%.
    s.file_size = c.bmp_size;
    s.rows.clear();
    ts::write_file(dir / "r.qzt", qzt_around(fx::make_bmp(s), c.qzt_size));
    auto r = qzt(dir.path, {"-v", "r.qzt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(std::string("(Reduced to ") + c.shown + ")" + ts::eol), std::string::npos) << r.out;
  }
}

// The colour count follows the bit depth and not the palette: 8 bits give 256 colours with 4
// palette entries. 32 bits give 4294967296, one more than an unsigned 32-bit integer holds. A
// top-down height keeps its minus sign.
TEST(ImageInfo, HeightsColoursAndCompression) {
  struct info_case {
    const char *what;
    fx::bmp_spec spec;
    std::string last;  // the text after the file size line
  };
  fx::bmp_spec top_down = logo();
  top_down.height = -150;
  fx::bmp_spec rgb;
  rgb.width = 3;
  rgb.height = 2;
  rgb.bit_count = 24;
  rgb.rows.assign(24, '\0');
  // The 24 bytes of rows fit both depths: a row of three pixels is 9 bytes padded to 12 at 24
  // bits, and exactly 12 at 32 bits.
  fx::bmp_spec argb = rgb;
  argb.bit_count = 32;
  fx::bmp_spec rle;
  rle.width = 4;
  rle.height = 2;
  rle.bit_count = 8;
  rle.compression = 1;
  rle.palette.assign(4, 0);
  // A run of four pixels of colour 1, then the end-of-bitmap code. The length is given because the
  // bytes include a zero.
  rle.rows = std::string("\x04\x01\x00\x01", 4);
  fx::bmp_spec core;
  core.header_size = 12;
  core.width = 300;
  core.height = 2;
  core.palette = {0, 0xFFFFFF};
  // A row of 300 pixels at 1 bit takes 38 bytes, padded to 40, and there are two rows.
  core.rows.assign(80, '\0');
  const info_case cases[] = {
      {"top-down", top_down, "Image size   : 600 x -150 (2 colors with pallet size=2)\n"},
      {"24 bits", rgb, "Image size   :   3 x   2 (16777216 colors with pallet size=0)\n"},
      {"32 bits", argb, "Image size   :   3 x   2 (4294967296 colors with pallet size=0)\n"},
      {"run-length coded", rle, "Image size   :   4 x   2 (256 colors with pallet size=4)\nCompressed BMP file."},
      {"core header", core, "Image size   : 300 x   2 (2 colors with pallet size=2)\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ts::temp_dir dir;
    std::string bmp = fx::make_bmp(c.spec);
    ts::write_file(dir / "i.bmp", bmp);
    auto r = qzt(dir.path, {"-v", "i.bmp"});
    EXPECT_EQ(r.status, 0);
    char first[40];
    std::snprintf(first, sizeof first, "BMP file size: %9zu\n", bmp.size());
    EXPECT_EQ(r.out, ts::text(first + c.last));
  }
}

// -b:auto measures a BMP, and a QZT file through its copy of the BMP headers, at the pixels per
// metre it records (times 0.0254, unrounded); no resolution gives what plain -b gives.
TEST(ImageInfo, BoundingBoxAtThePicturesOwnResolution) {
  // 11811 x 0.0254 = 299.9994 dpi, and 600 / 299.9994 = 2.000004 in. Each axis uses its own value,
  // so 5906 gives 150.0124 dpi and 150 / 150.0124 = 0.999917 in. Both values must be above 0;
  // otherwise the box is in pixels and the comment line has no dpi note.
  struct auto_case {
    const char *what;
    int32_t x_ppm, y_ppm;
    uint32_t header_size;
    const char *box, *note;
  };
  const auto_case cases[] = {
      {"300 dpi", 11811, 11811, 40, "0 0 2.000004in 0.500001in", "(299.9994 dpi)"},
      {"96 dpi", 3779, 3779, 40, "0 0 6.250873in 1.562718in", "(95.9866 dpi)"},
      {"exactly 100 dpi", 3937, 3937, 40, "0 0 6.000012in 1.500003in", "(99.9998 dpi)"},
      {"x and y differ", 11811, 5906, 40, "0 0 2.000004in 0.999917in", "(299.9994x150.0124 dpi)"},
      {"124-byte header", 3779, 3779, 124, "0 0 6.250873in 1.562718in", "(95.9866 dpi)"},
      {"none", 0, 0, 40, "0 0 600 150", ""},
      {"only x", 3779, 0, 40, "0 0 600 150", ""},
      {"negative", -3779, -3779, 40, "0 0 600 150", ""},
      {"core header", 0, 0, 12, "0 0 600 150", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ts::temp_dir dir;
    fx::bmp_spec s = logo();
    s.x_ppm = c.x_ppm;
    s.y_ppm = c.y_ppm;
    s.header_size = c.header_size;
    ts::write_file(dir / "pic.bmp", fx::make_bmp(s));
    const std::string box = std::string("%%BoundingBox: ") + c.box + "\n";
    for (const char *option : {"-b:auto", "-b=auto"}) {
      auto r = qzt(dir.path, {option, "pic.bmp"});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, "-> pic.bb");
      EXPECT_EQ(ts::read_file(dir / "pic.bb"), ts::text(box + "%% pic.bmp" + c.note + "\n")) << option;
    }
    ASSERT_EQ(qzt(dir.path, {"pic.bmp"}).status, 0);
    // With the BMP gone, pic can only mean the QZT file, so the resolution must come from the
    // headers copied into it.
    std::filesystem::remove(dir / "pic.bmp");
    auto r = qzt(dir.path, {"-b:auto", "pic"});
    EXPECT_EQ(r.out, "-> pic.bb");
    EXPECT_EQ(ts::read_file(dir / "pic.bb"), ts::text(box + "%% pic.qzt" + c.note + "\n"));
  }
}

// The box of a top-down BMP (negative height) counts the height by its absolute value in every
// -b form, for the BMP and for its QZT file; -v shows the height as stored (see above).
TEST(ImageInfo, BoundingBoxOfATopDownPictureIsPositive) {
  ts::temp_dir dir;
  fx::bmp_spec s = logo();
  s.height = -150;
  s.x_ppm = s.y_ppm = 3937;
  ts::write_file(dir / "top.bmp", fx::make_bmp(s));
  // Compressing leaves top.bmp in place, so both names can be measured below. Every run writes the
  // same top.bb, and the name in its comment line shows which input it came from.
  ASSERT_EQ(qzt(dir.path, {"top.bmp"}).status, 0);
  struct form {
    const char *option, *box, *note;
  };
  const form forms[] = {
      {"-b", "0 0 600 150", ""},
      {"-b:300", "0 0 2.000000in 0.500000in", "(300 dpi)"},
      {"-b:auto", "0 0 6.000012in 1.500003in", "(99.9998 dpi)"},
  };
  for (const auto &f : forms) {
    for (const char *name : {"top.bmp", "top.qzt"}) {
      SCOPED_TRACE(std::string(f.option) + " " + name);
      auto r = qzt(dir.path, {f.option, name});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(ts::read_file(dir / "top.bb"),
                ts::text(std::string("%%BoundingBox: ") + f.box + "\n%% " + name + f.note + "\n"));
    }
  }
}

TEST(ImageInfo, HeadersThatCannotBeDescribed) {
  // The headers of this picture are whole, 62 bytes with the palette, so the recorded size of 0 is
  // the one reason to refuse it. -v needs that size as the divisor of the ratio.
  fx::bmp_spec zero = logo();
  zero.file_size = 0;
  zero.rows.clear();
  struct bad_case {
    const char *what;
    std::string name, file, message;
  };
  // The two headers of such a BMP take 54 bytes, and the first case has 40. In the second, 58 is
  // 38 + 20, so no padding after the copy hides how short it is.
  const bad_case cases[] = {
      {"BMP shorter than its headers", "s.bmp", fx::a_bmp().substr(0, 40), "\nThe BMP headers are cut short!\n"},
      {"QZT with a short copy", "s.qzt", qzt_around(fx::a_bmp().substr(0, 20), 58), "\nThe BMP headers are cut short!\n"},
      {"QZT whose BMP size is 0", "z.qzt", qzt_around(fx::make_bmp(zero), 200), "\nThe BMP headers give a file size of 0!\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ts::temp_dir dir;
    ts::write_file(dir / c.name, c.file);
    for (const char *option : {"-v", "-b"}) {
      auto r = qzt(dir.path, {option, c.name});
      if (std::string(option) == "-b" && c.name == "z.qzt") {
        EXPECT_EQ(r.status, 0);  // the bounding box does not need the file size
        continue;
      }
      EXPECT_EQ(r.status, 13);
      EXPECT_EQ(r.out, ts::text(c.message));
    }
  }
}

}  // namespace
