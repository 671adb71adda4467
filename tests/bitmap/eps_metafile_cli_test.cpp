// End-to-end runs of qzt for -p (PostScript out of a DOS EPS file), -b on EPS names and -v / -b
// on .wmf / .emf names: standard output, exit status and the bytes of every file left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using names = std::vector<std::string>;

// Runs qzt with the temporary folder as its working directory, so that the bare names in args
// resolve there and the messages show them just as they were given.
ts::run_result qzt(const ts::temp_dir &dir, const std::vector<std::string> &args) {
  std::vector<std::string> argv = {ts::program("qzt")};
  argv.insert(argv.end(), args.begin(), args.end());
  return ts::run(argv, {.cwd = dir.path});
}

// A fixture that cannot be read only records a failure here. The caller goes on with an empty
// string, so the checks that follow it fail as well.
std::string fixture(const char *name) {
  auto bytes = ts::read_file(ts::source_path(std::string("tests/bitmap/fixtures/") + name));
  EXPECT_TRUE(bytes) << name;
  return bytes.value_or("");
}

// A DOS EPS file: the 30-byte header giving the PostScript section at `position` with
// `length` bytes, then `body` (the section and whatever the header's numbers make of it).
std::string dos_eps(uint32_t position, uint32_t length, const std::string &body) {
  // Signature 4 bytes, six 32-bit fields and one 16-bit field: 4 + 24 + 2 = 30. A section given at
  // position 30 therefore starts at body[0], and the tests can expect input.substr(30, length).
  std::string h = "\xC5\xD0\xD3\xC6";
  ts::put_le32(h, position);
  ts::put_le32(h, length);
  ts::put_le32(h, 0);
  ts::put_le32(h, 0);
  ts::put_le32(h, position + length);  // a TIFF preview after the section
  ts::put_le32(h, 200);
  ts::put_le16(h, 0xFFFF);
  return h + body;
}

// 1000 bytes of PostScript with CR, LF and Ctrl-Z bytes inside, then a 200-byte "preview".
std::string postscript_and_preview() {
  std::string ps = "%!PS-Adobe-3.0 EPSF-3.0\r\n%%BoundingBox: 0 0 10 10\n";
  // The length is passed because the literal holds a NUL: 17 bytes up to the first line feed, 6
  // binary bytes and a closing line feed make 24. Without it the string would end after 20 bytes,
  // before the NUL.
  ps += std::string("%%BeginBinary: 6\n\x0D\x0A\x1A\x00\x0D\x0D\n", 24);
  while (ps.size() < 1000) ps += static_cast<char>('A' + ps.size() % 26);
  // The preview runs from 255 down to 56. Its first byte is 0xFF, so a copy that runs one byte
  // past the section cannot match the expected 1000 bytes.
  std::string preview;
  for (int i = 0; i < 200; i++) preview += static_cast<char>(255 - i);
  return ps + preview;
}

// Standard output for any input that fails the signature test. It goes with exit status 7.
const char not_epsf[] = "\nNot EPSF with a binary header!\n";

// The input is 30 + 1000 + 200 = 1230 bytes. The run must cut both ends off, pass the CR, LF,
// Ctrl-Z and NUL bytes through unchanged, and leave no "fig.eps$" behind.
TEST(ExtractPostScript, CutsTheSectionAndKeepsTheInputAsBackup) {
  ts::temp_dir dir;
  std::string input = dos_eps(30, 1000, postscript_and_preview());
  ASSERT_TRUE(ts::write_file(dir / "fig.eps", input));

  ts::run_result r = qzt(dir, {"-p", "fig.eps"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ts::text("Extract PostScript code.\nOriginal file -> fig.eps.bak\n"));
  EXPECT_EQ(ts::read_file(dir / "fig.eps"), input.substr(30, 1000));
  EXPECT_EQ(ts::read_file(dir / "fig.eps.bak"), input);
  EXPECT_EQ(ts::list_dir(dir.path), (names{"fig.eps", "fig.eps.bak"}));

  // The file now begins with PostScript: a second run refuses it and changes nothing; the
  // backup name being taken does not matter, the signature is tested first.
  r = qzt(dir, {"-p", "fig.eps"});
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.out, ts::text(not_epsf));
  EXPECT_EQ(ts::read_file(dir / "fig.eps"), input.substr(30, 1000));
  EXPECT_EQ(ts::read_file(dir / "fig.eps.bak"), input);
  EXPECT_EQ(ts::list_dir(dir.path), (names{"fig.eps", "fig.eps.bak"}));
}

