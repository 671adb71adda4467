// End-to-end tests of the plug-in hosts with the small test plug-ins: where qzt looks for import
// and export plug-ins and in which order, what it passes over, the BMP file it writes from the
// blocks a plug-in hands over, the colour-depth ladder and the failures of the export step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform.h"
#include "plugin_test_support.h"
#include "test_support.h"

namespace {

using pt::copy;

// Length of a file's first 2048 bytes up to the last nonzero one, as the test plug-ins log it.
std::string ask_line(const char *tag, const std::string &content) {
  // The cap matches the block the plug-in sees, and trailing zeros are dropped because zero fill
  // cannot be told from zero bytes of the file. small_8bit() is 12 + 48 + 8 = 68 bytes whose last
  // three are zero, so its line ends in 65.
  size_t used = std::min<size_t>(content.size(), 2048);
  while (used > 0 && content[used - 1] == 0) --used;
  return std::string(tag) + " ask " + std::to_string(used);
}

// What -v prints below the plug-in's name line for pt::small_8bit(); tests that compare -v output
// on that picture share it.
const std::string info_8bit = "Image size   :   2 x   2 (8 bit for color)\n";

// Both plug-ins would accept the picture, so the name line tells which folder was searched first.
// The runs start in tmp, while the copy of qzt lies in tmp/prog.
TEST(ImportSearch, CurrentDirectoryComesBeforeTheProgramsDirectory) {
  ts::temp_dir tmp;
  pt::susie_setting susie(tmp);
  const std::string qzt = pt::private_qzt(tmp);
  copy(pt::test_plugin("tpa.spi"), tmp / "a.spi");
  // The / binds tighter than +, so this is the path tmp/prog with a separator and the file name
  // appended.
  copy(pt::test_plugin("tpb.spi"), tmp / "prog" + ts::sep + "b.spi");
  ASSERT_TRUE(ts::write_file(tmp / "x.tpic", pt::small_8bit()));

  auto r = ts::run({qzt, "-v", "x.tpic"}, pt::in_dir(tmp, susie));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ts::text("test import plug-in a:\n" + info_8bit));
  // Two lines and no "b load": once a.spi accepts the file, the program's folder is not tried.
  EXPECT_EQ(pt::log_lines(tmp), (std::vector<std::string>{"a load", ask_line("a", pt::small_8bit())}));

  // With a.spi gone the same command has to fall through to prog/b.spi, which shows that b was
  // usable all along and had merely lost on order.
  std::filesystem::remove(tmp / "a.spi");
  std::filesystem::remove(tmp / "log");
  r = ts::run({qzt, "-v", "x.tpic"}, pt::in_dir(tmp, susie));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ts::text("test import plug-in b:\n" + info_8bit));
}

