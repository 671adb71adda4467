// The metafile header reader: the frames our own reader gives enhanced, placeable and plain
// Windows metafiles, the enhanced metafiles in comment records, sound frames and cut files
// (the fixtures' makers are listed in fixtures/PROVENANCE).
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "metafile_builders.h"
#include "metafile_header.h"
#include "test_support.h"

namespace {

using namespace mf;

// The span borrows the string's bytes, so the string must outlive each use. A temporary passed
// straight into a call lasts until that full expression ends; a span kept in a variable needs a
// named string behind it.
std::span<const uint8_t> bytes_of(const std::string &s) {
  return {reinterpret_cast<const uint8_t *>(s.data()), s.size()};
}

struct frame_case {
  const char *what;
  std::string file;
  bool ok;
  int32_t right, bottom;  // the frame's width and height (it starts at 0, 0)
};

// Runs the reader over each case and keeps going after a mismatch, so one run reports every wrong
// case by its `what` text.
void check_frames(std::span<const frame_case> cases) {
  for (const frame_case &c : cases) {
    metafile_frame f;
    bool ok = own_metafile_frame(bytes_of(c.file), f);
    EXPECT_EQ(ok, c.ok) << c.what;
    // A refused file has no frame to compare, and where the two verdicts differ the line above has
    // already reported it.
    if (!ok || !c.ok) continue;
    // Differences are compared, not edges, because a drawn extent can start off the origin: the
    // text and line case spans x from 50 to 250 and counts as 200 pixels wide.
    EXPECT_EQ(f.right - f.left, c.right) << c.what;
    EXPECT_EQ(f.bottom - f.top, c.bottom) << c.what;
    // An enhanced header has its signature at byte 40. Such files carry their own device size, 800
    // x 600 in these tables; Windows metafiles have none, so the reader must fill in the reference
    // device.
    bool is_enhanced = c.file.size() > 44 && c.file.compare(40, 4, " EMF") == 0;
    EXPECT_EQ(f.device_cx, is_enhanced ? 800 : reference_device_cx) << c.what;
    EXPECT_EQ(f.device_cy, is_enhanced ? 600 : reference_device_cy) << c.what;
  }
}

TEST(MetafileHeader, OwnReaderFrames) {
  std::string plain = windows_metafile(window_400_by_300);
  std::string enhanced = enhanced_metafile(0, 0, 21000, 29700, 800, 600);
  // Frames are in hundredths of a millimetre, 2540 to the inch. A box of 36 x 18 at 72 units per
  // inch is 0.5 x 0.25 inch, so 1270 x 635. Corners given in reverse still yield a positive size:
  // 1440 x 2880 at 1440 per inch is 2540 x 5080.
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

// Without a placeable header the size has to come from the records. The cases fix the order of
// preference: mapping mode with fixed units, then viewport, then window extent, then the extent
// drawn.
TEST(MetafileHeader, PlainMetafileRule) {
  std::string plain = windows_metafile(window_400_by_300);
  std::string endless = windows_metafile({});
  // The first record follows the 18-byte header and starts with its 32-bit size. A walk that
  // advances by that size would stay on this record for ever, so the reader must refuse it.
  endless.replace(18, 4, std::string(4, '\0'));  // a record of size 0
  // Record parameters are stored last argument first: bottom 300, right 400, top 100, left 100.
  // Window and viewport extents likewise give the height before the width.
  const std::vector<uint16_t> rectangle = {0x041B, 300, 400, 100, 100};
  // Window extents count as twips, 1440 to the inch: 400 x 300 gives 400 * 2540 / 1440 = 705.6, so
  // 706, and 529. Pixels count as 96 to the inch: a viewport 480 wide gives 480 * 2540 / 96 =
  // 12700. Results are rounded to nearest, so 300 pixels, 7937.5, come out as 7938.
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
  // Dropping the 22-byte placeable header also drops the units per inch, so these extents are read
  // as twips and come out larger than the drawing: 4723 * 2540 / 1440 = 8331, where the true width
  // is 10000 at 1200 per inch.
  const frame_case producers[] = {
      {"Inkscape's records", inkscape->substr(22), true, 8331, 4165},
      {"LibreOffice's records", without_embedding(libreoffice->substr(22)), true, 16605, 7786},
  };
  check_frames(producers);
}

// The three results differ in where the search stops. Until a record claims to carry an enhanced
// metafile the answer is `none`, and a drawing record ends the search; once one has claimed it, a
// contradiction or a gap before the header is whole is `damaged`.
TEST(MetafileHeader, EnhancedMetafilesInCommentRecords) {
  // The frame starts at 100, 200 so that a reader that drops or swaps the origin is caught.
  const std::string emf = enhanced_metafile(100, 200, 21100, 29900, 800, 600);
  // The metafile is 128 bytes, a 108-byte header record and a 20-byte end record, so the chunks
  // hold 40, 40, 40 and 8 bytes. Three cover the header (120 bytes); two (80 bytes) do not.
  const auto chunks = embedding(emf, 40);
  const auto one = embedding(emf, 8192)[0];
  // The same escape function, but its four bytes spell "abcd" instead of the identifier, so the
  // reader must step over it.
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
         // The byte count covers the 34 bytes of fields from the identifier on plus the chunk.
         // This leaves room for 100 chunk bytes while words 14 and 15 still say 128.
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
    // The frame is checked only when one was found; the other results promise nothing about `f`.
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
  // The cut keeps the 18-byte file header, 44 bytes of record (its 4-byte size and 20 words of
  // fields) and 50 of the chunk's 128 bytes.
  std::span<const uint8_t> bytes = bytes_of(file);
  metafile_frame f;
  EXPECT_EQ(embedded_enhanced_frame(memory_source(bytes), f), e::damaged);
}

// A sound frame has right beyond left, bottom beyond top and a positive device size. The widest
// case needs the edges compared directly: `hi` - `lo` is 4294967295, which does not fit in 32
// signed bits.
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
    // The shortest prefix the reader accepts. For preview.wmf that is 22 bytes of placeable header
    // and 18 of metafile header, 40 in all.
    size_t needed;
  } cases[] = {{"a4.emf", 176}, {"window.wmf", 46}, {"preview.wmf", 40}, {"inkscape.wmf", 40}};
  for (const auto &c : cases) {
    auto bytes = ts::read_file(fixture(c.name));
    ASSERT_TRUE(bytes) << c.name;
    // Starts with the empty file and includes the uncut one.
    for (size_t n = 0; n <= bytes->size(); n++) {
      metafile_frame f;
      // Comparing with `n >= c.needed` checks both sides: a shorter prefix must be refused, and a
      // longer one must be accepted even when it ends in the middle of a later record.
      EXPECT_EQ(own_metafile_frame(bytes_of(bytes->substr(0, n)), f), n >= c.needed)
          << c.name << " cut to " << n << " bytes";
    }
  }
}

}  // namespace
