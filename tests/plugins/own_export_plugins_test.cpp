// Our own export plug-ins beside qzt: -x converts between formats, keeps the picture's depth
// and resolution, and writes files that our plug-ins and ImageMagick read back (the latter
// checked after these tests by check_exports.sh).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "own_plugins_support.h"
#include "plugin_test_support.h"
#include "test_support.h"

namespace {

using namespace op;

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

}  // namespace