// The order in which a folder is listed depends on the system, so the test cannot fix the winner
// in advance. It lists the folder itself, derives the log the host should leave, and compares that
// with the real one.
TEST(ImportSearch, FirstAcceptingLibraryInListingOrderWinsAndLaterOnesAreNotLoaded) {
  ts::temp_dir tmp;
  pt::susie_setting susie(tmp);
  const std::string qzt = pt::private_qzt(tmp);
  // file name -> test plug-in; "x.spi" is a directory.
  const std::vector<std::pair<std::string, std::string>> libs = {
      {"one.spi", "tpa"}, {"two.spi", "tpb"}, {"no.spi", "tprefuse"}, {"nopic.spi", "tpnopic"}};
  for (const auto &[file, lib] : libs) copy(pt::test_plugin(lib + ".spi"), tmp / file);
  // A directory whose name matches the search pattern; the host has to skip it without a load
  // attempt or an error.
  pt::make_dir(tmp / "x.spi");
  const std::string pic = pt::small_8bit();
  ASSERT_TRUE(ts::write_file(tmp / "x.tpic", pic));

  // What the host must do, in the order the system lists the folder.
  std::vector<platform_dir_entry> entries;
  // The same pattern over the same folder, after the last .spi entry is in place. Adding or
  // removing one between this call and the run could change the order and invalidate the
  // expectation.
  platform_list_dir((tmp.path + ts::sep).c_str(), "*.spi", entries);
  // Four libraries plus the directory x.spi. The folder prog and the picture do not match the
  // pattern.
  ASSERT_EQ(entries.size(), 5u);
  std::vector<std::string> expected;
  std::string taken;
  // Replays the search one entry at a time. If the listing were no.spi, one.spi, two.spi, the
  // expected log would be "r load", "r ask 65", "a load", "a ask 65", with two.spi absent.
  for (const auto &e : entries) {
    if (e.name == "x.spi") {
      EXPECT_TRUE(e.directory);
      continue;
    }
    EXPECT_FALSE(e.directory) << e.name;
    // The letter each test plug-in puts in front of its log lines; the last branch, "n", stands
    // for nopic.spi.
    const char *tag = e.name == "one.spi" ? "a" : e.name == "two.spi" ? "b" : e.name == "no.spi" ? "r" : "n";
    expected.push_back(std::string(tag) + " load");
    if (e.name != "nopic.spi") expected.push_back(ask_line(tag, pic));  // no GetPicture: never asked
    // one.spi and two.spi accept the picture, so whichever is listed first ends the search, and
    // entries behind it must leave no trace in the log.
    if (e.name == "one.spi" || e.name == "two.spi") {
      taken = tag;
      break;
    }
  }

  auto r = ts::run({qzt, "-v", "x.tpic"}, pt::in_dir(tmp, susie));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ts::text("test import plug-in " + taken + ":\n" + info_8bit));
  EXPECT_EQ(pt::log_lines(tmp), expected);
}

TEST(ImportSearch, PassesOverFilesWithTheSystemAttribute) {
  if (!ts::windows) GTEST_SKIP() << "POSIX files have no system attribute";
  ts::temp_dir tmp;
  pt::susie_setting susie(tmp);
  const std::string qzt = pt::private_qzt(tmp);
  // Placed in the current directory, which is searched before the program's directory: without the
  // attribute, plug-in a would win and the test would fail.
  copy(pt::test_plugin("tpa.spi"), tmp / "sys.spi");
  copy(pt::test_plugin("tpb.spi"), tmp / "prog" + ts::sep + "b.spi");
  ASSERT_TRUE(ts::write_file(tmp / "x.tpic", pt::small_8bit()));
  const char *root = std::getenv("SystemRoot");
  auto a = ts::run({std::string(root ? root : "C:\\windows") + "\\system32\\attrib.exe", "+s", tmp / "sys.spi"});
  // Stops here if the attribute could not be set, since the run below would then pick plug-in a
  // and point to the wrong cause.
  ASSERT_EQ(a.status, 0) << a.out << a.err;

  auto r = ts::run({qzt, "-v", "x.tpic"}, pt::in_dir(tmp, susie));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ts::text("test import plug-in b:\n" + info_8bit));
  // There is no "a load" line, so the marked file is passed over before it is loaded, not merely
  // refused afterwards.
  EXPECT_EQ(pt::log_lines(tmp), (std::vector<std::string>{"b load", ask_line("b", pt::small_8bit())}));
}

