// Our own import plug-ins beside qzt, on pictures made by ImageMagick, libtiff's tiffcp and
// cwebp: -d gives the pixels that ImageMagick and each format's reference decoder give, at the
// file's depth and resolution; -v and -b describe the picture; hostile files end with error 8
// and decode the same way on every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "own_plugins_support.h"
#include "plugin_test_support.h"
#include "test_support.h"

namespace {

using namespace op;

// A BMP file's size, depth and RGB pixels (read_bmp's picture).
bool bmp_rgb(const std::string &bmp, int &width, int &height, int &depth, std::string &rgb) {
  bmp_picture p;
  if (!read_bmp(bmp, p)) return false;
  width = p.width;
  height = p.height;
  depth = p.depth;
  rgb = p.rgb;
  return true;
}

// A binary PNM file (P4, P5 or P6, maxval 255) as RGB; empty when it is none of these.
std::string pnm_rgb(const std::string &pnm, int &width, int &height) {
  if (pnm.size() < 3 || pnm[0] != 'P') return "";
  const char kind = pnm[1];
  size_t at = 2;
  int values[3] = {0, 0, 1};
  const int count = kind == '4' ? 2 : 3;
  for (int i = 0; i < count; ++i) {
    while (at < pnm.size() && std::isspace(static_cast<unsigned char>(pnm[at]))) ++at;
    size_t end = at;
    while (end < pnm.size() && std::isdigit(static_cast<unsigned char>(pnm[end]))) ++end;
    values[i] = std::atoi(pnm.substr(at, end - at).c_str());
    at = end;
  }
  ++at;
  width = values[0];
  height = values[1];
  const size_t n = size_t(width) * height;
  std::string rgb;
  for (size_t i = 0; i < n; ++i) {
    if (kind == '4') {
      const size_t row = (size_t(width) + 7) / 8, y = i / width, x = i % width;
      const bool black = (static_cast<uint8_t>(pnm.at(at + y * row + x / 8)) >> (7 - x % 8)) & 1;
      rgb.append(3, black ? '\0' : '\xFF');
    } else if (kind == '5') {
      rgb.append(3, pnm.at(at + i));
    } else if (kind == '6') {
      rgb.append(pnm, at + 3 * i, 3);
    } else {
      return "";
    }
  }
  return rgb;
}

TEST(OwnImportPlugin, DecodesLikeImageMagick) {
  NEED_PICTURES();
  const struct {
    const char *file, *bmp;
    int depth;
    bool exact;
  } rows[] = {{"pic.png", "pic.bmp", 24, true},
              {"grey.png", "grey.bmp", 8, true},
              {"pic.gif", "pic.bmp", 8, true},
              {"pic.tga", "pic.bmp", 24, true},
              {"pic.jpg", "pic.bmp", 24, false},
              {"pic.ppm", "pic.bmp", 24, true},
              {"pic.psd", "pic.bmp", 24, true},
              {"pic8.bmp", "pic8.bmp", 8, true}};
  for (const auto &row : rows) {
    qzt_run q;
    // The input lies in a folder of its own: the BMP is written in the current directory.
    pt::make_dir(q.tmp / "in");
    const std::string input = std::string("in") + ts::sep + row.file;
    pt::copy(picture(row.file), q.tmp / input);
    auto r = q.run({"-d", input});
    EXPECT_EQ(r.status, 0) << row.file << r.out;
    EXPECT_NE(r.out.find(std::string("-> ") + row.bmp), std::string::npos) << r.out;
    int w = 0, h = 0, depth = 0;
    std::string rgb;
    ASSERT_TRUE(bmp_rgb(ts::read_file(q.tmp / row.bmp).value_or(""), w, h, depth, rgb)) << row.file;
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(depth, row.depth) << row.file;
    const std::string want = ts::read_file(picture(std::string(row.file) + ".rgb")).value_or("");
    ASSERT_EQ(rgb.size(), want.size()) << row.file;
    if (row.exact) {
      EXPECT_TRUE(rgb == want) << row.file << ": pixels differ from ImageMagick's decoding";
    } else {
      // Two JPEG decoders may round the inverse transform and the colour conversion apart.
      long long sum = 0;
      int worst = 0;
      for (size_t i = 0; i < rgb.size(); ++i) {
        int d = std::abs(static_cast<uint8_t>(rgb[i]) - static_cast<uint8_t>(want[i]));
        sum += d;
        worst = std::max(worst, d);
      }
      EXPECT_LT(static_cast<double>(sum) / rgb.size(), 0.5) << row.file;
      EXPECT_LE(worst, 4) << row.file;
    }
  }
}

TEST(OwnImportPlugin, DescribesAJpegPicture) {
  NEED_PICTURES();
  qzt_run q;
  q.take("pic.jpg");
  auto r = q.run({"-v", "pic.jpg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ts::text("qzt JPEG import plug-in (libjpeg-turbo):\n"
                            "Image size   : 640 x 480 (24 bit for color)\n"));
}

TEST(OwnImportPlugin, LeavesFilesOfOtherFormatsAlone) {
  qzt_run q;
  const std::string texts[] = {"%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n",
                               "just some words of text\n", std::string(100, '\0')};
  for (const auto &t : texts) {
    ASSERT_TRUE(ts::write_file(q.tmp / "notes.txt", t));
    auto r = q.run({"-v", "notes.txt"});
    EXPECT_EQ(r.status, 5) << t;
    EXPECT_EQ(r.out, ts::text("\nCannot understand this file!\n"));
  }
}

// Cut short after their headers, the files are still taken by their first bytes, but our plug-in
// cannot read them: -v and -b end with error 8, as -d does, and write no .bb file.
TEST(OwnImportPlugin, CutShortPicturesAreReportedByEveryRequest) {
  const struct {
    const char *example;
    size_t keep;
  } rows[] = {{"sunset.png", 1500}, {"clouds.jpg", 3000}};
  for (const auto &row : rows) {
    qzt_run q;
    const std::string whole = ts::read_file(ts::source_path(std::string("examples/") + row.example)).value_or("");
    ASSERT_GT(whole.size(), row.keep) << row.example;
    ASSERT_TRUE(ts::write_file(q.tmp / "cut.pic", whole.substr(0, row.keep)));
    for (const char *option : {"-v", "-b", "-d"}) {
      auto r = q.run({option, "cut.pic"});
      EXPECT_EQ(r.status, 8) << row.example << " " << option;
      EXPECT_EQ(r.out, ts::text("\nplug-in fails to tranform the graphic file!\n")) << row.example << " " << option;
    }
    EXPECT_EQ(ts::list_dir(q.tmp.path), std::vector<std::string>{"cut.pic"}) << row.example;
  }
}

TEST(OwnImportPlugin, BoundingBoxInPixelsAndInInches) {
  NEED_PICTURES();
  qzt_run q;
  q.take("pic.jpg");
  auto r = q.run({"-b", "pic.jpg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "-> pic.bb");
  EXPECT_EQ(ts::read_file(q.tmp / "pic.bb"), ts::text("%%BoundingBox: 0 0 640 480\n%% pic.jpg\n"));
  r = q.run({"-b:300", "pic.jpg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ts::read_file(q.tmp / "pic.bb"),
            ts::text("%%BoundingBox: 0 0 2.133333in 1.600000in\n%% pic.jpg(300 dpi)\n"));
}

// The reference decoder of each format (pngtopnm, djpeg, giftopnm, tifftopnm, dwebp) and -d
// give the same pixels, at the depth the file has.
TEST(OwnImportPlugins, DecodeLikeTheReferenceDecoders) {
  NEED_PICTURES();
  const struct {
    const char *file;
    int depth;
  } rows[] = {
      {"pic.png", 24},          {"grey.png", 8},           {"page.png", 1},      {"pic.jpg", 24},
      {"pic.gif", 8},           {"pic-lzw.tif", 24},       {"grey-deflate.tif", 8}, {"pal-packbits.tif", 8},
      {"page-g4.tif", 1},       {"page-g3.tif", 1},        {"pic-lossy.webp", 24}, {"pic-lossless.webp", 24},
  };
  for (const auto &row : rows) {
    qzt_run q;
    q.take(row.file);
    auto r = q.run({"-d", row.file});
    EXPECT_EQ(r.status, 0) << row.file << r.out;
    std::string bmp_name = row.file;
    bmp_name = bmp_name.substr(0, bmp_name.rfind('.')) + ".bmp";
    bmp_picture got;
    ASSERT_TRUE(read_bmp(ts::read_file(q.tmp / bmp_name).value_or(""), got)) << row.file;
    EXPECT_EQ(got.depth, row.depth) << row.file;
    int w = 0, h = 0;
    const std::string want = pnm_rgb(ts::read_file(picture(std::string(row.file) + ".ref.pnm")).value_or(""), w, h);
    EXPECT_EQ(got.width, w) << row.file;
    EXPECT_EQ(got.height, h) << row.file;
    EXPECT_TRUE(got.rgb == want) << row.file << ": pixels differ from the reference decoder's";
  }
}

// TIFF layouts that make_pictures.sh wrote with tiffcp from one 203 x 157 picture at 1, 8 and
// 24 bits (tiles of 16 to 512 pixels, square and not, and strips of 1, 7 and all rows; each
// uncompressed and compressed), listed as "FILE DEPTH" lines: each gives the pixels of
// libtiff's own reading (tifftopnm). Tiled pictures come through libtiff's RGBA reading as
// 24-bit pictures.
TEST(OwnImportPlugins, TiffLayoutsDecodeLikeLibtiff) {
  NEED_PICTURES();
  std::istringstream lines(ts::read_file(picture("tiff-layouts.txt")).value_or(""));
  std::string file;
  int depth = 0, count = 0;
  while (lines >> file >> depth) {
    ++count;
    qzt_run q;
    q.take(file);
    auto r = q.run({"-d", file});
    EXPECT_EQ(r.status, 0) << file << r.out;
    bmp_picture got;
    ASSERT_TRUE(read_bmp(ts::read_file(q.tmp / (file.substr(0, file.rfind('.')) + ".bmp")).value_or(""), got)) << file;
    EXPECT_EQ(got.depth, depth) << file;
    int w = 0, h = 0;
    const std::string want = pnm_rgb(ts::read_file(picture(file + ".ref.pnm")).value_or(""), w, h);
    EXPECT_EQ(got.width, 203) << file;
    EXPECT_EQ(got.height, 157) << file;
    EXPECT_EQ(w, 203) << file;
    EXPECT_TRUE(got.rgb == want) << file << ": pixels differ from libtiff's reading";
  }
  EXPECT_EQ(count, 63);
  // The fuzz seed of 16 x 16 uncompressed tiles, once refused, is read (a 12 x 9 picture).
  qzt_run q;
  pt::copy(ts::source_path("tests/fuzz/corpus/import_tiff/tiled.tif"), q.tmp / "tiled.tif");
  auto r = q.run({"-d", "tiled.tif"});
  EXPECT_EQ(r.status, 0) << r.out;
  bmp_picture got;
  ASSERT_TRUE(read_bmp(ts::read_file(q.tmp / "tiled.bmp").value_or(""), got)) << r.out;
  EXPECT_EQ(got.width, 12);
  EXPECT_EQ(got.height, 9);
}

// A JPEG whose JFIF segment gives no density but whose EXIF block gives 300 x 150 dots per
// inch (big-endian) or 118.11 dots per centimetre (little-endian).
TEST(OwnImportPlugins, JpegResolutionFromExif) {
  NEED_PICTURES();
  const std::string jpg = ts::read_file(picture("pic.jpg")).value_or("");
  ASSERT_EQ(jpg.substr(6, 4), "JFIF");
  ASSERT_EQ(jpg.at(13), 0) << "ImageMagick's JPEG already has a density";
  const size_t after_app0 = 4 + ((size_t(at(jpg, 4)) << 8) | at(jpg, 5));
  const auto exif = [](bool big, uint32_t x, uint32_t y, uint32_t unit) {
    std::string t = big ? std::string("MM\0*", 4) : std::string("II*\0", 4);
    const auto put = [&](uint32_t v, int n) {
      for (int i = 0; i < n; ++i) t += char(big ? (v >> (8 * (n - 1 - i))) : (v >> (8 * i)));
    };
    put(8, 4);
    put(3, 2);
    const uint32_t data = 8 + 2 + 3 * 12 + 4;
    put(0x011A, 2), put(5, 2), put(1, 4), put(data, 4);
    put(0x011B, 2), put(5, 2), put(1, 4), put(data + 8, 4);
    put(0x0128, 2), put(3, 2), put(1, 4), put(unit, 2), put(0, 2);
    put(0, 4);
    put(x, 4), put(100, 4), put(y, 4), put(100, 4);
    std::string seg = std::string("Exif\0\0", 6) + t;
    return std::string("\xFF\xE1") + char((seg.size() + 2) >> 8) + char((seg.size() + 2) & 0xFF) + seg;
  };
  const struct {
    const char *what;
    std::string segment;
    uint32_t x_ppm, y_ppm;
  } rows[] = {
      {"inches, big-endian", exif(true, 30000, 15000, 2), 11811, 5906},
      {"centimetres, little-endian", exif(false, 11811, 11811, 3), 11811, 11811},
  };
  for (const auto &row : rows) {
    qzt_run q;
    ASSERT_TRUE(ts::write_file(q.tmp / "e.jpg", jpg.substr(0, after_app0) + row.segment + jpg.substr(after_app0)));
    ASSERT_EQ(q.run({"-d", "e.jpg"}).status, 0) << row.what;
    bmp_picture b;
    ASSERT_TRUE(read_bmp(ts::read_file(q.tmp / "e.bmp").value_or(""), b)) << row.what;
    EXPECT_EQ(b.x_ppm, row.x_ppm) << row.what;
    EXPECT_EQ(b.y_ppm, row.y_ppm) << row.what;
  }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitizer_build = true;
#else
constexpr bool sanitizer_build = false;
#endif

std::string finding(const std::string &target, const std::string &name) {
  return ts::source_path("tests/fuzz/findings/" + target + "/" + name);
}

// Hostile files: damaged tables, sizes that overflow, bombs. Each ends with error 8 at once,
// writing nothing, for -d and (except BMP files, which qzt describes itself) for -v.
TEST(OwnImportPlugins, RefuseHostileFiles) {
  const struct {
    const char *target, *file;
  } rows[] = {
      {"import_jpeg", "huffman_table_overflow.jpg"}, {"import_bmp", "pgm_width_overflow.pgm"},
      {"import_bmp", "pgm_bomb.pgm"},                {"import_bmp", "pgm_zero_width.pgm"},
      {"import_bmp", "bmp_height_min.bmp"},          {"import_bmp", "bmp_zero_width.bmp"},
      {"import_bmp", "psd_bomb.psd"},
  };
  for (const auto &row : rows) {
    qzt_run q;
    pt::copy(finding(row.target, row.file), q.tmp / row.file);
    const bool bmp = std::string(row.file).find(".bmp") != std::string::npos;
    for (const char *option : {"-d", "-v"}) {
      if (bmp && std::string(option) == "-v") continue;
      auto r = q.run({option, row.file});
      EXPECT_EQ(r.status, 8) << row.file << " " << option << r.out;
    }
    EXPECT_EQ(ts::list_dir(q.tmp.path), std::vector<std::string>{row.file}) << row.file;
  }
}

// A BMP whose pixel offset points into its own header: the picture handed over is the same,
// byte for byte, on every run (natively also checked by valgrind for uninitialised bytes).
TEST(OwnImportPlugins, SameInputSameOutput) {
  const std::string file = "x.bmp";
  std::string first;
  for (int run = 0; run < 3; ++run) {
    qzt_run q;
    pt::copy(finding("import_bmp", "bmp_offbits_20.bmp"), q.tmp / file);
    auto r = q.run({"-x", "png", file, "o.png"});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string png = ts::read_file(q.tmp / "o.png").value_or("");
    ASSERT_FALSE(png.empty());
    if (run == 0) first = png;
    EXPECT_TRUE(png == first) << "run " << run << " wrote another PNG";
  }
  // valgrind runs the plain native build (it cannot run a program built with ASan, whose own
  // checks cover the sanitizer build).
  if (ts::windows || sanitizer_build) return;
  const std::string valgrind = "/usr/bin/valgrind";  // Debian's package
  if (!ts::file_exists(valgrind)) {
    const char *ci = std::getenv("CI");
    if (ci && std::string(ci) == "true") FAIL() << "valgrind is missing";
    GTEST_SKIP() << "valgrind is missing";
  }
  qzt_run q;
  pt::copy(finding("import_bmp", "bmp_offbits_20.bmp"), q.tmp / file);
  auto r = ts::run({valgrind, "-q", "--error-exitcode=99", "--track-origins=yes", ts::program("qzt"), "-x", "png",
                    file, "o.png"},
                   pt::in_dir(q.tmp, q.susie));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(ts::read_file(q.tmp / "o.png").value_or("") == first);
}

}  // namespace