// The four signature bytes alone decide whether a file is accepted. Position and length that do
// not fit the file are no error: the run still exits with 0, keeps the input as backup and writes
// what the range covers, possibly nothing.
TEST(ExtractPostScript, SectionBounds) {
  std::string body = postscript_and_preview();
  struct {
    const char *what;
    std::string input;
    // What "fig.eps" holds after the run. For the first case the range 30 to 100030 ends at the
    // file's 1230 bytes, which gives the whole 1200-byte body, preview included.
    std::string expected;
  } cases[] = {
      {"length past the end: copied to the end", dos_eps(30, 100000, body), body},
      {"length 0 copies nothing", dos_eps(30, 0, body), ""},
      {"position past the end copies nothing", dos_eps(90000, 10, body), ""},
      {"position past what a seek reaches", dos_eps(0xFFFFFFF0u, 10, body), ""},
      {"header cut after the signature", "\xC5\xD0\xD3\xC6", ""},
  };
  for (const auto &c : cases) {
    // A new folder for each case: a "fig.eps.bak" left by the one before would make qzt leave the
    // section in "fig.eps$" and not touch "fig.eps".
    ts::temp_dir dir;
    ASSERT_TRUE(ts::write_file(dir / "fig.eps", c.input));
    ts::run_result r = qzt(dir, {"-p", "fig.eps"});
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(ts::read_file(dir / "fig.eps"), c.expected) << c.what;
    EXPECT_EQ(ts::read_file(dir / "fig.eps.bak"), c.input) << c.what;
  }
}

// With the backup name taken, the input cannot be moved aside without losing the older backup. The
// section then stays under the intermediate name, and the run still counts as a success.
TEST(ExtractPostScript, ExistingBackupLeavesTheInputUntouched) {
  ts::temp_dir dir;
  std::string input = dos_eps(30, 1000, postscript_and_preview());
  ASSERT_TRUE(ts::write_file(dir / "fig.eps", input));
  ASSERT_TRUE(ts::write_file(dir / "fig.eps.bak", "an older backup"));
  ASSERT_TRUE(ts::write_file(dir / "fig.eps$", "a stale temporary file, replaced"));

  ts::run_result r = qzt(dir, {"-p", "fig.eps"});
  EXPECT_EQ(r.status, 0);
  // This message spells "Postscript" with a small s, unlike the one for the normal case. The
  // comparison is exact, so the two spellings must stay different.
  EXPECT_EQ(r.out, ts::text("Extract Postscript code in fig.eps$\n"));
  EXPECT_EQ(ts::read_file(dir / "fig.eps"), input);
  EXPECT_EQ(ts::read_file(dir / "fig.eps.bak"), "an older backup");
  EXPECT_EQ(ts::read_file(dir / "fig.eps$"), input.substr(30, 1000));
}