TEST(ImportSearch, HandsOverExactly2048HeaderBytesZeroFilledPastTheEnd) {
  ts::temp_dir tmp;
  pt::susie_setting susie(tmp);
  const std::string qzt = pt::private_qzt(tmp);
  copy(pt::test_plugin("tpa.spi"), tmp / "a.spi");
  std::string small = pt::small_8bit();
  // Makes the logged length equal the file size. The plug-in then reports 68, which fails if the
  // last byte is lost or if anything nonzero follows the file's end in the block.
  small.back() = 0x7F;  // the last byte of the file is the last nonzero byte of the block
  // 12 + 48 + 3000 = 3060 bytes, well past the 2048 limit, with a nonzero byte at the cut so that
  // the logged length is exactly 2048.
  const std::string large = pt::tpic(pt::info_header(2, 2, 8, 0, 0, 2) + std::string(8, '\x11'),
                                     std::string(3000, '\xAA'));
  ASSERT_TRUE(ts::write_file(tmp / "small.tpic", small));
  ASSERT_TRUE(ts::write_file(tmp / "large.tpic", large));

  EXPECT_EQ(ts::run({qzt, "-v", "small.tpic"}, pt::in_dir(tmp, susie)).status, 0);
  EXPECT_EQ(ts::run({qzt, "-v", "large.tpic"}, pt::in_dir(tmp, susie)).status, 0);
  // The log is kept between runs, so one read covers both, in the order they ran.
  const auto lines = pt::log_lines(tmp);
  EXPECT_EQ(lines, (std::vector<std::string>{"a load", "a ask " + std::to_string(small.size()), "a load",
                                             "a ask 2048"}));
}

// The accepting plug-in lies in a folder that is neither the current nor the program's directory,
// so the per-user setting is the one way to reach it.
TEST(ImportSearch, ThirdPassOnlyWithThePerUserSetting) {
  ts::temp_dir tmp;
  pt::susie_setting susie(tmp);
  const std::string qzt = pt::private_qzt(tmp);
  // A plug-in that loads but refuses the picture shows that a refusal lets the search go on to the
  // later passes.
  copy(pt::test_plugin("tprefuse.spi"), tmp / "no.spi");
  const std::string dir = pt::make_dir(tmp / "susie");
  copy(pt::test_plugin("tpa.spi"), ts::join(dir, "a.spi"));
  ASSERT_TRUE(ts::write_file(tmp / "x.tpic", pt::small_8bit()));

  auto r = ts::run({qzt, "-v", "x.tpic"}, pt::in_dir(tmp, susie));
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.out, ts::text("\nCannot understand this file!\n"));
  // Checked before the second run, which would append its own lines to the same log.
  EXPECT_EQ(pt::log_lines(tmp), (std::vector<std::string>{"r load", ask_line("r", pt::small_8bit())}));

  // From here on qzt finds the folder through the environment that pt::in_dir passes; nothing else
  // differs between the two runs.
  susie.set(dir);
  r = ts::run({qzt, "-v", "x.tpic"}, pt::in_dir(tmp, susie));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ts::text("test import plug-in a:\n" + info_8bit));
}

TEST(ImportDecode, WritesTheBmpFromTheBlocksWithBitFieldMasks) {
  ts::temp_dir tmp;
  pt::susie_setting susie(tmp);
  const std::string qzt = pt::private_qzt(tmp);
  copy(pt::test_plugin("tpa.spi"), tmp / "a.spi");
  // Compression 3 at 16 bits means that three 32-bit colour masks follow the 40-byte header. The
  // masks added here give a 5-6-5 layout and bring the block to 52 bytes.
  std::string header = pt::info_header(2, 2, 16, 3);
  ts::put_le32(header, 0xF800);
  ts::put_le32(header, 0x07E0);
  ts::put_le32(header, 0x001F);
  // Two rows of two 16-bit pixels: 4 bytes a row, which needs no padding, so 8 bytes in all.
  const std::string pixels = "\x01\x02\x03\x04\x05\x06\x07\x08";
  // Bytes past what the header claims stay behind.
  ASSERT_TRUE(ts::write_file(tmp / "p16.tpic", pt::tpic(header, pixels + "tail")));

  auto r = ts::run({qzt, "-d", "p16.tpic"}, pt::in_dir(tmp, susie));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ts::text("test import plug-in a:\n") + "-> p16.bmp");
  // The 14-byte BMP file header is built by hand: signature, total size 74, reserved words and the
  // offset of the pixels.
  std::string expected = "BM";
  ts::put_le32(expected, 14 + 52 + 8);
  // The two 16-bit reserved words, written as one 32-bit zero.
  ts::put_le32(expected, 0);
  // The pixels start at 66, behind the file header and the 52-byte block. Leaving the masks out
  // would give 54 and make readers take them for pixels.
  ts::put_le32(expected, 40 + 26);  // biSize + 12 bytes of masks + 14
  expected += header + pixels;
  EXPECT_EQ(ts::read_file(tmp / "p16.bmp"), expected);
}

