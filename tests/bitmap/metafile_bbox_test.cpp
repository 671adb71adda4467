// metafile_bbox and the metafile header reader: texts for enhanced metafiles (the same on both
// builds: GDI under Wine, our own reader natively), the frames our own reader gives Windows
// metafiles, and malformed files. Fixtures: fixtures/*.emf and plain .wmf written by Wine's GDI
// (make_metafiles.cpp), fixtures/preview.wmf (placeable) written by epstool.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "metafile_bbox.h"
#include "metafile_header.h"
#include "qzt_status.h"
#include "test_support.h"

namespace {

// metafile_bbox's text, or nullopt for none.
std::optional<std::string> bbox_of(const std::string &name) {
  std::string text;
  EXPECT_EQ(metafile_bbox(name.c_str(), text), qzt_status::ok);
  if (text.empty()) return std::nullopt;
  return text;
}

std::string fixture(const char *name) {
  return ts::source_path(std::string("tests/bitmap/fixtures/") + name);
}

std::span<const uint8_t> bytes_of(const std::string &s) {
  return {reinterpret_cast<const uint8_t *>(s.data()), s.size()};
}

// A complete enhanced metafile: the header record (108 bytes) and the end-of-file record.
std::string enhanced_metafile(int32_t left, int32_t top, int32_t right, int32_t bottom,
                              uint32_t device_cx, uint32_t device_cy) {
  std::string m;
  ts::put_le32(m, 1);    // EMR_HEADER
  ts::put_le32(m, 108);  // record size
  for (int i = 0; i < 4; i++) ts::put_le32(m, 0);  // bounds
  ts::put_le32(m, left);
  ts::put_le32(m, top);
  ts::put_le32(m, right);
  ts::put_le32(m, bottom);
  ts::put_le32(m, 0x464D4520);  // " EMF"
  ts::put_le32(m, 0x10000);     // version
  ts::put_le32(m, 128);         // bytes in the file
  ts::put_le32(m, 2);           // records
  ts::put_le16(m, 1);           // handles
  ts::put_le16(m, 0);
  for (int i = 0; i < 3; i++) ts::put_le32(m, 0);  // description, palette
  ts::put_le32(m, device_cx);
  ts::put_le32(m, device_cy);
  ts::put_le32(m, 320);  // device size in millimetres
  ts::put_le32(m, 240);
  for (int i = 0; i < 3; i++) ts::put_le32(m, 0);  // pixel format, OpenGL
  ts::put_le32(m, 320000);
  ts::put_le32(m, 240000);
  ts::put_le32(m, 14);  // EMR_EOF
  ts::put_le32(m, 20);
  ts::put_le32(m, 0);
  ts::put_le32(m, 16);
  ts::put_le32(m, 20);
  return m;
}

// A plain Windows metafile with the given records (each: function, then 16-bit parameters).
std::string windows_metafile(const std::vector<std::vector<uint16_t>> &records) {
  std::string body;
  for (const auto &r : records) {
    ts::put_le32(body, 3 + (r.size() - 1));
    for (uint16_t w : r) ts::put_le16(body, w);
  }
  body += std::string("\x03\x00\x00\x00\x00\x00", 6);  // end of file record
  std::string m;
  ts::put_le16(m, 1);  // memory metafile
  ts::put_le16(m, 9);  // header words
  ts::put_le16(m, 0x300);
  ts::put_le32(m, static_cast<uint32_t>((18 + body.size()) / 2));
  ts::put_le16(m, 0);
  ts::put_le32(m, 8);
  ts::put_le16(m, 0);
  return m + body;
}

std::string placeable(int16_t left, int16_t top, int16_t right, int16_t bottom, uint16_t inch,
                      const std::string &metafile) {
  std::string h;
  ts::put_le32(h, 0x9AC6CDD7);
  ts::put_le16(h, 0);
  ts::put_le16(h, static_cast<uint16_t>(left));
  ts::put_le16(h, static_cast<uint16_t>(top));
  ts::put_le16(h, static_cast<uint16_t>(right));
  ts::put_le16(h, static_cast<uint16_t>(bottom));
  ts::put_le16(h, inch);
  ts::put_le32(h, 0);
  ts::put_le16(h, 0);
  return h + metafile;
}

const std::vector<std::vector<uint16_t>> window_400_by_300 = {
    {0x0103, 8},               // SetMapMode MM_ANISOTROPIC
    {0x020C, 0xFED4, 400},     // SetWindowExt: y -300, x 400
    {0x041B, 290, 390, 10, 10}  // Rectangle
};

const char a4_text[] =
    "%%BoundingBox: 0 0 578.740173 818.503906\n%% 1024 pixel x 768 pixel (123.855238 dpi)\n";

TEST(MetafileBbox, EnhancedMetafilesGiveTheSameTextOnBothBuilds) {
  EXPECT_EQ(bbox_of(fixture("a4.emf")), a4_text);
  // No frame given when it was made: GDI recorded the frame of what was drawn.
  EXPECT_EQ(bbox_of(fixture("drawn.emf")),
               "%%BoundingBox: 0 0 72.204727 35.716534\n"
               "%% 1024 pixel x 768 pixel (992.732801 dpi)\n");

  ts::temp_dir dir;
  struct {
    std::string file;
    const char *expected;
  } cases[] = {
      {enhanced_metafile(0, 0, 21000, 29700, 1024, 768), a4_text},
      {enhanced_metafile(1000, 2000, 22000, 31700, 1920, 1080),
       "%%BoundingBox: 0 0 578.740173 818.503906\n%% 1920 pixel x 1080 pixel (232.228563 dpi)\n"},
      // A frame of zero width: no pixel line.
      {enhanced_metafile(500, 0, 500, 29700, 1024, 768),
       "%%BoundingBox: 0 0 0.000000 818.503906\n"},
  };
  for (const auto &c : cases) {
    std::string name = dir / "pic.emf";
    ASSERT_TRUE(ts::write_file(name, c.file));
    EXPECT_EQ(bbox_of(name), c.expected);
  }
}

TEST(MetafileBbox, WindowsMetafileFixtures) {
  std::optional<std::string> window = bbox_of(fixture("window.wmf"));
  std::optional<std::string> preview = bbox_of(fixture("preview.wmf"));
  std::optional<std::string> noext = bbox_of(fixture("noext.wmf"));
  if (ts::windows) {
    // GDI converts them with the display as reference device and a frame of its own choice.
    for (const auto &t : {window, preview, noext}) {
      ASSERT_TRUE(t);
      EXPECT_EQ(t->rfind("%%BoundingBox: 0 0 ", 0), 0u) << *t;
      EXPECT_NE(t->find("\n%% 1024 pixel x 768 pixel ("), std::string::npos) << *t;
    }
  } else {
    // Window extent 400 x 300 at 96 units per inch; placeable box 36 x 18 at 72 per inch.
    EXPECT_EQ(window,
                 "%%BoundingBox: 0 0 291.657471 218.763779\n"
                 "%% 1024 pixel x 768 pixel (245.767741 dpi)\n");
    EXPECT_EQ(preview,
                 "%%BoundingBox: 0 0 35.000000 17.500000\n"
                 "%% 1024 pixel x 768 pixel (2048.000011 dpi)\n");
    EXPECT_EQ(noext, std::nullopt);
  }
}

TEST(MetafileBbox, UnreadableFilesGiveNothing) {
  ts::temp_dir dir;
  EXPECT_EQ(bbox_of(dir / "absent.emf"), std::nullopt);
  ASSERT_TRUE(std::filesystem::create_directory(dir / "folder.emf"));
  EXPECT_EQ(bbox_of(dir / "folder.emf"), std::nullopt);
  const std::string cases[] = {
      "",
      "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 1 1\n",
      // The enhanced signature at offset 40 but a header record that does not open.
      enhanced_metafile(0, 0, 100, 100, 1024, 768).replace(0, 4, std::string("\x02\0\0\0", 4)),
  };
  for (const std::string &c : cases) {
    std::string name = dir / "bad.emf";
    ASSERT_TRUE(ts::write_file(name, c));
    EXPECT_EQ(bbox_of(name), std::nullopt) << c.size() << " bytes";
  }
}

struct frame_case {
  const char *what;
  std::string file;
  bool ok;
  int32_t right, bottom;  // the frame's width and height (it starts at 0, 0)
};

TEST(MetafileHeader, OwnReaderFrames) {
  std::string plain = windows_metafile(window_400_by_300);
  std::string enhanced = enhanced_metafile(0, 0, 21000, 29700, 800, 600);
  std::string endless = windows_metafile({});
  endless.replace(18, 4, std::string(4, '\0'));  // a record of size 0
  const frame_case cases[] = {
      {"enhanced: the header's frame", enhanced, true, 21000, 29700},
      {"enhanced header longer than the file", enhanced.substr(0, 100), false, 0, 0},
      {"plain: window extent at 96 per inch", plain, true, 10583, 7938},
      {"plain without a window extent", windows_metafile({{0x041B, 5, 5, 1, 1}}), false, 0, 0},
      {"plain with a record of size 0", endless, false, 0, 0},
      {"plain cut inside a record", plain.substr(0, 30), false, 0, 0},
      {"not a metafile header", std::string("\x05\x00\x09\x00", 4) + plain.substr(4), false, 0, 0},
      {"placeable: box at its units per inch", placeable(0, 0, 36, 18, 72, plain), true, 1270, 635},
      {"placeable box given right to left", placeable(1440, 2880, 0, 0, 1440, plain), true, 2540,
       5080},
      {"placeable with 0 units per inch", placeable(0, 0, 36, 18, 0, plain), false, 0, 0},
      {"placeable metafile cut short", placeable(0, 0, 36, 18, 72, plain).substr(0, 60), false, 0,
       0},
      {"placeable key alone", "\xD7\xCD\xC6\x9A", false, 0, 0},
  };
  for (const frame_case &c : cases) {
    metafile_frame f;
    bool ok = own_metafile_frame(bytes_of(c.file), f);
    EXPECT_EQ(ok, c.ok) << c.what;
    if (!ok || !c.ok) continue;
    EXPECT_EQ(f.right - f.left, c.right) << c.what;
    EXPECT_EQ(f.bottom - f.top, c.bottom) << c.what;
    bool is_enhanced = c.file == enhanced;
    EXPECT_EQ(f.device_cx, is_enhanced ? 800 : reference_device_cx) << c.what;
    EXPECT_EQ(f.device_cy, is_enhanced ? 600 : reference_device_cy) << c.what;
  }
}

TEST(MetafileHeader, OwnReaderAgreesWithTheProducersHeaders) {
  // The fixtures' headers as GDI wrote them: frame and device read by our own reader.
  struct {
    const char *name;
    int32_t left, top, right, bottom, cx, cy;
  } cases[] = {
      {"a4.emf", 0, 0, 21000, 29700, 1024, 768},
      {"drawn.emf", 529, 792, 3149, 2088, 1024, 768},
      {"window.wmf", 0, 0, 10583, 7938, 1024, 768},
      {"preview.wmf", 0, 0, 1270, 635, 1024, 768},
  };
  for (const auto &c : cases) {
    auto bytes = ts::read_file(fixture(c.name));
    ASSERT_TRUE(bytes) << c.name;
    metafile_frame f;
    ASSERT_TRUE(own_metafile_frame(bytes_of(*bytes), f)) << c.name;
    EXPECT_EQ(f.left, c.left) << c.name;
    EXPECT_EQ(f.top, c.top) << c.name;
    EXPECT_EQ(f.right, c.right) << c.name;
    EXPECT_EQ(f.bottom, c.bottom) << c.name;
    EXPECT_EQ(f.device_cx, c.cx) << c.name;
    EXPECT_EQ(f.device_cy, c.cy) << c.name;
  }
}

TEST(MetafileHeader, CutFilesAreReadOnlyOnceTheirHeaderIsWhole) {
  // Every prefix of each fixture: refused until the bytes the reader needs are all there (the
  // header record, the placeable file's whole metafile, the SetWindowExt record).
  struct {
    const char *name;
    size_t needed;
  } cases[] = {{"a4.emf", 132}, {"window.wmf", 46}, {"preview.wmf", 2078}};
  for (const auto &c : cases) {
    auto bytes = ts::read_file(fixture(c.name));
    ASSERT_TRUE(bytes) << c.name;
    for (size_t n = 0; n <= bytes->size(); n++) {
      metafile_frame f;
      EXPECT_EQ(own_metafile_frame(bytes_of(bytes->substr(0, n)), f), n >= c.needed)
          << c.name << " cut to " << n << " bytes";
    }
  }
}

}  // namespace
