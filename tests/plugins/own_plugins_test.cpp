// End-to-end tests of our own plug-ins beside qzt, on pictures made by ImageMagick: -d gives
// the pixels ImageMagick decodes, -v and -b describe the picture, -x writes files that
// ImageMagick reads back (checked after these tests by check_exports.sh).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plugin_test_support.h"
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

// A BMP file of 8 or 24 bits as top-down RGB.
bool bmp_rgb(const std::string &bmp, int &width, int &height, int &depth, std::string &rgb) {
  if (bmp.size() < 54 || bmp.compare(0, 2, "BM") != 0) return false;
  const uint32_t bits = le(bmp, 10, 4), head = le(bmp, 14, 4);
  width = static_cast<int32_t>(le(bmp, 18, 4));
  height = static_cast<int32_t>(le(bmp, 22, 4));
  depth = static_cast<int>(le(bmp, 28, 2));
  if (width <= 0 || height <= 0 || (depth != 8 && depth != 24)) return false;
  const size_t row = (static_cast<size_t>(width) * depth + 31) / 32 * 4;
  if (bits + row * height > bmp.size()) return false;
  rgb.clear();
  for (int y = height - 1; y >= 0; --y) {
    const size_t at = bits + row * y;
    for (int x = 0; x < width; ++x) {
      size_t p = depth == 24 ? at + 3 * x : 14 + head + 4 * static_cast<uint8_t>(bmp[at + x]);
      rgb += bmp.at(p + 2);
      rgb += bmp.at(p + 1);
      rgb += bmp.at(p);
    }
  }
  return true;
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

}  // namespace
