// End-to-end tests of our own plug-ins beside qzt, on pictures made by ImageMagick, libtiff's
// tiffcp and cwebp: -d gives the pixels that ImageMagick and each format's reference decoder
// give, at the file's depth and resolution; -v and -b describe the picture; -x keeps depth and
// resolution and writes files that our plug-ins and ImageMagick read back (the latter checked
// after these tests by check_exports.sh); hostile files end with error 8 and decode the same
// way on every run.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bmp_fixture.h"
#include "plugin_test_support.h"
#include "qzt_of_bmp.h"
#include "test_support.h"

namespace {

std::string picture(const std::string &name) { return ts::join(pt::build_dir("test-pictures"), name); }

// The pictures come from the setup step; without ImageMagick they are missing, which fails in
// CI and skips elsewhere.
#define NEED_PICTURES()                                                                     \
  do {                                                                                      \
    if (!ts::file_exists(picture("pic.png.rgb"))) {                                        \
      const char *ci = std::getenv("CI");                                                   \
      if (ci && std::string(ci) == "true") FAIL() << "ImageMagick's test pictures are missing"; \
      GTEST_SKIP() << "ImageMagick's test pictures are missing";                            \
    }                                                                                       \
  } while (0)

uint32_t le(const std::string &b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b.at(at + i));
  return v;
}

// A BMP file of 1, 4, 8 or 24 bits as top-down RGB, with its resolution fields.
struct bmp_picture {
  int width = 0, height = 0, depth = 0;
  uint32_t x_ppm = 0, y_ppm = 0;
  std::string rgb;
};
bool read_bmp(const std::string &bmp, bmp_picture &p) {
  if (bmp.size() < 54 || bmp.compare(0, 2, "BM") != 0) return false;
  const uint32_t bits = le(bmp, 10, 4), head = le(bmp, 14, 4);
  p.width = static_cast<int32_t>(le(bmp, 18, 4));
  p.height = static_cast<int32_t>(le(bmp, 22, 4));
  p.depth = static_cast<int>(le(bmp, 28, 2));
  p.x_ppm = le(bmp, 38, 4);
  p.y_ppm = le(bmp, 42, 4);
  const int d = p.depth;
  if (p.width <= 0 || p.height <= 0 || (d != 1 && d != 4 && d != 8 && d != 24)) return false;
  const size_t row = (static_cast<size_t>(p.width) * d + 31) / 32 * 4;
  if (bits + row * p.height > bmp.size()) return false;
  p.rgb.clear();
  for (int y = p.height - 1; y >= 0; --y) {
    const size_t at = bits + row * y;
    for (int x = 0; x < p.width; ++x) {
      size_t q = at + 3 * x;
      if (d < 24) {
        const size_t bit = size_t(x) * d;
        const unsigned index = (static_cast<uint8_t>(bmp[at + bit / 8]) >> (8 - d - bit % 8)) & ((1u << d) - 1);
        q = 14 + head + 4 * index;
      }
      p.rgb += bmp.at(q + 2);
      p.rgb += bmp.at(q + 1);
      p.rgb += bmp.at(q);
    }
  }
  return true;
}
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

// The value of a TIFF tag of the first directory (little-endian files, as libtiff writes them
// here): short and long values, or the numerator over the denominator of a rational.
double tiff_tag(const std::string &t, unsigned tag) {
  if (t.size() < 8 || t.compare(0, 4, std::string("II*\0", 4)) != 0) return -1;
  const uint32_t ifd = le(t, 4, 4);
  const uint32_t n = le(t, ifd, 2);
  for (uint32_t i = 0; i < n; ++i) {
    const size_t e = ifd + 2 + 12 * i;
    if (le(t, e, 2) != tag) continue;
    const uint32_t type = le(t, e + 2, 2);
    if (type == 3) return le(t, e + 8, 2);
    if (type == 4) return le(t, e + 8, 4);
    if (type == 5) {
      const uint32_t at = le(t, e + 8, 4);
      return double(le(t, at, 4)) / le(t, at + 4, 4);
    }
  }
  return -1;
}