// Covers a dot in the folder name, a double extension and a leading dot. The output is looked for
// directly in tmp, so a BMP written beside the input in photos.old would fail the test.
TEST(ImportDecode, NamesTheBmpAfterTheBaseName) {
  ts::temp_dir tmp;
  pt::susie_setting susie(tmp);
  const std::string qzt = pt::private_qzt(tmp);
  copy(pt::test_plugin("tpa.spi"), tmp / "a.spi");
  pt::make_dir(tmp / "photos.old");
  const struct {
    std::string input, output;
  } rows[] = {{"photos.old" + std::string(1, ts::sep) + "pic", "pic.bmp"},
              {"pic.tar.gz", "pic.tar.bmp"},
              {".png", ".png.bmp"}};
  for (const auto &row : rows) {
    ASSERT_TRUE(ts::write_file(tmp / row.input, pt::small_8bit()));
    auto r = ts::run({qzt, "-d", row.input}, pt::in_dir(tmp, susie));
    EXPECT_EQ(r.status, 0) << row.input;
    EXPECT_EQ(r.out, ts::text("test import plug-in a:\n") + "-> " + row.output);
    const auto bmp = ts::read_file(tmp / row.output);
    // Has to be an assertion that stops the test, because the next lines dereference the optional.
    ASSERT_TRUE(bmp) << row.output;
    EXPECT_EQ(bmp->substr(0, 2), "BM");
    // File header 14, BITMAPINFOHEADER with two colour entries 40 + 2 * 4 = 48, and two rows of
    // two 8-bit pixels padded to 4 bytes each.
    EXPECT_EQ(bmp->size(), 14 + 48 + 8u);
  }
}

TEST(ImportDecode, NeverWritesThePictureOverItsOwnFile) {
  ts::temp_dir tmp;
  pt::susie_setting susie(tmp);
  const std::string qzt = pt::private_qzt(tmp);
  copy(pt::test_plugin("tpa.spi"), tmp / "a.spi");
  const std::string pic = pt::small_8bit();
  // The input already bears the name that -d would derive for its output, so decoding it in place
  // would destroy the source.
  ASSERT_TRUE(ts::write_file(tmp / "same.bmp", pic));
  auto r = ts::run({qzt, "-d", "same.bmp"}, pt::in_dir(tmp, susie));
  EXPECT_EQ(r.status, 5);
  // The refusal is the whole output: the plug-in's name line that a successful -d prints first
  // does not appear.
  EXPECT_EQ(r.out, "same.bmp already exists!");
  EXPECT_EQ(ts::read_file(tmp / "same.bmp"), pic);

  // From another folder the BMP of that name is written here.
  pt::make_dir(tmp / "in");
  ASSERT_TRUE(ts::write_file(tmp / "in" + ts::sep + "same.bmp", pic));
  // Clears the output name, so that the second run differs from the first in having its input
  // elsewhere and no file in the way.
  std::filesystem::remove(tmp / "same.bmp");
  r = ts::run({qzt, "-d", "in" + std::string(1, ts::sep) + "same.bmp"}, pt::in_dir(tmp, susie));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ts::read_file(tmp / "same.bmp").value_or("").substr(0, 2), "BM");
}

