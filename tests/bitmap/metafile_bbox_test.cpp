// metafile_bbox's texts for enhanced and placeable metafiles and for Windows metafiles that
// carry an enhanced one (the same on both builds: our checks and GDI under Wine, our own reader
// natively), the plain files that take our rule on Win32 too, damaged and very large files.
// Fixtures (see fixtures/PROVENANCE): a4.emf, drawn.emf, the plain window.wmf and noext.wmf
// and the *_gdi.wmf files written by Wine's GDI (make_metafiles.cpp), preview.wmf (placeable)
// written by epstool, and the inkscape.* and libreoffice.* files that Inkscape and LibreOffice
// Draw wrote from drawing.svg.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "metafile_bbox.h"
#include "metafile_builders.h"
#include "metafile_header.h"
#include "qzt_status.h"
#include "test_support.h"

namespace {

using namespace mf;

// metafile_bbox's text, or nullopt for none.
std::optional<std::string> bbox_of(const std::string &name) {
  std::string text;
  EXPECT_EQ(metafile_bbox(name.c_str(), text), qzt_status::ok);
  if (text.empty()) return std::nullopt;
  return text;
}

// Each fixture's metafile_bbox text.
void expect_fixture_texts(std::initializer_list<std::pair<const char *, const char *>> cases) {
  for (const auto &[name, text] : cases) EXPECT_EQ(bbox_of(fixture(name)), text) << name;
}

const char a4_text[] =
    "%%BoundingBox: 0 0 578.740173 818.503906\n%% 1024 pixel x 768 pixel (123.855238 dpi)\n";

TEST(MetafileBbox, EnhancedMetafilesGiveTheSameTextOnBothBuilds) {
  expect_fixture_texts({
      {"a4.emf", a4_text},
      // No frame given when it was made: GDI recorded the frame of what was drawn.
      {"drawn.emf",
       "%%BoundingBox: 0 0 72.204727 35.716534\n%% 1024 pixel x 768 pixel (992.732801 dpi)\n"},
      {"inkscape.emf",
       "%%BoundingBox: 0 0 278.318909 140.523621\n"
       "%% 10205 pixel x 13181 pixel (2566.660080 dpi)\n"},
      {"libreoffice.emf",
       "%%BoundingBox: 0 0 259.413391 121.618111\n%% 356 pixel x 167 pixel (96.062888 dpi)\n"},
  });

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

// The text of a placeable file whose box is 36 x 18 at 72 per inch, with the reference device
// (natively) or the display (Win32; Wine's is 1024 x 768).
const char half_inch_text[] =
    "%%BoundingBox: 0 0 35.000000 17.500000\n%% 1024 pixel x 768 pixel (2048.000011 dpi)\n";

TEST(MetafileBbox, PlaceableMetafilesGiveTheSameTextOnBothBuilds) {
  expect_fixture_texts({
      {"preview.wmf", half_inch_text},
      // Inkscape counts the placeable header in the metafile's size field; LibreOffice does not.
      {"inkscape.wmf",
       "%%BoundingBox: 0 0 275.507874 137.712601\n%% 1024 pixel x 768 pixel (260.174046 dpi)\n"},
      {"libreoffice.wmf",
       "%%BoundingBox: 0 0 259.440948 121.645668\n%% 1024 pixel x 768 pixel (276.286380 dpi)\n"},
  });

  // The metafile's own size field does not matter, nor do bytes past the two headers.
  const std::string file = placeable(0, 0, 36, 18, 72, windows_metafile(window_400_by_300));
  auto with_size = [&](uint32_t words) { return with_le32(file, 22 + 6, words); };
  const uint32_t words = static_cast<uint32_t>((file.size() - 22) / 2);
  ts::temp_dir dir;
  struct {
    const char *what;
    std::string file;
  } cases[] = {
      {"size field exact", with_size(words)},
      {"size field counts the placeable header", with_size(words + 11)},
      {"size field 0", with_size(0)},
      {"size field far past the file", with_size(0xFFFFFFFF)},
      {"cut right after the metafile header", file.substr(0, 40)},
  };
  for (const auto &c : cases) {
    std::string name = dir / "pic.wmf";
    ASSERT_TRUE(ts::write_file(name, c.file));
    EXPECT_EQ(bbox_of(name), half_inch_text) << c.what;
  }
  for (size_t cut : {22, 39}) {
    std::string name = dir / "cut.wmf";
    ASSERT_TRUE(ts::write_file(name, file.substr(0, cut)));
    EXPECT_EQ(bbox_of(name), std::nullopt) << "cut at " << cut;
  }
}

// The text of our rule for a window extent of 400 x 300 (at 1440 per inch).
const char window_400_by_300_text[] =
    "%%BoundingBox: 0 0 19.456694 14.578740\n%% 1024 pixel x 768 pixel (3684.079247 dpi)\n";

TEST(MetafileBbox, PlainWindowsMetafileFixtures) {
  // With SetMapMode, GDI converts it on Win32, with the display as reference device and a
  // frame of its own choice; natively our rule gives the window extent.
  std::optional<std::string> window = bbox_of(fixture("window.wmf"));
  if (ts::windows) {
    ASSERT_TRUE(window);
    EXPECT_EQ(window->rfind("%%BoundingBox: 0 0 ", 0), 0u) << *window;
    EXPECT_NE(window->find("\n%% 1024 pixel x 768 pixel ("), std::string::npos) << *window;
    EXPECT_NE(window, window_400_by_300_text);
  } else {
    EXPECT_EQ(window, window_400_by_300_text);
  }
  // Without SetMapMode our rule on both builds: the 90 x 40 pixels drawn.
  EXPECT_EQ(bbox_of(fixture("noext.wmf")),
            "%%BoundingBox: 0 0 65.618111 29.157480\n"
            "%% 1024 pixel x 768 pixel (1092.381344 dpi)\n");
}

TEST(MetafileBbox, WindowsMetafilesThatCarryAnEnhancedOneTakeItsHeaderOnBothBuilds) {
  // Written by GDI from the enhanced fixtures (GetWinMetaFileBits), and the same comment records
  // made here in chunks of every size down to one byte, so that the header is put together
  // from several of them: the enhanced metafile's text each time.
  ts::temp_dir dir;
  for (const char *stem : {"a4", "drawn", "inkscape", "libreoffice"}) {
    std::optional<std::string> emf_text = bbox_of(fixture((std::string(stem) + ".emf").c_str()));
    ASSERT_TRUE(emf_text) << stem;
    EXPECT_EQ(bbox_of(fixture((std::string(stem) + "_gdi.wmf").c_str())), emf_text) << stem;
    auto emf = ts::read_file(fixture((std::string(stem) + ".emf").c_str()));
    ASSERT_TRUE(emf);
    for (size_t chunk : {size_t{8192}, size_t{100}, size_t{30}, size_t{1}}) {
      std::string name = dir / "pic.wmf";
      ASSERT_TRUE(ts::write_file(name, windows_metafile(joined(embedding(*emf, chunk),
                                                               window_400_by_300))));
      EXPECT_EQ(bbox_of(name), emf_text) << stem << " in chunks of " << chunk;
    }
  }
  // LibreOffice writes the comment records too: its records without the placeable header take
  // the enhanced metafile's frame, close to the placeable box (259.4 x 121.6).
  auto libreoffice = ts::read_file(fixture("libreoffice.wmf"));
  ASSERT_TRUE(libreoffice);
  std::string name = dir / "plain.wmf";
  ASSERT_TRUE(ts::write_file(name, libreoffice->substr(22)));
  EXPECT_EQ(bbox_of(name), bbox_of(fixture("libreoffice.emf")));
}

TEST(MetafileBbox, WindowsMetafilesThatCarryADamagedEnhancedOneAreRefusedOnBothBuilds) {
  const std::string emf = enhanced_metafile(0, 0, 21000, 29700, 1024, 768);
  auto chunks = embedding(emf, 64);
  ts::temp_dir dir;
  struct {
    const char *what;
    std::vector<std::vector<uint16_t>> records;
  } cases[] = {
      {"size past the end of the file", {with_dword(chunks[0], 18, 100000), chunks[1]}},
      {"bytes still to come wrong", {with_dword(chunks[0], 16, 0), chunks[1]}},
      {"the header's total of bytes past the enhanced metafile",
       embedding(with_le32(emf, 48, 132), 64)},
      {"the header cut off by another record", {chunks[0], {0x0103, 8}, chunks[1]}},
  };
  for (const auto &c : cases) {
    std::string name = dir / "pic.wmf";
    ASSERT_TRUE(ts::write_file(name, windows_metafile(joined(c.records, window_400_by_300))));
    EXPECT_EQ(bbox_of(name), std::nullopt) << c.what;
  }
}

TEST(MetafileBbox, PlainMetafilesWithoutSetMapModeTakeOurRuleOnBothBuilds) {
  // GDI's frame for these has nothing to do with the picture (doc/qzt.md has the figures): our
  // rule answers on Win32 too. LibreOffice's records without the placeable header and the
  // comment records: the window extent of 9414 x 4414 at 1440 per inch.
  auto libreoffice = ts::read_file(fixture("libreoffice.wmf"));
  ASSERT_TRUE(libreoffice);
  ts::temp_dir dir;
  struct {
    const char *what;
    std::string file;
    std::optional<std::string> text;
  } cases[] = {
      {"LibreOffice's records", without_embedding(libreoffice->substr(22)),
       "%%BoundingBox: 0 0 457.618103 214.574799\n%% 1024 pixel x 768 pixel (156.637163 dpi)\n"},
      {"a window extent", windows_metafile({{0x020C, 300, 400}, {0x041B, 290, 390, 10, 10}}),
       window_400_by_300_text},
      {"nothing drawn, no extent", windows_metafile({{0x012D, 0}}), std::nullopt},
  };
  for (const auto &c : cases) {
    std::string name = dir / "pic.wmf";
    ASSERT_TRUE(ts::write_file(name, c.file));
    EXPECT_EQ(bbox_of(name), c.text) << c.what;
  }
}

TEST(MetafileBbox, FramesThatNoPictureHasGiveWayToOurRule) {
  // MM_ANISOTROPIC and a window extent with nothing drawn: Wine's GDI gives the frame
  // 0 0 -26 -26 (a box of -0.716535); our rule gives the window extent. With no extent
  // either, nothing on both builds.
  ts::temp_dir dir;
  std::string name = dir / "pic.wmf";
  ASSERT_TRUE(ts::write_file(name, windows_metafile({{0x0103, 8}, {0x020C, 300, 400}})));
  EXPECT_EQ(bbox_of(name), window_400_by_300_text);
  ASSERT_TRUE(ts::write_file(name, windows_metafile({{0x0103, 8}})));
  EXPECT_EQ(bbox_of(name), std::nullopt);
}

TEST(MetafileBbox, LargePlainMetafilesTakeOurRuleOnBothBuilds) {
  // A sparse file just past the size that Win32 hands to GDI: the records of window.wmf (which
  // GDI gives a frame of its own), then zeros that the metafile's size field counts in.
  ts::temp_dir dir;
  std::string name = dir / "big.wmf";
  const uint64_t size = gdi_plain_metafile_limit + 2;
  ASSERT_TRUE(ts::write_file(
      name, with_le32(windows_metafile(window_400_by_300), 6, static_cast<uint32_t>(size / 2))));
  std::error_code ec;
  std::filesystem::resize_file(name, size, ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(bbox_of(name), window_400_by_300_text);
  std::filesystem::remove(name);
}

TEST(MetafileBbox, PlainMetafilesThatGdiRefusesGetOurFrame) {
  // Inkscape's records without their placeable header: the metafile's size field runs 22 bytes
  // past the end of the file, which GDI refuses; both builds answer with our rule.
  auto inkscape = ts::read_file(fixture("inkscape.wmf"));
  ASSERT_TRUE(inkscape);
  ts::temp_dir dir;
  std::string name = dir / "plain.wmf";
  ASSERT_TRUE(ts::write_file(name, inkscape->substr(22)));
  EXPECT_EQ(bbox_of(name),
            "%%BoundingBox: 0 0 229.594482 114.783463\n%% 1024 pixel x 768 pixel (312.202640 dpi)\n");
}

TEST(MetafileBbox, DamagedEnhancedMetafilesAreRefusedOnBothBuilds) {
  // A header followed by zeros up to 1444 bytes, its total saying so.
  std::string intact = enhanced_metafile(0, 0, 21000, 29700, 1024, 768);
  intact.resize(1444, '\0');
  intact = with_le32(intact, 48, 1444);
  ts::temp_dir dir;
  std::string name = dir / "pic.emf";
  ASSERT_TRUE(ts::write_file(name, intact));
  EXPECT_EQ(bbox_of(name), a4_text);
  struct {
    const char *what;
    std::string file;
  } cases[] = {
      {"header record larger than the file", with_le32(intact, 4, 59296)},
      {"header record shorter than its fields", with_le32(intact, 4, 84)},
      {"total of bytes larger than the file", with_le32(intact, 48, 1448)},
      {"total of bytes smaller than the header", with_le32(intact, 48, 100)},
      {"no records", with_le32(intact, 52, 0)},
      {"more records than the total can hold", with_le32(intact, 52, 1444 / 8 + 1)},
      {"file cut inside its records", intact.substr(0, 1000)},
  };
  for (const auto &c : cases) {
    ASSERT_TRUE(ts::write_file(name, c.file));
    EXPECT_EQ(bbox_of(name), std::nullopt) << c.what;
  }
}

TEST(MetafileBbox, FilesLargerThanTheAddressSpaceAreRead) {
  // Sparse files: a real header, its total the file's size, zeros after the records. Only the
  // header is read, so the 32-bit build answers as the native one.
  ts::temp_dir dir;
  for (uint64_t size : {uint64_t{3} << 29, uint64_t{5} << 30}) {
    std::string m = with_le32(enhanced_metafile(0, 0, 21000, 29700, 1024, 768), 48,
                              static_cast<uint32_t>(std::min<uint64_t>(size, 0xFFFFFFFF)));
    std::string name = dir / "big.emf";
    ASSERT_TRUE(ts::write_file(name, m));
    std::error_code ec;
    std::filesystem::resize_file(name, size, ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(bbox_of(name), a4_text) << size << " bytes";
    std::filesystem::remove(name);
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

}  // namespace