struct qzt_run {
  ts::temp_dir tmp;
  pt::susie_setting susie{tmp};
  ts::run_result run(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {ts::program("qzt")};
    argv.insert(argv.end(), args.begin(), args.end());
    return ts::run(argv, pt::in_dir(tmp, susie));
  }
  void take(const std::string &name) { pt::copy(picture(name), tmp / name); }
};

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

TEST(OwnExportPlugins, ConvertBetweenFormats) {
  NEED_PICTURES();
  const std::string build = ts::windows ? "win32" : "native";
  const struct {
    std::vector<std::string> args;
    const char *magic;
  } rows[] = {
      {{"jpg", "pic.png", "out.jpg"}, "\xFF\xD8\xFF"},
      {{"pic.png", "out.png"}, "\x89PNG"},
      {{"jpeg", "pic.png", "out.jpg"}, "\xFF\xD8\xFF"},  // the usage text's example
      {{"pic.gif", "out.bmp"}, "BM"},
      {{"pic.jpg", "out.tga"}, ""},
  };
  int n = 0;
  for (const auto &row : rows) {
    qzt_run q;
    q.take("pic.png");
    q.take("pic.gif");
    q.take("pic.jpg");
    std::vector<std::string> args = {"-x"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const std::string out = row.args.back();
    auto r = q.run(args);
    EXPECT_EQ(r.status, 0) << out << ": " << r.out;
    EXPECT_EQ(r.out, "-> " + out);
    const std::string bytes = ts::read_file(q.tmp / out).value_or("");
    EXPECT_EQ(bytes.compare(0, std::strlen(row.magic), row.magic), 0) << out;
    // ImageMagick reads it after the tests: the name carries the size it must find.
    pt::copy(q.tmp / out, ts::join(pt::build_dir("test-exports"),
                                   "640x480-" + build + "-" + std::to_string(n++) + "-" + out));
  }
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

// A 600-dpi bilevel page stays 1-bit and 600 dpi through -d and through -x to PNG, TIFF (G4)
// and JPEG (a grey one), and -v reports it as 1-bit.
TEST(OwnPlugins, A600DpiPageKeepsItsDepthAndResolution) {
  NEED_PICTURES();
  for (const char *page : {"page.png", "page-g4.tif", "page.bmp"}) {
    qzt_run q;
    q.take(page);
    pt::make_dir(q.tmp / "out");
    auto r = q.run({"-x", "bmp", page, std::string("out") + ts::sep + "p.bmp"});
    ASSERT_EQ(r.status, 0) << page << r.out;
    bmp_picture b;
    ASSERT_TRUE(read_bmp(ts::read_file(ts::join(q.tmp / "out", "p.bmp")).value_or(""), b)) << page;
    EXPECT_EQ(b.depth, 1) << page;
    EXPECT_EQ(b.x_ppm, 23622u) << page;
    EXPECT_EQ(b.y_ppm, 23622u) << page;

    if (std::string(page) != "page.bmp") {  // qzt describes a BMP itself
      r = q.run({"-v", page});
      EXPECT_NE(r.out.find("640 x 480 (1 bit for color)"), std::string::npos) << page << r.out;
    }

    ASSERT_EQ(q.run({"-x", page, "p.png"}).status, 0) << page;
    const std::string png = ts::read_file(q.tmp / "p.png").value_or("");
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png[24], 1) << page << ": bit depth";
    EXPECT_EQ(png[25], 0) << page << ": a grey PNG";
    const size_t phys = png.find("pHYs");
    ASSERT_NE(phys, std::string::npos) << page;
    EXPECT_EQ(png.substr(phys + 4, 9), std::string("\0\0\x5C\x46\0\0\x5C\x46\x01", 9)) << page;

    ASSERT_EQ(q.run({"-x", page, "p.tif"}).status, 0) << page;
    const std::string tif = ts::read_file(q.tmp / "p.tif").value_or("");
    EXPECT_EQ(tiff_tag(tif, 259), 4) << page << ": CCITT G4";
    EXPECT_EQ(tiff_tag(tif, 258), 1) << page << ": 1 bit";
    EXPECT_EQ(tiff_tag(tif, 282), 600) << page;
    EXPECT_EQ(tiff_tag(tif, 283), 600) << page;

    ASSERT_EQ(q.run({"-x", page, "p.jpg"}).status, 0) << page;
    const std::string jpg = ts::read_file(q.tmp / "p.jpg").value_or("");
    ASSERT_GT(jpg.size(), 20u);
    EXPECT_EQ(jpg.substr(6, 5), std::string("JFIF\0", 5));
    EXPECT_EQ(jpg.substr(13, 5), std::string("\x01\x02\x58\x02\x58", 5)) << page << ": 600 dpi";
    const size_t sof = jpg.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    EXPECT_EQ(jpg.at(sof + 9), 1) << page << ": one component";

    // Back through our import plug-ins, the pixels are the page's.
    ASSERT_EQ(q.run({"-d", "p.tif"}).status, 0);
    bmp_picture back;
    ASSERT_TRUE(read_bmp(ts::read_file(q.tmp / "p.bmp").value_or(""), back));
    EXPECT_TRUE(back.rgb == b.rgb) << page;
    EXPECT_EQ(back.x_ppm, 23622u);
  }
}

uint8_t at(const std::string &s, size_t i) { return static_cast<uint8_t>(s.at(i)); }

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



// -x writes what the picture is: palette pictures as palette PNGs, grey ones as grey PNGs and
// grey JPEGs, colour ones as RGB; TIFF and lossless WebP come back with the same pixels.
TEST(OwnExportPlugins, KeepThePicturesDepth) {
  NEED_PICTURES();
  const std::string build = ts::windows ? "win32" : "native";
  const struct {
    const char *input, *output;
    size_t offset;  // of the byte checked
    int value;
  } rows[] = {
      {"pic8.bmp", "p8.png", 25, 3},     // palette PNG
      {"pic8.bmp", "p8d.png", 24, 8},    // of 8 bits
      {"pic4.bmp", "p4.png", 24, 4},     // a 4-bit palette stays 4-bit
      {"grey.png", "g.png", 25, 0},      // grey PNG
      {"pic.png", "c.png", 25, 2},       // RGB PNG
      {"pic.png", "c.tif", 0, 'I'},
      {"pic8.bmp", "p8.tif", 0, 'I'},
      {"pic.png", "c.webp", 8, 'W'},
      {"pic8.bmp", "p8.tga", 2, 1},      // colour-mapped TGA
  };
  int n = 0;
  for (const auto &row : rows) {
    qzt_run q;
    q.take(row.input);
    auto r = q.run({"-x", row.input, row.output});
    ASSERT_EQ(r.status, 0) << row.output << r.out;
    const std::string bytes = ts::read_file(q.tmp / row.output).value_or("");
    ASSERT_GT(bytes.size(), row.offset) << row.output;
    EXPECT_EQ(at(bytes, row.offset), row.value) << row.output;
    pt::copy(q.tmp / row.output, ts::join(pt::build_dir("test-exports"),
                                          "640x480-" + build + "-depth" + std::to_string(n++) + "-" + row.output));
    // Lossless formats read back through our import plug-ins give the input's pixels.
    const std::string out = row.output;
    if (out.find(".tga") != std::string::npos || out.find(".png") != std::string::npos ||
        out.find(".tif") != std::string::npos || out.find(".webp") != std::string::npos) {
      pt::make_dir(q.tmp / "back");
      ASSERT_EQ(q.run({"-x", "bmp", row.input, std::string("back") + ts::sep + "a.bmp"}).status, 0);
      bmp_picture original, back;
      ASSERT_TRUE(read_bmp(ts::read_file(ts::join(q.tmp / "back", "a.bmp")).value_or(""), original));
      ASSERT_EQ(q.run({"-x", "bmp", row.output, std::string("back") + ts::sep + "b.bmp"}).status, 0) << row.output;
      ASSERT_TRUE(read_bmp(ts::read_file(ts::join(q.tmp / "back", "b.bmp")).value_or(""), back));
      EXPECT_TRUE(back.rgb == original.rgb) << row.output;
    }
  }
  qzt_run q;
  q.take("grey.png");
  ASSERT_EQ(q.run({"-x", "grey.png", "g.jpg"}).status, 0);
  const std::string jpg = ts::read_file(q.tmp / "g.jpg").value_or("");
  const size_t sof = jpg.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  EXPECT_EQ(jpg.at(sof + 9), 1) << "a grey JPEG";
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

// ifqzt.spi, qzt's own format as a plug-in format.
std::string plugin_file(const std::string &name) {
  return ts::join(std::filesystem::path(ts::program("qzt")).parent_path().string(), name);
}

// BMP files of every depth ImageMagick writes, compressed by qzt, leave through -x with the
// pixels of ImageMagick's reading of the BMP: as a BMP and as a PNG (read back by -d).
TEST(QztImportPlugin, ConvertsToOtherFormatsWithTheOriginalPixels) {
  NEED_PICTURES();
  const struct {
    const char *bmp;
    int depth;
    uint32_t ppm;
  } rows[] = {{"page.bmp", 1, 23622}, {"pic4.bmp", 4, 0}, {"pic8.bmp", 8, 0}, {"pic24.bmp", 24, 0}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.bmp);
    qzt_run q;
    pt::make_dir(q.tmp / "in");
    pt::copy(picture(row.bmp), ts::join(q.tmp / "in", "a.bmp"));
    ASSERT_EQ(q.run({std::string("in") + ts::sep + "a.bmp"}).status, 0);
    ASSERT_EQ(ts::read_file(q.tmp / "a.qzt").value_or("").substr(0, 2), "BC");
    const std::string want = ts::read_file(picture(std::string(row.bmp) + ".rgb")).value_or("");

    auto r = q.run({"-x", "bmp", "a.qzt", "out.bmp"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "-> out.bmp");
    bmp_picture b;
    ASSERT_TRUE(read_bmp(ts::read_file(q.tmp / "out.bmp").value_or(""), b));
    EXPECT_EQ(b.width, 640);
    EXPECT_EQ(b.height, 480);
    EXPECT_EQ(b.depth, row.depth);
    if (row.ppm) {
      EXPECT_EQ(b.x_ppm, row.ppm);
    }
    EXPECT_TRUE(b.rgb == want) << "pixels differ from ImageMagick's reading of the BMP";

    r = q.run({"-x", "a.qzt", "out.png"});
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(q.run({"-d", "out.png"}).status, 0);
    bmp_picture p;
    ASSERT_TRUE(read_bmp(ts::read_file(q.tmp / "out.bmp").value_or(""), p));
    EXPECT_TRUE(p.rgb == want) << "the PNG's pixels differ from ImageMagick's reading of the BMP";
  }
}

// -v and -b on a QZT file answer as qzt does without any plug-in beside it.
TEST(QztImportPlugin, InformationAndBoundingBoxStayWithQzt) {
  qzt_run q;
  ASSERT_TRUE(ts::write_file(q.tmp / "a.bmp", fx::a_bmp()));
  ASSERT_EQ(q.run({"a.bmp"}).status, 0);
  const std::string alone = pt::private_qzt(q.tmp);
  for (const char *option : {"-v", "-b", "-b:300"}) {
    auto with = q.run({option, "a.qzt"});
    const std::string bb_with = ts::read_file(q.tmp / "a.bb").value_or("");
    std::filesystem::remove(q.tmp / "a.bb");
    auto without = ts::run({alone, option, "a.qzt"}, pt::in_dir(q.tmp, q.susie));
    EXPECT_EQ(with.status, 0) << option;
    EXPECT_EQ(with.status, without.status) << option;
    EXPECT_EQ(with.out, without.out) << option;
    EXPECT_EQ(bb_with, ts::read_file(q.tmp / "a.bb").value_or("")) << option;
    EXPECT_EQ(with.out.find("plug-in"), std::string::npos) << option << with.out;
    std::filesystem::remove(q.tmp / "a.bb");
  }
}

// Damaged QZT files are refused as a whole, by qzt's -x and by a host of its own, and leave
// nothing behind.
TEST(QztImportPlugin, RefusesDamagedFiles) {
  qzt_run q;
  fx::bmp_spec coded_spec;
  coded_spec.width = 37;
  coded_spec.height = 23;
  coded_spec.palette = {0x000000, 0xFFFFFF};
  coded_spec.rows.assign(8 * 23, '\xFF');
  for (int y = 5; y < 15; y++) coded_spec.rows[y * 8 + 2] = 0x0F;
  fx::bmp_spec stored_spec;
  stored_spec.width = 11;
  stored_spec.height = -5;
  stored_spec.bit_count = 24;
  stored_spec.rows.assign(36 * 5, '\0');
  for (size_t i = 0; i < stored_spec.rows.size(); ++i) stored_spec.rows[i] = static_cast<char>(i * 7919 % 251);
  const auto compress = [&](const fx::bmp_spec &s) {
    EXPECT_TRUE(ts::write_file(q.tmp / "photo.bmp", fx::make_bmp(s)));
    EXPECT_EQ(q.run({"photo.bmp"}).status, 0);
    std::filesystem::remove(q.tmp / "photo.bmp");
    return ts::read_file(q.tmp / "photo.qzt").value_or("");
  };
  const std::string coded = compress(coded_spec), stored = compress(stored_spec);
  std::filesystem::remove(q.tmp / "photo.qzt");
  ASSERT_EQ(coded.at(2), 0);
  ASSERT_EQ(stored.at(2), 1);
  const auto field = [](std::string f, size_t at, uint32_t v) {
    const char bytes[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    return f.replace(at, 4, bytes, 4);
  };
  const uint32_t body = le(coded, 24, 4), bits = le(coded, 8, 4);
  const size_t data = 32 + 10 + bits;  // "photo.bmp" and its zero byte, then the BMP headers
  std::string short_stream = field(coded.substr(0, coded.size() - 1), 24, body - 1);
  std::string repeat_first = field(coded.substr(0, data) + "\x10\xE5" + coded.substr(data), 24, body + 2);
  repeat_first[3] = 0x10;
  // Status 5: not taken for a QZT file from its first bytes; 8: taken, then refused.
  const struct {
    const char *what;
    std::string file;
    int status;
  } cases[] = {
      {"header cut short", coded.substr(0, 20), 5},
      {"name without an end", coded.substr(0, 32) + std::string(300, 'n'), 5},
      {"header offset past the end", field(coded, 4, 100000), 5},
      {"bits offset past the body", field(coded, 8, body + 1), 5},
      {"body size past the end", field(coded, 24, body + 1), 8},
      {"stored rows past the body", field(stored, 16, le(stored, 16, 4) + 1), 8},
      {"rows beyond a BMP's size", field(field(coded, 12, 65536), 16, 262144), 8},
      {"a picture over the limits", field(field(field(coded, 12, 4), 16, 1u << 20), 20, 1u << 20), 8},
      {"stream ends early", short_stream, 8},
      {"repeat at the start", repeat_first, 8},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(ts::write_file(q.tmp / "bad.qzt", c.file));
    auto r = q.run({"-x", "bmp", "bad.qzt", "out.bmp"});
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_EQ(r.out, ts::text(c.status == 8 ? "\nplug-in fails to tranform the graphic file!\n"
                                            : "\nCannot understand this file!\n"));
    EXPECT_FALSE(ts::file_exists(q.tmp / "out.bmp"));
    auto h = ts::run({ts::program("qzt_plugin_host"), plugin_file("ifqzt.spi"), "bad.qzt", "out.bmp"},
                     pt::in_dir(q.tmp, q.susie));
    EXPECT_EQ(h.status, 2) << h.out;
    EXPECT_NE(h.out.find(c.status == 8 ? "picture: " : "supported: 0"), std::string::npos) << h.out;
    EXPECT_FALSE(ts::file_exists(q.tmp / "out.bmp"));
  }
  // The undamaged files are taken.
  for (const std::string *good : {&coded, &stored}) {
    ASSERT_TRUE(ts::write_file(q.tmp / "good.qzt", *good));
    EXPECT_EQ(q.run({"-x", "bmp", "good.qzt", "out.bmp"}).status, 0);
    EXPECT_TRUE(ts::file_exists(q.tmp / "out.bmp"));
    std::filesystem::remove(q.tmp / "out.bmp");
  }
}

// A host other than qzt loads ifqzt.spi by its path and uses its four entry points.
TEST(QztImportPlugin, ServesAHostOfItsOwn) {
  NEED_PICTURES();
  qzt_run q;
  q.take("page.bmp");
  q.take("pic.png");
  ASSERT_EQ(q.run({"page.bmp"}).status, 0);
  const std::string host = ts::program("qzt_plugin_host"), spi = plugin_file("ifqzt.spi");
  auto r = ts::run({host, spi, "page.qzt", "shown.bmp"}, pt::in_dir(q.tmp, q.susie));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, ts::text("info 0: 00IN\n"
                            "info 1: qzt compressed bitmap import plug-in\n"
                            "info 2: *.qzt\n"
                            "info 3: qzt compressed bitmaps\n"
                            "supported: 1\n"
                            "info: 0, 640 x 480, 1 bits, 600 x 600 dpi\n"
                            "picture: 0\n"));
  bmp_picture shown;
  ASSERT_TRUE(read_bmp(ts::read_file(q.tmp / "shown.bmp").value_or(""), shown));
  EXPECT_EQ(shown.depth, 1);
  EXPECT_TRUE(shown.rgb == ts::read_file(picture("page.bmp.rgb")).value_or("")) << "pixels differ";
  // Other files are declined from their first bytes.
  for (const char *other : {"pic.png", "page.bmp"}) {
    r = ts::run({host, spi, other, "other.bmp"}, pt::in_dir(q.tmp, q.susie));
    EXPECT_EQ(r.status, 2) << other;
    EXPECT_NE(r.out.find("supported: 0"), std::string::npos) << other << r.out;
  }
}

// exqzt.xpi: a picture handed over becomes the QZT file qzt makes from the BMP of that picture
// (the one -d writes), apart from the stored name, which is the output's.
TEST(QztExportPlugin, MakesTheFileQztMakesFromTheBmp) {
  NEED_PICTURES();
  const struct {
    const char *picture;
    int depth;
  } rows[] = {{"page.png", 1}, {"pic4.bmp", 4}, {"pic.gif", 8}, {"pic.png", 24}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.picture);
    qzt_run q;
    q.take(row.picture);
    ASSERT_EQ(q.run({"-x", "bmp", row.picture, "a.bmp"}).status, 0);
    ASSERT_EQ(q.run({"a.bmp"}).status, 0);
    auto r = q.run({"-x", "qzt", "a.bmp", "b.qzt"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "-> b.qzt");
    const std::string a = ts::read_file(q.tmp / "a.qzt").value_or(""), b = ts::read_file(q.tmp / "b.qzt").value_or("");
    ASSERT_GT(a.size(), 40u);
    EXPECT_EQ(a.substr(32, 6), std::string("a.bmp\0", 6));
    EXPECT_EQ(b.substr(32, 6), std::string("b.bmp\0", 6));
    EXPECT_TRUE(a.substr(0, 32) == b.substr(0, 32) && a.substr(38) == b.substr(38)) << "the files differ";

    // Straight from the picture, and back with -d: the BMP of the picture, with its pixels.
    pt::make_dir(q.tmp / "out");
    ASSERT_EQ(q.run({"-x", row.picture, std::string("out") + ts::sep + "Pic.Name.qzt"}).status, 0);
    const std::string c = ts::read_file(ts::join(q.tmp / "out", "Pic.Name.qzt")).value_or("");
    ASSERT_GT(c.size(), 45u);
    EXPECT_EQ(c.substr(32, 13), std::string("Pic.Name.bmp\0", 13));
    std::filesystem::remove(q.tmp / "a.bmp");
    ASSERT_TRUE(ts::write_file(q.tmp / "c.qzt", c));
    ASSERT_EQ(q.run({"-d", "c.qzt"}).status, 0);
    bmp_picture back;
    ASSERT_TRUE(read_bmp(ts::read_file(q.tmp / "Pic.Name.bmp").value_or(""), back));
    EXPECT_EQ(back.depth, row.depth);
    if (std::string(row.picture) == "pic.png") {
      EXPECT_TRUE(back.rgb == ts::read_file(picture("pic.png.rgb")).value_or("")) << "not the PNG's pixels";
    }
  }
}

// The same bytes in memory as from the program, for BMP files of every depth and layout.
TEST(QztExportPlugin, InMemoryBytesEqualTheProgramsOutput) {
  std::vector<fx::bmp_spec> specs;
  fx::bmp_spec s;
  s.width = 8;
  s.height = 2;
  s.palette = {0x000000, 0xFFFFFF};
  s.rows = std::string("\xFF\0\0\0\xFF\0\0\0", 8);
  specs.push_back(s);
  s = {};
  s.width = 5;
  s.height = -3;  // top-down
  s.bit_count = 16;
  s.rows.assign(12 * 3, '\x5A');
  specs.push_back(s);
  s = {};
  s.width = 3;
  s.height = 4;
  s.bit_count = 32;
  for (int i = 0; i < 48; ++i) s.rows += static_cast<char>(i * 37 % 256);  // stored: no runs
  specs.push_back(s);
  for (size_t i = 0; i < specs.size(); ++i) {
    SCOPED_TRACE(i);
    qzt_run q;
    const std::string bmp = fx::make_bmp(specs[i]);
    ASSERT_TRUE(ts::write_file(q.tmp / "p.bmp", bmp));
    ASSERT_EQ(q.run({"p.bmp"}).status, 0);
    std::vector<uint8_t> made;
    ASSERT_EQ(qzt_of_bmp({reinterpret_cast<const uint8_t *>(bmp.data()), bmp.size()}, "p.bmp", made), QZT_OK);
    EXPECT_TRUE(std::string(made.begin(), made.end()) == ts::read_file(q.tmp / "p.qzt").value_or(""));
  }
  // A bit-field picture is refused, as qzt refuses such a BMP.
  s = specs[1];
  s.compression = 3;
  s.palette = {0xF800, 0x07E0, 0x001F};  // the masks
  const std::string fields = fx::make_bmp(s);
  std::vector<uint8_t> made;
  EXPECT_EQ(qzt_of_bmp({reinterpret_cast<const uint8_t *>(fields.data()), fields.size()}, "p.bmp", made),
            QZT_ERROR_COMPRESSED_BMP);
  EXPECT_TRUE(made.empty());
}

}  // namespace