// The plug-in accepts the file by its first bytes but GetPictureInfo fails on it: -v and -b
// report the failure instead of a picture of 0 x 0 pixels.
TEST(ImportInformation, FailedGetPictureInfoIsReported) {
  ts::temp_dir tmp;
  pt::susie_setting susie(tmp);
  const std::string qzt = pt::private_qzt(tmp);
  copy(pt::test_plugin("tpa.spi"), tmp / "a.spi");
  // 20 bytes keep the 12-byte prefix and 8 of the 48 header bytes. The signature still matches,
  // but the length field promises more than the file holds.
  ASSERT_TRUE(ts::write_file(tmp / "cut.tpic", pt::small_8bit().substr(0, 20)));
  for (const char *option : {"-v", "-b", "-b:300"}) {
    auto r = ts::run({qzt, option, "cut.tpic"}, pt::in_dir(tmp, susie));
    EXPECT_EQ(r.status, 8) << option;
    EXPECT_EQ(r.out, ts::text("\nplug-in fails to tranform the graphic file!\n")) << option;
    // A failed run must not leave a box file behind, least of all one for an empty picture.
    EXPECT_FALSE(ts::file_exists(tmp / "cut.bb")) << option;
  }
}

// -b:auto measures a picture at the densities its plug-in reports (dots per inch, 0: none); a
// fixed resolution ignores them, and a top-down picture gets a positive box in every form.
TEST(ImportInformation, BoundingBoxAtTheReportedDensities) {
  struct density_case {
    int32_t height;
    uint32_t x, y;
    const char *option, *bb;
  };
  // Boxes are pixels divided by density: 640 / 300 = 2.133333in and 480 / 150 = 3.2in. If either
  // density is 0 the box falls back to plain pixels, as the row with 300 and 0 shows.
  const density_case cases[] = {
      {480, 300, 300, "-b:auto", "%%BoundingBox: 0 0 2.133333in 1.600000in\n%% pic.tpic(300 dpi)\n"},
      {480, 300, 150, "-b:auto", "%%BoundingBox: 0 0 2.133333in 3.200000in\n%% pic.tpic(300x150 dpi)\n"},
      {480, 0, 0, "-b:auto", "%%BoundingBox: 0 0 640 480\n%% pic.tpic\n"},
      {480, 300, 0, "-b:auto", "%%BoundingBox: 0 0 640 480\n%% pic.tpic\n"},
      {480, 300, 300, "-b:150", "%%BoundingBox: 0 0 4.266667in 3.200000in\n%% pic.tpic(150 dpi)\n"},
      {-480, 0, 0, "-b", "%%BoundingBox: 0 0 640 480\n%% pic.tpic\n"},
      {-480, 300, 300, "-b:auto", "%%BoundingBox: 0 0 2.133333in 1.600000in\n%% pic.tpic(300 dpi)\n"},
  };
  ts::temp_dir tmp;
  pt::susie_setting susie(tmp);
  const std::string qzt = pt::private_qzt(tmp);
  copy(pt::test_plugin("tpa.spi"), tmp / "a.spi");
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + std::to_string(c.x) + "x" + std::to_string(c.y) +
                 " height " + std::to_string(c.height));
    std::string header = pt::info_header(640, c.height, 24);
    std::string res;
    ts::put_le32(res, c.x);
    ts::put_le32(res, c.y);
    // Offset 24 is where the header keeps its horizontal and vertical resolution. The 8 bytes
    // replace the 2835 pair from pt::info_header, so the block stays 40 bytes long.
    header.replace(24, 8, res);
    // An empty pixel block is enough, as the box is worked out from the picture's information
    // without decoding it.
    ASSERT_TRUE(ts::write_file(tmp / "pic.tpic", pt::tpic(header, "")));
    auto r = ts::run({qzt, c.option, "pic.tpic"}, pt::in_dir(tmp, susie));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "-> pic.bb");
    // The rows share one file name, so each run also has to replace the box file left by the row
    // before.
    EXPECT_EQ(ts::read_file(tmp / "pic.bb"), ts::text(c.bb));
  }
}