// The counterpart of the cut header in SectionBounds: three signature bytes are too few where four
// are enough. The wrong signature is followed by 40 zero bytes, so that it is refused for its last
// byte and not for its length.
TEST(ExtractPostScript, RefusedFilesCreateNothing) {
  struct {
    const char *what;
    std::string input;
  } cases[] = {
      {"plain PostScript", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 1 1\n"},
      {"signature cut short", "\xC5\xD0\xD3"},
      {"signature with one byte wrong", "\xC5\xD0\xD3\xC7" + std::string(40, '\0')},
      {"empty file", ""},
  };
  for (const auto &c : cases) {
    ts::temp_dir dir;
    ASSERT_TRUE(ts::write_file(dir / "fig.eps", c.input));
    ts::run_result r = qzt(dir, {"-p", "fig.eps"});
    EXPECT_EQ(r.status, 7) << c.what;
    EXPECT_EQ(r.out, ts::text(not_epsf)) << c.what;
    EXPECT_EQ(ts::read_file(dir / "fig.eps"), c.input) << c.what;
    // Neither "fig.eps$" nor "fig.eps.bak" may appear, so the refusal has to come before any file
    // is made or moved.
    EXPECT_EQ(ts::list_dir(dir.path), (names{"fig.eps"})) << c.what;
  }
}

TEST(ExtractPostScript, TemporaryFileThatCannotBeCreated) {
  ts::temp_dir dir;
  std::string input = dos_eps(30, 1000, postscript_and_preview());
  ASSERT_TRUE(ts::write_file(dir / "fig.eps", input));
  // A folder at the intermediate name is not replaced as a stale file is. The run must find this
  // out before it moves the input, which is why "fig.eps" is still whole below and has no backup.
  std::filesystem::create_directory(dir / "fig.eps$");

  ts::run_result r = qzt(dir, {"-p", "fig.eps"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.out, ts::text("\nCannot open a file to write!\n"));
  EXPECT_EQ(ts::read_file(dir / "fig.eps"), input);
  EXPECT_EQ(ts::list_dir(dir.path), (names{"fig.eps", "fig.eps$"}));
}

TEST(ExtractPostScript, NameWithoutExtensionFindsPsThenEps) {
  ts::temp_dir dir;
  std::string input = dos_eps(30, 1000, postscript_and_preview());
  ASSERT_TRUE(ts::write_file(dir / "fig.eps", input));
  ts::run_result r = qzt(dir, {"-p", "fig"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ts::text("Extract PostScript code.\nOriginal file -> fig.eps.bak\n"));
  EXPECT_EQ(ts::read_file(dir / "fig.eps"), input.substr(30, 1000));

  // "fig.eps" is still there, but it is plain PostScript since the first run and would give status
  // 7. Success with "fig.ps.bak" in the message shows that .ps is tried before .eps.
  ASSERT_TRUE(ts::write_file(dir / "fig.ps", input));
  r = qzt(dir, {"-p", "fig"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ts::text("Extract PostScript code.\nOriginal file -> fig.ps.bak\n"));
  EXPECT_EQ(ts::read_file(dir / "fig.ps"), input.substr(30, 1000));
}

// The .bb file goes into the input's folder with the extension replaced, while its last line names
// the input without the folder and in its own letter case. "fig.ps" has a binary header, so its
// box must come from the section at byte 30.
TEST(EpsBoundingBoxFile, WrittenBesideTheInputWithoutResolution) {
  ts::temp_dir dir;
  std::filesystem::create_directory(dir / "pics");
  const std::string eps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 10.5 20 300.25 400\n";
  ASSERT_TRUE(ts::write_file(dir / "pics/fig.EPS", eps));
  ASSERT_TRUE(ts::write_file(dir / "fig.ps", dos_eps(30, 1000, postscript_and_preview())));

  struct {
    std::vector<std::string> args;
    std::string bb_name, bb_text;
  } cases[] = {
      {{"-b", "pics/fig.EPS"}, "pics/fig.bb",
       "%%BoundingBox: 10.500000 20 300.250000 400\n%% fig.EPS\n"},
      // An EPS name gets no resolution note, whatever -b says.
      {{"-b:300", "pics/fig.EPS"}, "pics/fig.bb",
       "%%BoundingBox: 10.500000 20 300.250000 400\n%% fig.EPS\n"},
      {{"-b:-1", "fig.ps"}, "fig.bb", "%%BoundingBox: 0 0 10 10\n%% fig.ps\n"},
  };
  for (const auto &c : cases) {
    std::string bb = dir / c.bb_name;
    // The first two cases write the same "pics/fig.bb" with the same text. Without the removal, a
    // second run that wrote nothing would pass on the first one's file. Removing a name that does
    // not exist is no error.
    std::filesystem::remove(bb);
    ts::run_result r = qzt(dir, c.args);
    EXPECT_EQ(r.status, 0) << c.args[0];
    // The name is printed as the argument gave it, folder included, with the part from the last
    // dot replaced: "pics/fig.EPS" gives "-> pics/fig.bb". No line end follows.
    EXPECT_EQ(r.out, "-> " + c.args[1].substr(0, c.args[1].rfind('.')) + ".bb") << c.args[0];
    EXPECT_EQ(ts::read_file(bb), ts::text(c.bb_text)) << c.args[0];
  }
}

// A file that is there but has only an (atend) value ends with status 5, a missing one with status
// 1. In both cases no .bb file may be left.
TEST(EpsBoundingBoxFile, MissingOrWithoutBoundingBox) {
  ts::temp_dir dir;
  ASSERT_TRUE(
      ts::write_file(dir / "none.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: (atend)\n"));
  ts::run_result r = qzt(dir, {"-b", "none.eps"});
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.out, ts::text("\nCannot understand this file!\n"));
  r = qzt(dir, {"-b", "absent.eps"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, ts::text("absent.eps is not found!\n"));
  EXPECT_EQ(ts::list_dir(dir.path), (names{"none.eps"}));
}

// The two lines that qzt gives for a4.emf. On standard output an empty line follows them; in the
// .bb file the line with the input's name does.
const char a4_text[] =
    "%%BoundingBox: 0 0 578.740173 818.503906\n%% 1024 pixel x 768 pixel (123.855238 dpi)\n";

TEST(MetafileCommandLine, InformationAndBoundingBoxFile) {
  ts::temp_dir dir;
  ASSERT_TRUE(ts::write_file(dir / "a4.emf", fixture("a4.emf")));

  ts::run_result r = qzt(dir, {"-v", "a4.emf"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ts::text(std::string(a4_text) + "\n"));
  // -v only prints: no a4.bb may appear.
  EXPECT_EQ(ts::list_dir(dir.path), (names{"a4.emf"}));

  r = qzt(dir, {"-b", "a4.emf"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ts::text(std::string(a4_text) + "\n") + "-> a4.bb");
  EXPECT_EQ(ts::read_file(dir / "a4.bb"), ts::text(std::string(a4_text) + "%% a4.emf\n"));

  r = qzt(dir, {"-b:300", "a4.emf"});
  EXPECT_EQ(r.status, 0);
  // Unlike an EPS name, a metafile name gets the resolution note. The 300 changes neither the box
  // nor the dpi figure in the line above it.
  EXPECT_EQ(ts::read_file(dir / "a4.bb"),
            ts::text(std::string(a4_text) + "%% a4.emf(300 dpi)\n"));

  // A metafile records no resolution of its own: -b:auto gives what plain -b gives.
  r = qzt(dir, {"-b:auto", "a4.emf"});
  EXPECT_EQ(r.status, 0);
  // The run before left "(300 dpi)" in this file, so the match also shows that an existing .bb
  // file is overwritten.
  EXPECT_EQ(ts::read_file(dir / "a4.bb"), ts::text(std::string(a4_text) + "%% a4.emf\n"));
}

// Only the corner "0 0" of this box is fixed here. The rest is checked by comparing what was
// printed with what was written.
TEST(MetafileCommandLine, WindowsMetafileBoundingBoxFile) {
  ts::temp_dir dir;
  ASSERT_TRUE(ts::write_file(dir / "window.wmf", fixture("window.wmf")));
  ts::run_result r = qzt(dir, {"-b", "window.wmf"});
  EXPECT_EQ(r.status, 0);
  auto bb = ts::read_file(dir / "window.bb");
  ASSERT_TRUE(bb);
  // The text that was printed is the text in the file, before the comment line.
  std::string printed = r.out.substr(0, r.out.rfind(ts::text("\n")));
  EXPECT_EQ(*bb, printed + ts::text("%% window.wmf\n"));
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(bb->rfind("%%BoundingBox: 0 0 ", 0), 0u);
  // "-> window.bb" is 12 characters long.
  EXPECT_EQ(r.out.substr(r.out.size() - 12), "-> window.bb");
}

TEST(MetafileCommandLine, InkscapeWindowsMetafileIsRead) {
  // Inkscape's placeable WMF counts the placeable header in the metafile's size field.
  ts::temp_dir dir;
  ASSERT_TRUE(ts::write_file(dir / "inkscape.wmf", fixture("inkscape.wmf")));
  const std::string text =
      "%%BoundingBox: 0 0 275.507874 137.712601\n%% 1024 pixel x 768 pixel (260.174046 dpi)\n";
  // The 300 given here must show up only in the file's last line; the dpi in the text stays the
  // metafile's own 260.174046.
  ts::run_result r = qzt(dir, {"-b:300", "inkscape.wmf"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ts::text(text + "\n") + "-> inkscape.bb");
  EXPECT_EQ(ts::read_file(dir / "inkscape.bb"), ts::text(text + "%% inkscape.wmf(300 dpi)\n"));
}

TEST(MetafileCommandLine, WindowsMetafileWrittenByGdiGivesItsEnhancedMetafilesBox) {
  // GDI's WMF of a4.emf carries a4.emf in its comment records: a4.emf's box on both builds.
  ts::temp_dir dir;
  ASSERT_TRUE(ts::write_file(dir / "page.wmf", fixture("a4_gdi.wmf")));
  ts::run_result r = qzt(dir, {"-b", "page.wmf"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ts::text(std::string(a4_text) + "\n") + "-> page.bb");
  EXPECT_EQ(ts::read_file(dir / "page.bb"), ts::text(std::string(a4_text) + "%% page.wmf\n"));
}

// The metafile extensions are matched in lower case only, while "fig.EPS" above is accepted as an
// EPS name. The contents are good metafiles, so the name alone makes these runs fail.
TEST(MetafileCommandLine, UpperCaseExtensionIsNotAMetafileName) {
  ts::temp_dir dir;
  ASSERT_TRUE(ts::write_file(dir / "A4.EMF", fixture("a4.emf")));
  ASSERT_TRUE(ts::write_file(dir / "W.WMF", fixture("window.wmf")));
  for (const char *opt : {"-v", "-b"}) {
    for (const char *name : {"A4.EMF", "W.WMF"}) {
      ts::run_result r = qzt(dir, {opt, name});
      EXPECT_NE(r.status, 0) << opt << " " << name;
      EXPECT_EQ(r.out.find("BoundingBox"), std::string::npos) << opt << " " << name;
    }
  }
  // None of the four runs, the two with -b included, may leave a .bb file.
  EXPECT_EQ(ts::list_dir(dir.path), (names{"A4.EMF", "W.WMF"}));
}

}  // namespace
