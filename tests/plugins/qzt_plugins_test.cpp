// ifqzt.spi and exqzt.xpi, qzt's own format as a plug-in format: through qzt's -x and -d, and
// ifqzt.spi through a host of its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bmp_fixture.h"
#include "own_plugins_support.h"
#include "plugin_test_support.h"
#include "qzt_of_bmp.h"
#include "test_support.h"

namespace {

using namespace op;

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