// Sizes in a picture's header are claims that must be checked against the blocks really handed
// over; otherwise writing the BMP would read past their ends.
TEST(ImportDecode, RefusesBlocksThatHoldLessThanTheirHeaderClaims) {
  ts::temp_dir tmp;
  pt::susie_setting susie(tmp);
  const std::string qzt = pt::private_qzt(tmp);
  copy(pt::test_plugin("tpa.spi"), tmp / "a.spi");
  // Exactly one padded row for a picture 1 pixel wide at 4, 8 or 24 bits. The pixel block is thus
  // large enough in the rows about colour entries, palette and short header, and the header block
  // alone is at fault.
  const std::string four_pixels(4, '\x01');
  // The claims against what is there: 100 image bytes against 4; 64 rows of 192 bytes, 12288,
  // against 4; 40 + 1000 * 4 = 4040 header bytes against 40; and 40 + 16 * 4 = 104 against 40,
  // since a 4-bit picture with no stated count has 16 colours.
  const struct {
    const char *what;
    std::string file;
  } rows[] = {
      {"image size beyond the pixel block", pt::tpic(pt::info_header(1, 1, 24, 0, 100), four_pixels)},
      {"rows beyond the pixel block", pt::tpic(pt::info_header(64, 64, 24), four_pixels)},
      {"colour entries beyond the header block", pt::tpic(pt::info_header(1, 1, 8, 0, 0, 1000), four_pixels)},
      {"palette of a 4-bit picture missing", pt::tpic(pt::info_header(1, 1, 4), four_pixels)},
      {"header block shorter than a BITMAPINFOHEADER", pt::tpic(pt::info_header(1, 1, 24).substr(0, 20), four_pixels)},
      {"GetPicture fails", "TPIF" + pt::small_8bit().substr(4)},
  };
  for (const auto &row : rows) {
    ASSERT_TRUE(ts::write_file(tmp / "bad.tpic", row.file));
    auto r = ts::run({qzt, "-d", "bad.tpic"}, pt::in_dir(tmp, susie));
    EXPECT_EQ(r.status, 8) << row.what;
    EXPECT_EQ(r.out, ts::text("\nplug-in fails to tranform the graphic file!\n")) << row.what;
    // Refusal has to leave no partial BMP. The rows share the name, so a file left by one would
    // also show up in the next.
    EXPECT_FALSE(ts::file_exists(tmp / "bad.bmp")) << row.what;
  }
}

// -x: an import plug-in beside the input, export plug-ins where each case puts them.
struct export_case {
  // Members are initialised in this order, and susie, qzt and prog are built from tmp, so it must
  // stay first. It is also destroyed last, after susie has removed its setting.
  ts::temp_dir tmp;
  pt::susie_setting susie{tmp};
  std::string qzt = pt::private_qzt(tmp);
  std::string prog = tmp / "prog";
  // The import plug-in stands ready because -x first needs the picture decoded. Failures are
  // reported with EXPECT, as gtest's ASSERT macros return and cannot be used in a constructor.
  export_case(const std::string &picture = pt::small_8bit()) {
    copy(pt::test_plugin("tpa.spi"), tmp / "a.spi");
    EXPECT_TRUE(ts::write_file(tmp / "in.tpic", picture));
  }
  // Puts the program and -x in front of the case's own arguments, which may start with a format
  // word before the input and output names.
  ts::run_result run(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {qzt, "-x"};
    argv.insert(argv.end(), args.begin(), args.end());
    return ts::run(argv, pt::in_dir(tmp, susie));
  }
  // The tag of the export plug-in that wrote out.png, and its record line.
  std::string written(const std::string &name = "out.png") {
    // A missing file yields an empty string, so a failed export shows up as a mismatch and not as
    // a crash. Without a newline the whole content is returned.
    std::string s = ts::read_file(tmp / name).value_or("");
    return s.substr(0, s.find('\n'));
  }
};

