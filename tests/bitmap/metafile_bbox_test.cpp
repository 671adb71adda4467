// metafile_bbox and the metafile header reader: texts for enhanced and placeable metafiles and
// for Windows metafiles that carry an enhanced one (the same on both builds: our checks and GDI
// under Wine, our own reader natively), the frames our own reader gives plain Windows
// metafiles, the plain files that take our rule on Win32 too, damaged and very large files.
// Fixtures (see fixtures/PROVENANCE): a4.emf, drawn.emf, the plain window.wmf and noext.wmf
// and the *_gdi.wmf files written by Wine's GDI (make_metafiles.cpp), preview.wmf (placeable)
// written by epstool, and the inkscape.* and libreoffice.* files that Inkscape and LibreOffice
// Draw wrote from drawing.svg.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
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

// `m` with the little-endian 32-bit value `v` at offset `at`.
std::string with_le32(std::string m, size_t at, uint32_t v) {
  std::string b;
  ts::put_le32(b, v);
  return m.replace(at, 4, b);
}

// Each fixture's metafile_bbox text.
void expect_fixture_texts(std::initializer_list<std::pair<const char *, const char *>> cases) {
  for (const auto &[name, text] : cases) EXPECT_EQ(bbox_of(fixture(name)), text) << name;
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

// The comment records in which GDI carries the enhanced metafile `emf`, in chunks of at most
// `chunk` bytes (META_ESCAPE, MFCOMMENT, "WMFC"), as 16-bit words from the function on: escape
// function, byte count, identifier, comment type 1, version, checksum, flags, count of records,
// this chunk's size (words 14, 15), the bytes still to come (16, 17), the whole size (18, 19),
// then the chunk.
std::vector<std::vector<uint16_t>> embedding(const std::string &emf, size_t chunk) {
  std::vector<std::vector<uint16_t>> records;
  size_t count = (emf.size() + chunk - 1) / chunk;
  for (size_t at = 0; at < emf.size(); at += chunk) {
    std::string piece = emf.substr(at, chunk);
    auto dword = [](std::vector<uint16_t> &r, size_t v) {
      r.push_back(static_cast<uint16_t>(v));
      r.push_back(static_cast<uint16_t>(v >> 16));
    };
    std::vector<uint16_t> r = {0x0626, 0x000F, static_cast<uint16_t>(34 + piece.size())};
    dword(r, 0x43464D57);
    dword(r, 1);
    dword(r, 0x10000);
    r.push_back(0);
    dword(r, 0);
    dword(r, count);
    dword(r, piece.size());
    dword(r, emf.size() - at - piece.size());
    dword(r, emf.size());
    if (piece.size() % 2) piece += '\0';
    for (size_t i = 0; i < piece.size(); i += 2)
      r.push_back(static_cast<uint16_t>(static_cast<uint8_t>(piece[i]) |
                                        static_cast<uint8_t>(piece[i + 1]) << 8));
    records.push_back(r);
  }
  return records;
}

// The 32-bit value of words i and i + 1 of a record set to v.
std::vector<uint16_t> with_dword(std::vector<uint16_t> r, size_t i, uint32_t v) {
  r[i] = static_cast<uint16_t>(v);
  r[i + 1] = static_cast<uint16_t>(v >> 16);
  return r;
}

// `first` followed by `then`.
std::vector<std::vector<uint16_t>> joined(std::vector<std::vector<uint16_t>> first,
                                          const std::vector<std::vector<uint16_t>> &then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

// A plain Windows metafile (its header at offset 0) without the comment records that carry an
// enhanced metafile: what a reader that knows nothing of them sees.
std::string without_embedding(const std::string &m) {
  std::string out = m.substr(0, 18);
  for (size_t at = 18; at + 6 <= m.size();) {
    size_t words = static_cast<uint8_t>(m[at]) | static_cast<uint8_t>(m[at + 1]) << 8 |
                   static_cast<uint8_t>(m[at + 2]) << 16;
    std::string rec = m.substr(at, 2 * words);
    if (!(rec.compare(4, 2, "\x26\x06", 2) == 0 && rec.compare(10, 4, "WMFC") == 0)) out += rec;
    if (rec.compare(4, 2, "\0\0", 2) == 0 || words == 0) break;
    at += 2 * words;
  }
  return with_le32(out, 6, static_cast<uint32_t>(out.size() / 2));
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

struct frame_case {
  const char *what;
  std::string file;
  bool ok;
  int32_t right, bottom;  // the frame's width and height (it starts at 0, 0)
};

void check_frames(std::span<const frame_case> cases) {
  for (const frame_case &c : cases) {
    metafile_frame f;
    bool ok = own_metafile_frame(bytes_of(c.file), f);
    EXPECT_EQ(ok, c.ok) << c.what;
    if (!ok || !c.ok) continue;
    EXPECT_EQ(f.right - f.left, c.right) << c.what;
    EXPECT_EQ(f.bottom - f.top, c.bottom) << c.what;
    bool is_enhanced = c.file.size() > 44 && c.file.compare(40, 4, " EMF") == 0;
    EXPECT_EQ(f.device_cx, is_enhanced ? 800 : reference_device_cx) << c.what;
    EXPECT_EQ(f.device_cy, is_enhanced ? 600 : reference_device_cy) << c.what;
  }
}

TEST(MetafileHeader, OwnReaderFrames) {
  std::string plain = windows_metafile(window_400_by_300);
  std::string enhanced = enhanced_metafile(0, 0, 21000, 29700, 800, 600);
  const frame_case cases[] = {
      {"enhanced: the header's frame", enhanced, true, 21000, 29700},
      {"enhanced header longer than the file", enhanced.substr(0, 100), false, 0, 0},
      {"placeable: box at its units per inch", placeable(0, 0, 36, 18, 72, plain), true, 1270, 635},
      {"placeable box given right to left", placeable(1440, 2880, 0, 0, 1440, plain), true, 2540,
       5080},
      {"placeable with 0 units per inch", placeable(0, 0, 36, 18, 0, plain), false, 0, 0},
      {"placeable with another header behind it",
       placeable(0, 0, 36, 18, 72, std::string("\x05\x00\x09\x00", 4) + plain.substr(4)), false,
       0, 0},
      {"placeable key alone", "\xD7\xCD\xC6\x9A", false, 0, 0},
  };
  check_frames(cases);
}

TEST(MetafileHeader, PlainMetafileRule) {
  std::string plain = windows_metafile(window_400_by_300);
  std::string endless = windows_metafile({});
  endless.replace(18, 4, std::string(4, '\0'));  // a record of size 0
  const std::vector<uint16_t> rectangle = {0x041B, 300, 400, 100, 100};
  const frame_case cases[] = {
      // Fixed units: the extent drawn; a window extent does not count.
      {"twips: a rectangle", windows_metafile({{0x0103, 6}, {0x041B, 0xFD30, 1440, 0, 0}}), true,
       2540, 1270},
      {"himetric: a polyline",
       windows_metafile({{0x0103, 3},
                         {0x020C, 9999, 9999},
                         {0x0325, 3, 0, 0, 5000, 0xFF9C, 2000, 0xF614}}),
       true, 5000, 2540},
      {"loenglish with nothing drawn", windows_metafile({{0x0103, 4}, {0x020C, 100, 100}}), false,
       0, 0},
      // Anisotropic with a viewport: the viewport in device pixels.
      {"anisotropic viewport extent",
       windows_metafile({{0x0103, 8}, {0x020C, 1792, 4800}, {0x020E, 179, 480}, rectangle}), true,
       12700, 4736},
      // A window extent alone: twips (MathType's 4800 x 1792 comes out 3.3 x 1.2 inches).
      {"anisotropic window extent",
       windows_metafile({{0x0103, 8}, {0x020B, 0, 0}, {0x020C, 1792, 4800}, rectangle}), true,
       8467, 3161},
      {"window extent without SetMapMode", windows_metafile({{0x020C, 300, 400}, rectangle}),
       true, 706, 529},
      {"the first window extent counts",
       windows_metafile({{0x020C, 1440, 2880}, {0x020C, 100, 100}}), true, 5080, 2540},
      {"viewport extent in MM_TEXT does not count",
       windows_metafile({{0x020E, 179, 480}, {0x020C, 1440, 2880}}), true, 5080, 2540},
      // Nothing but drawing: the extent drawn in pixels.
      {"text and a line",
       windows_metafile({{0x0521, 2, 0x6948, 20, 50}, {0x0213, 120, 250}}), true, 5292, 2646},
      {"a polypolygon",
       windows_metafile({{0x0538, 2, 3, 3, 0, 0, 10, 0, 10, 10, 50, 50, 96, 50, 96, 192}}), true,
       2540, 5080},
      {"a bitmap stretched",
       windows_metafile({{0x0F43, 0x0020, 0x00CC, 0, 100, 100, 0, 0, 200, 300, 20, 10}}), true,
       7938, 5292},
      {"a bitmap copied without a bitmap",
       windows_metafile({{0x0940, 0x0020, 0x00CC, 0, 0, 0, 96, 192, 5, 5}}), true, 5080, 2540},
      {"nothing drawn, no extent", windows_metafile({{0x0103, 8}, {0x012D, 0}}), false, 0, 0},
      {"a record of size 0", endless, false, 0, 0},
      {"cut inside the record after the extent", plain.substr(0, 44), true, 706, 529},
      {"cut inside the extent's record", plain.substr(0, 34), false, 0, 0},
      {"not a metafile header", std::string("\x05\x00\x09\x00", 4) + plain.substr(4), false, 0, 0},
  };
  check_frames(cases);

  // The records that Inkscape and LibreOffice write, without their placeable header (and
  // LibreOffice's without the comment records that carry its enhanced metafile): window
  // extents of 4723 x 2361 (Inkscape, 1200 per inch) and 9414 x 4414 (LibreOffice, 2540 per
  // inch) for a drawing of 100 x 50 and 94 x 44 mm.
  auto inkscape = ts::read_file(fixture("inkscape.wmf"));
  auto libreoffice = ts::read_file(fixture("libreoffice.wmf"));
  ASSERT_TRUE(inkscape && libreoffice);
  const frame_case producers[] = {
      {"Inkscape's records", inkscape->substr(22), true, 8331, 4165},
      {"LibreOffice's records", without_embedding(libreoffice->substr(22)), true, 16605, 7786},
  };
  check_frames(producers);
}

TEST(MetafileHeader, EnhancedMetafilesInCommentRecords) {
  const std::string emf = enhanced_metafile(100, 200, 21100, 29900, 800, 600);
  const auto chunks = embedding(emf, 40);
  const auto one = embedding(emf, 8192)[0];
  const std::vector<uint16_t> other_comment = {0x0626, 0x000F, 4, 0x6261, 0x6463};
  const std::vector<uint16_t> rectangle = {0x041B, 290, 390, 10, 10};
  using e = embedded_enhanced;
  struct {
    const char *what;
    std::vector<std::vector<uint16_t>> records;
    embedded_enhanced result;
  } cases[] = {
      {"one chunk", {one, rectangle}, e::found},
      {"chunks of 40 bytes", joined(chunks, {rectangle}), e::found},
      {"only the chunks that hold the header", {chunks[0], chunks[1], chunks[2]}, e::found},
      {"after another comment", {other_comment, one}, e::found},
      {"no comment records", {rectangle}, e::none},
      {"another comment only", {other_comment, rectangle}, e::none},
      {"after a drawing record", {rectangle, one}, e::none},
      {"another comment type", {with_dword(one, 5, 2)}, e::none},
      {"size below a header's", {with_dword(one, 18, 80)}, e::damaged},
      {"a later chunk of another size", {chunks[0], with_dword(chunks[1], 18, 200)}, e::damaged},
      {"a chunk larger than its record", {with_dword(one, 14, 200)}, e::damaged},
      {"a chunk larger than its byte count", {[&] {
         auto r = one;
         r[2] = 34 + 100;
         return r;
       }()},
       e::damaged},
      {"the header's chunks cut short", {chunks[0], chunks[1]}, e::damaged},
      {"another comment amid the chunks", {chunks[0], other_comment, chunks[1], chunks[2]},
       e::damaged},
      {"a header record of another type", embedding(with_le32(emf, 0, 2), 8192), e::damaged},
      {"a header record larger than the metafile", embedding(with_le32(emf, 4, 132), 8192),
       e::damaged},
      {"no records in the header", embedding(with_le32(emf, 52, 0), 8192), e::damaged},
  };
  for (const auto &c : cases) {
    std::string file = windows_metafile(c.records);
    std::span<const uint8_t> bytes = bytes_of(file);
    metafile_frame f;
    EXPECT_EQ(embedded_enhanced_frame(memory_source(bytes), f), c.result) << c.what;
    if (c.result != e::found) continue;
    EXPECT_EQ(f.left, 100) << c.what;
    EXPECT_EQ(f.top, 200) << c.what;
    EXPECT_EQ(f.right, 21100) << c.what;
    EXPECT_EQ(f.bottom, 29900) << c.what;
    EXPECT_EQ(f.device_cx, 800) << c.what;
    EXPECT_EQ(f.device_cy, 600) << c.what;
  }
  // The file cut inside the first chunk: the chunk's bytes are not all there.
  std::string file = windows_metafile({one}).substr(0, 18 + 44 + 50);
  std::span<const uint8_t> bytes = bytes_of(file);
  metafile_frame f;
  EXPECT_EQ(embedded_enhanced_frame(memory_source(bytes), f), e::damaged);
}

TEST(MetafileHeader, SoundFrames) {
  const int32_t lo = INT32_MIN, hi = INT32_MAX;
  struct {
    metafile_frame f;
    bool sound;
  } cases[] = {
      {{0, 0, 1, 1, 1024, 768}, true},
      {{lo, lo, hi, hi, 1, 1}, true},
      {{0, 0, -26, -26, 1024, 768}, false},
      {{10, 0, 10, 5, 1024, 768}, false},
      {{0, 10, 5, 9, 1024, 768}, false},
      {{0, 0, 5, 5, 0, 768}, false},
      {{0, 0, 5, 5, 1024, -1}, false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(sound_frame(c.f), c.sound) << c.f.left << " " << c.f.top << " " << c.f.right
                                         << " " << c.f.bottom << " " << c.f.device_cx << " "
                                         << c.f.device_cy;
}

TEST(MetafileHeader, OwnReaderAgreesWithTheProducersHeaders) {
  // The fixtures' headers as GDI wrote them: frame and device read by our own reader.
  struct {
    const char *name;
    int32_t left, top, right, bottom, cx, cy;
  } cases[] = {
      {"a4.emf", 0, 0, 21000, 29700, 1024, 768},
      {"drawn.emf", 529, 792, 3149, 2088, 1024, 768},
      {"window.wmf", 0, 0, 706, 529, 1024, 768},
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
  // whole enhanced metafile its header counts, the placeable header and the metafile header
  // behind it, the SetWindowExt record).
  struct {
    const char *name;
    size_t needed;
  } cases[] = {{"a4.emf", 176}, {"window.wmf", 46}, {"preview.wmf", 40}, {"inkscape.wmf", 40}};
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