// Three different plug-ins carry the same file name in three folders. Removing the winner after
// each run uncovers the next candidate, and the letter at the start of out.png tells which one
// wrote it.
TEST(ExportSearch, CurrentDirectoryThenProgramsDirectoryThenItsExpPlugFolder) {
  export_case c;
  const std::string sub = pt::make_dir(ts::join(c.prog, "exp_plug"));
  copy(pt::test_plugin("txa.xpi"), c.tmp / "expng.xpi");
  copy(pt::test_plugin("txb.xpi"), ts::join(c.prog, "expng.xpi"));
  copy(pt::test_plugin("txc.xpi"), ts::join(sub, "expng.xpi"));

  auto r = c.run({"in.tpic", "out.png"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "-> out.png");
  // The third and fourth numbers are the picture's width and height, here 2 and 2.
  EXPECT_EQ(c.written(), "a 0 0 2 2 1 1 8 null");

  std::filesystem::remove(c.tmp / "expng.xpi");
  EXPECT_EQ(c.run({"in.tpic", "out.png"}).status, 0);
  // out.png from the first run is still there, so this also shows that an existing output is
  // replaced.
  EXPECT_EQ(c.written(), "b 0 0 2 2 1 1 8 null");

  std::filesystem::remove(ts::join(c.prog, "expng.xpi"));
  EXPECT_EQ(c.run({"in.tpic", "out.png"}).status, 0);
  EXPECT_EQ(c.written(), "c 0 0 2 2 1 1 8 null");
}

// The file name matches png but the library describes itself as another format. The search has to
// go by that text and carry on to the program's directory.
TEST(ExportSearch, PassesOverAPluginWhoseInfoTextNamesAnotherExtension) {
  export_case c;
  copy(pt::test_plugin("txgif.xpi"), c.tmp / "expng.xpi");
  copy(pt::test_plugin("txb.xpi"), ts::join(c.prog, "expng.xpi"));
  EXPECT_EQ(c.run({"in.tpic", "out.png"}).status, 0);
  EXPECT_EQ(c.written(), "b 0 0 2 2 1 1 8 null");
  std::vector<std::string> lines = pt::log_lines(c.tmp);
  // Drops the lines of import plug-in a, which logs to the same file. This works as long as the
  // export plug-ins of the test use other letters.
  lines.erase(std::remove_if(lines.begin(), lines.end(), [](auto &l) { return l[0] == 'a'; }), lines.end());
  // The mismatched plug-in is loaded, since its text can be read in no other way, but it is not
  // asked about a colour depth.
  EXPECT_EQ(lines, (std::vector<std::string>{"g load", "b load", "b depth 8"}));
}

TEST(ExportSearch, FormatWordNamesTheLibraryAndTheExtensionIsComparedWithoutCase) {
  export_case c;
  copy(pt::test_plugin("txjpg.xpi"), c.tmp / "exjpeg.xpi");  // its info text 3 is ".JPG"
  // The word "jpeg" leads to exjpeg.xpi, while the extension compared with the plug-in's text
  // comes from out.jpg.
  auto r = c.run({"jpeg", "in.tpic", "out.jpg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(c.written("out.jpg"), "j 0 0 2 2 1 1 8 null");

  // Needed for the last check, which would otherwise find the file written by the first run.
  std::filesystem::remove(c.tmp / "out.jpg");
  r = c.run({"in.tpic", "out.jpg"});  // looks for exjpg.xpi
  EXPECT_EQ(r.status, 11);
  EXPECT_EQ(r.out, ts::text("Cannot fined ABC output plug_in for jpg.\n"));
  EXPECT_FALSE(ts::file_exists(c.tmp / "out.jpg"));
}

TEST(ExportSearch, ThirdAndFourthCandidatesOnlyWithThePerUserSetting) {
  export_case c;
  const std::string dir = pt::make_dir(c.tmp / "susie");
  // The plug-in lies in the exp_plug folder below the configured directory, not in the directory
  // itself, so the search has to reach the subfolder too.
  copy(pt::test_plugin("txc.xpi"), ts::join(pt::make_dir(ts::join(dir, "exp_plug")), "expng.xpi"));
  auto r = c.run({"in.tpic", "out.png"});
  EXPECT_EQ(r.status, 11);
  EXPECT_EQ(r.out, ts::text("Cannot fined ABC output plug_in for png.\n"));

  // Nothing is copied or moved between the runs; the setting alone turns status 11 into success.
  c.susie.set(dir);
  r = c.run({"in.tpic", "out.png"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(c.written(), "c 0 0 2 2 1 1 8 null");
}

// The ladder finds a depth the plug-in takes, but the picture is still 8-bit, so the export ends
// with the depth message and not with the one for a missing plug-in.
TEST(ExportDepth, EightBitPictureAndA24BitOnlyPluginEndsWithTheDepthMessage) {
  export_case c;
  copy(pt::test_plugin("tx24.xpi"), c.tmp / "expng.xpi");
  auto r = c.run({"in.tpic", "out.png"});
  EXPECT_EQ(r.status, 11);
  EXPECT_EQ(r.out, ts::text("Cannot support 8 bit color.\n"));
  EXPECT_FALSE(ts::file_exists(c.tmp / "out.png"));
  std::vector<std::string> lines = pt::log_lines(c.tmp);
  lines.erase(std::remove_if(lines.begin(), lines.end(), [](auto &l) { return l[0] == 'a'; }), lines.end());
  // The questions stop at 24, the first depth accepted; 32 is not asked.
  EXPECT_EQ(lines, (std::vector<std::string>{"t load", "t depth 8", "t depth 16", "t depth 24"}));
}

TEST(ExportDepth, OneBitPictureClimbsTheWholeLadder) {
  // The lengths are given explicitly because the colour table and the row contain zero bytes, at
  // which a plain literal would end. Eight 1-bit pixels fill one byte, padded to a 4-byte row.
  std::string header = pt::info_header(8, 1, 1, 0, 0, 2) + std::string("\0\0\0\0\xFF\xFF\xFF\0", 8);
  export_case c(pt::tpic(header, std::string("\x55\0\0\0", 4)));
  copy(pt::test_plugin("txnone.xpi"), c.tmp / "expng.xpi");
  auto r = c.run({"in.tpic", "out.png"});
  EXPECT_EQ(r.status, 11);
  // When each depth up to 32 is refused, the plug-in counts as not found, unlike the case above
  // where one was accepted.
  EXPECT_EQ(r.out, ts::text("Cannot fined ABC output plug_in for png.\n"));
  std::vector<std::string> lines = pt::log_lines(c.tmp);
  lines.erase(std::remove_if(lines.begin(), lines.end(), [](auto &l) { return l[0] == 'a'; }), lines.end());
  // The library is loaded once and then asked about each step: 1, 4, 8, 16, 24, 32.
  EXPECT_EQ(lines, (std::vector<std::string>{"z load", "z depth 1", "z depth 4", "z depth 8", "z depth 16",
                                             "z depth 24", "z depth 32"}));
}

// A negative height marks rows stored from the top down. Taking its magnitude on the way to the
// plug-in would turn the picture upside down.
TEST(ExportStep, TopDownPictureKeepsItsNegativeHeightAndBlocksPassUnchanged) {
  const std::string header = pt::info_header(2, -2, 8, 0, 0, 2) + std::string("\0\0\xFF\0\xFF\0\0\0", 8);
  const std::string pixels("\0\1\0\0\1\0\0\0", 8);
  export_case c(pt::tpic(header, pixels));
  copy(pt::test_plugin("txa.xpi"), c.tmp / "expng.xpi");
  EXPECT_EQ(c.run({"in.tpic", "out.png"}).status, 0);
  // Behind its record line the plug-in writes the two blocks it received, so this comparison
  // catches a change to any byte of the header, colour table or pixels.
  EXPECT_EQ(ts::read_file(c.tmp / "out.png"), "a 0 0 2 -2 1 1 8 null\n" + header + pixels);
}

TEST(ExportStep, FailingCreatePictureEndsWithStatus12) {
  export_case c;
  copy(pt::test_plugin("txfail.xpi"), c.tmp / "expng.xpi");
  auto r = c.run({"in.tpic", "out.png"});
  // Status 12 sets a plug-in that was found but failed to write apart from status 11, which the
  // other tests get when no usable plug-in or depth is found.
  EXPECT_EQ(r.status, 12);
  EXPECT_EQ(r.out, "Cannot transform into out.png");
}

}  // namespace
