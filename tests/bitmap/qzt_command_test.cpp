// The command line of qzt, run as a program in a fresh folder: usage, argument forms, name
// probing, the .bb file and the confirmations.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "bmp_fixture.h"
#include "name_parts.h"
#include "test_support.h"

namespace {

// Runs the qzt program on small pictures in temporary folders and compares its exit status, its
// exact output and the files it leaves. A test fills a folder, calls this helper, which puts the
// program's path before the arguments and makes that folder the working directory, and then checks
// the result. Runs in one folder build on each other: a .qzt file made by one step is what a later
// step finds or refuses to replace. The split_name test at the end is the exception and calls the
// function directly, without starting a process.
ts::run_result qzt(const ts::temp_dir &dir, std::vector<std::string> args) {
  args.insert(args.begin(), ts::program("qzt"));
  return ts::run(args, {.cwd = dir.path});
}

// create_directory returns false when the directory is already there, so a name used twice fails
// too. The ASSERT leaves only this helper; the calling test carries on after a failure.
void make_dir(const std::string &path) { ASSERT_TRUE(std::filesystem::create_directory(path)) << path; }

// Joins with the platform's separator, so one call can serve both as an argument and as the path
// expected in the output.
std::string in_dir(std::string_view d, std::string_view name) { return std::string(d) + ts::sep + std::string(name); }

TEST(QztCommand, UsageTextForNoArgumentsAndUnknownOptions) {
  ts::temp_dir dir;
  // The first four forms must print the usage text: no argument at all, an unknown letter, a lone
  // dash, and -D, which shows that option letters are case-sensitive.
  const std::vector<std::vector<std::string>> forms = {{}, {"-q", "x.bmp"}, {"-", "x.bmp"}, {"-D", "x.bmp"},
                                                       {"-vx", "-q", "x.bmp"} /* first option decides */};
  for (const auto &args : forms) {
    auto r = qzt(dir, args);
    // Only the last form has three arguments, so the size picks it out. Its -q comes too late to
    // matter, and the x after the v is ignored.
    if (args.size() == 3) {  // "-vx": the mode is v
      EXPECT_EQ(r.out, ts::text("x.bmp is not found!\n"));
      continue;
    }
    // The empty form has no args[0] to read, hence the substitute label.
    SCOPED_TRACE(args.empty() ? "alone" : args[0]);
    EXPECT_EQ(r.status, 14);
    // rfind with position 0 tests for a prefix. Only the start of the first line is fixed here;
    // whatever follows on that line may vary.
    ASSERT_EQ(r.out.rfind("       qzt", 0), 0u) << r.out;
    // Skips the first line with its line end, whose length depends on the platform, so that the
    // remaining text can be compared whole.
    std::string rest = r.out.substr(r.out.find(ts::eol) + std::strlen(ts::eol));
    EXPECT_EQ(rest, ts::text(
                        "\n"
                        "Usage: qzt    <BMP file>\n"
                        "       qzt -d <QZT|other graphic file>\n"
                        "       qzt -x [<ext>] <graphic file(input)> <output graphic file(output)>\n"
                        "       qzt -b[:<dpi>] <BMP|QZT|EPSF|WMF|EMF|other graphic file>\n"
                        "       qzt -p <EPSF file with a binary header>\n"
                        "       qzt -v <BMP|QZT|WMF|EMF|other graphic file>\n"
                        "\n"
                        "\t    BMP (BMP file) -> QZT (compressed BMP file)\n"
                        "\t-d: Graphic file   -> BMP (use Susie plug-in for other graphic files)\n"
                        "\t-x: transform the format  (ex. qzt -x jpeg foo.png foo.jpg)\n"
                        "\t-b: Graphic file   -> BoundingBox with the extension .bb\n"
                        "\t\t\t <dpi> is dpi(default 72)\n"
                        "\t-p: Extract PostScript codes from EPSF with a binary header\n"
                        "\t-v: Print information of Graphic file\n"
                        "\n"
                        "Susie plug-ins (*.spi) are necessary for other graphic files.\n"
                        "*.spi are searched from\n"
                        "  current directory -> qzt's directory -> Susie's directory\n"
                        "ABC output plug-ins (ex<ext>.xpi) are necessary for -x\n"));
    EXPECT_TRUE(ts::list_dir(dir.path).empty());
  }
}

TEST(QztCommand, TwoArgumentsAlwaysCompress) {
  ts::temp_dir dir;
  // The program's own name counts as the first of the two arguments. A single word after it is a
  // file name even if it looks like an option: no file -v exists, so .bmp is added, the name is
  // printed and opening it fails.
  auto r = qzt(dir, {"-v"});
  EXPECT_EQ(r.out, ts::text("-v.bmp\nCannot open the file to read!\n"));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(ts::list_dir(dir.path).empty());
}

TEST(QztCommand, OnlyTheLastOfSeveralNamesIsCompressed) {
  ts::temp_dir dir;
  ts::write_file(dir / "a.bmp", fx::a_bmp());
  ts::write_file(dir / "b.bmp", fx::a_bmp());
  auto r = qzt(dir, {"a.bmp", "b.bmp"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "b.bmp-> b.qzt");
  // The absence of a.qzt shows that the first name was skipped and not merely left out of the
  // output.
  EXPECT_EQ(ts::list_dir(dir.path), (std::vector<std::string>{"a.bmp", "b.bmp", "b.qzt"}));
}

TEST(QztCommand, CompressProbesBmpAndWritesInTheCurrentFolder) {
  ts::temp_dir dir;
  make_dir(dir / "sub");
  ASSERT_TRUE(ts::write_file(dir / in_dir("sub", "pic.bmp"), fx::a_bmp()));
  // sub/pic does not exist, so .bmp is added to it. The printed input keeps its folder, while the
  // output name is cut to the base name and lands in the working directory.
  auto r = qzt(dir, {in_dir("sub", "pic")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, in_dir("sub", "pic.bmp") + "-> pic.qzt");
  auto q = ts::read_file(dir / "pic.qzt");
  ASSERT_TRUE(q);
  // The explicit length keeps the zero bytes, which would otherwise end the literal. The field is
  // little-endian: 33 + 7 = 40 = 0x28, the 32 fixed bytes plus the name and its closing zero.
  EXPECT_EQ(q->substr(4, 4), std::string("\x28\0\0\0", 4));  // 33 + strlen("pic.bmp")
  EXPECT_EQ(q->substr(32, 8), std::string("pic.bmp\0", 8));

  // A name without extension that exists is used as it is.
  ASSERT_TRUE(ts::write_file(dir / "raw", fx::a_bmp()));
  r = qzt(dir, {"raw"});
  EXPECT_EQ(r.out, "raw-> raw.qzt");
  EXPECT_TRUE(ts::file_exists(dir / "raw.qzt"));
}

TEST(QztCommand, ProbingOfInformationAndRestore) {
  ts::temp_dir dir;
  // When probing finds nothing, the message shows the name as typed, without any of the extensions
  // tried.
  auto r = qzt(dir, {"-v", "pic"});
  EXPECT_EQ(r.out, ts::text("pic is not found!\n"));
  EXPECT_EQ(r.status, 1);
  r = qzt(dir, {"-v", "pic.bmp"});
  EXPECT_EQ(r.out, ts::text("pic.bmp is not found!\n"));

  ASSERT_TRUE(ts::write_file(dir / "pic.bmp", fx::a_bmp()));
  r = qzt(dir, {"-v", "pic"});
  // 70 bytes are 62 of headers and palette plus two rows of 4 bytes; 8 one-bit pixels need a
  // single byte, but BMP rows are padded to a multiple of 4.
  EXPECT_EQ(r.out, ts::text("BMP file size:        70\nImage size   :   8 x   2 (2 colors with pallet size=2)\n"));
  ASSERT_EQ(qzt(dir, {"pic"}).status, 0);
  r = qzt(dir, {"-v", "pic"});  // pic.qzt comes before pic.bmp
  // 105 = 32 fixed bytes + 8 for the name and its zero + 62 copied header bytes + 3 of coded rows.
  // 105 / 70 gives the 150.0%: so small a picture grows.
  EXPECT_NE(r.out.find("QZT file size:       105 (Reduced to 150.0%)"), std::string::npos) << r.out;

  // -d probes .qzt: the restored name is taken, so it refuses.
  r = qzt(dir, {"-d", "pic"});
  EXPECT_EQ(r.out, "pic.bmp already exists!");
  EXPECT_EQ(r.status, 5);
}

TEST(QztCommand, LastDotInTheFolderPartIsNoExtension) {
  ts::temp_dir dir;
  make_dir(dir / "my.dir");
  ASSERT_TRUE(ts::write_file(dir / in_dir("my.dir", "pic.bmp"), fx::a_bmp()));
  // Taking the dot of my.dir for the start of an extension would stop the probing for .bmp and cut
  // the output name down to my.bb. Unlike compression, -b writes beside its input; the second line
  // of the .bb file still names the picture without its folder.
  auto r = qzt(dir, {"-b", in_dir("my.dir", "pic")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "-> " + in_dir("my.dir", "pic.bb"));
  EXPECT_EQ(ts::read_file(dir / in_dir("my.dir", "pic.bb")), ts::text("%%BoundingBox: 0 0 8 2\n%% pic.bmp\n"));
}

TEST(QztCommand, BoundingBoxForms) {
  struct form {
    const char *option;
    const char *bb;  // null: information mode, no .bb file
  };
  // A resolution needs ':' or '=' before it, so -b300 gives plain pixels, as does a value of 0.
  // Otherwise pixels are divided by dpi: 8 / 72 = 0.111111in and 2 / 72 = 0.027778in. A leading
  // blank and plus sign are accepted and text after the digits is dropped, so ": +8x" means 8. For
  // auto, 2835 x 0.0254 = 72.009 dpi, and 8 / 72.009 = 0.111097in.
  const form forms[] = {
      {"-b", "%%BoundingBox: 0 0 8 2\n%% a.bmp\n"},
      {"-b:0", "%%BoundingBox: 0 0 8 2\n%% a.bmp\n"},
      {"-b300", "%%BoundingBox: 0 0 8 2\n%% a.bmp\n"},
      {"-b:72", "%%BoundingBox: 0 0 0.111111in 0.027778in\n%% a.bmp(72 dpi)\n"},
      {"-b=4", "%%BoundingBox: 0 0 2.000000in 0.500000in\n%% a.bmp(4 dpi)\n"},
      {"-b: +8x", "%%BoundingBox: 0 0 1.000000in 0.250000in\n%% a.bmp(8 dpi)\n"},
      {"-b:-1", nullptr},
      // The picture's own 2835 pixels per metre, unrounded; "auto" must be the whole value.
      {"-b:auto", "%%BoundingBox: 0 0 0.111097in 0.027774in\n%% a.bmp(72.009 dpi)\n"},
      {"-b=auto", "%%BoundingBox: 0 0 0.111097in 0.027774in\n%% a.bmp(72.009 dpi)\n"},
      {"-b:autox", "%%BoundingBox: 0 0 8 2\n%% a.bmp\n"},
      {"-b:Auto", "%%BoundingBox: 0 0 8 2\n%% a.bmp\n"},
      {"-bauto", "%%BoundingBox: 0 0 8 2\n%% a.bmp\n"},
  };
  for (const auto &f : forms) {
    SCOPED_TRACE(f.option);
    // A new folder for each form: a .bb file left by an earlier one would spoil the check that
    // -b:-1 writes none.
    ts::temp_dir dir;
    ts::write_file(dir / "a.bmp", fx::a_bmp());
    auto r = qzt(dir, {f.option, "a.bmp"});
    EXPECT_EQ(r.status, 0);
    if (f.bb) {
      EXPECT_EQ(r.out, "-> a.bb");
      EXPECT_EQ(ts::read_file(dir / "a.bb"), ts::text(f.bb));
    } else {
      EXPECT_EQ(r.out, ts::text("BMP file size:        70\nImage size   :   8 x   2 (2 colors with pallet size=2)\n"));
      EXPECT_FALSE(ts::file_exists(dir / "a.bb"));
    }
  }
}

// An EPS name gets its .bb file in every -b form, -b:-1 included, and never a resolution note.
TEST(QztCommand, EpsBoundingBoxIgnoresTheResolution) {
  for (const char *option : {"-b:-1", "-b:300", "-b", "-b:auto"}) {
    SCOPED_TRACE(option);
    ts::temp_dir dir;
    ts::write_file(dir / "fig.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 20\n%%EndComments\n");
    auto r = qzt(dir, {option, "fig.eps"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "-> fig.bb");
    // A missing file becomes an empty string, which fails the checks below instead of
    // dereferencing an empty optional.
    std::string bb = ts::read_file(dir / "fig.bb").value_or("");
    EXPECT_EQ(bb.rfind("%%BoundingBox:", 0), 0u) << bb;
    const std::string last = ts::text("%% fig.eps\n");
    // The size is compared first, so the subtraction cannot wrap around. It also demands something
    // before the last line, which must end right after the name, with no "(300 dpi)".
    EXPECT_TRUE(bb.size() > last.size() && bb.substr(bb.size() - last.size()) == last) << bb;
  }
}

TEST(QztCommand, RestoreProbesQzt) {
  ts::temp_dir dir;
  ts::write_file(dir / "pic.bmp", fx::a_bmp());
  ASSERT_EQ(qzt(dir, {"pic.bmp"}).status, 0);
  // With the original still there, -d would refuse with status 5. Removing it also proves that the
  // bytes compared below come from the .qzt file.
  std::filesystem::remove(dir / "pic.bmp");
  auto r = qzt(dir, {"-d", "pic"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "-> pic.bmp");
  EXPECT_EQ(ts::read_file(dir / "pic.bmp"), fx::a_bmp());
}

TEST(QztCommand, BoundingBoxOfANameWithoutExtension) {
  ts::temp_dir dir;
  // The name gives no hint of the format, so the picture has to be recognised by its content, and
  // .bb is appended since there is no extension to replace.
  ts::write_file(dir / "pic", fx::a_bmp());
  auto r = qzt(dir, {"-b", "pic"});
  EXPECT_EQ(r.out, "-> pic.bb");
  EXPECT_EQ(ts::read_file(dir / "pic.bb"), ts::text("%%BoundingBox: 0 0 8 2\n%% pic\n"));
}

TEST(QztCommand, BoundingBoxFileThatCannotBeCreated) {
  ts::temp_dir dir;
  ts::write_file(dir / "a.bmp", fx::a_bmp());
  // A directory holding the output's name makes creating the file fail whatever the user's
  // permissions are.
  make_dir(dir / "a.bb");
  auto r = qzt(dir, {"-b", "a.bmp"});
  EXPECT_EQ(r.out, ts::text("Cannot create a.bb!\n"));
  EXPECT_EQ(r.status, 6);
}

// A picture whose own name ends in .bb is not replaced by its bounding box.
TEST(QztCommand, BoundingBoxFileNeverReplacesTheInput) {
  ts::temp_dir dir;
  ts::write_file(dir / "pic.bb", fx::a_bmp());
  ASSERT_EQ(qzt(dir, {"pic.bb"}).status, 0);
  const std::string qzt_file = ts::read_file(dir / "pic.qzt").value_or("");
  // The same picture in QZT form under a .bb name, so that the refusal is tested for both input
  // formats.
  ts::write_file(dir / "q.bb", qzt_file);
  for (const char *name : {"pic.bb", "q.bb"}) {
    SCOPED_TRACE(name);
    auto r = qzt(dir, {"-b:300", name});
    EXPECT_EQ(r.status, 6);
    EXPECT_EQ(r.out, ts::text(std::string("Cannot create ") + name + "!\n"));
  }
  // Status and message alone would not show an input emptied before the refusal, so the contents
  // are compared too.
  EXPECT_EQ(ts::read_file(dir / "pic.bb"), fx::a_bmp());
  EXPECT_EQ(ts::read_file(dir / "q.bb"), qzt_file);
}

TEST(QztCommand, ExtensionCaseDecidesTheRoute) {
  ts::temp_dir dir;
  ts::write_file(dir / "x.WMF", fx::a_bmp());
  ts::write_file(dir / "x.EPS", fx::a_bmp());
  // Upper-case .WMF is not a metafile name: the first bytes say BMP.
  auto r = qzt(dir, {"-v", "x.WMF"});
  EXPECT_EQ(r.out, ts::text("BMP file size:        70\nImage size   :   8 x   2 (2 colors with pallet size=2)\n"));
  // .EPS in any case takes the EPS route, which does not read it as a BMP.
  r = qzt(dir, {"-b", "x.EPS"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out.find("BoundingBox: 0 0 8 2"), std::string::npos);
  EXPECT_FALSE(ts::file_exists(dir / "x.bb"));
  r = qzt(dir, {"-b", "gone.eps"});
  EXPECT_EQ(r.out, ts::text("gone.eps is not found!\n"));
  EXPECT_EQ(r.status, 1);
}

TEST(QztCommand, ConvertArguments) {
  ts::temp_dir dir;
  ts::write_file(dir / "a.bmp", fx::a_bmp());
  struct form {
    std::vector<std::string> args;
    bool bad;
  };
  // The extension of the output name may have at most 5 characters with its dot: .jpeg fits,
  // .jpeg2 does not. A name without a dot is measured whole, so abcde passes and abcdef fails.
  // Naming a format before the input does not lift this limit. The first form fails because it has
  // no output name.
  const form forms[] = {
      {{"-x", "a.bmp"}, true},
      {{"-x", "a.bmp", "b.jpeg2"}, true},
      {{"-x", "a.bmp", "abcdef"}, true},
      {{"-x", "png", "a.bmp", "b.jpeg2"}, true},
      {{"-x", "a.bmp", "b.jpeg"}, false},
      {{"-x", "a.bmp", "abcde"}, false},
      {{"-x", "gif", "a.bmp", "b.gif"}, false},
  };
  for (const auto &f : forms) {
    SCOPED_TRACE(f.args.back());
    auto r = qzt(dir, f.args);
    if (f.bad) {
      EXPECT_EQ(r.out, ts::text("\nBad parameter!\n"));
      EXPECT_EQ(r.status, 10);
    } else {
      // Past the argument checks the input goes to the plug-ins; none writes these formats.
      EXPECT_EQ(r.out.find("Bad parameter"), std::string::npos);
      EXPECT_NE(r.status, 0);
    }
  }
  // All forms share one folder, so this single check covers the refused ones and those that failed
  // later.
  EXPECT_EQ(ts::list_dir(dir.path), std::vector<std::string>{"a.bmp"});
}

// A directory exists, so no extension is probed, but it cannot be read: every reading mode says
// so, on POSIX too, where a directory opens like a file.
TEST(QztCommand, DirectoryAsInputCannotBeRead) {
  const std::string cannot_read = ts::text("\nCannot open the file to read!\n");
  const std::vector<std::vector<std::string>> forms = {
      {"pics"}, {"-v", "pics"}, {"-b", "pics"}, {"-d", "pics"}, {"-x", "pics", "out.png"}};
  for (const auto &args : forms) {
    SCOPED_TRACE(args[0]);
    ts::temp_dir dir;
    make_dir(dir / "pics");
    auto r = qzt(dir, args);
    EXPECT_EQ(r.status, 1);
    // Compression prints the input's name before it opens the file, so only the form with one
    // argument has the name ahead of the message.
    EXPECT_EQ(r.out, (args.size() == 1 ? "pics" : "") + cannot_read);
    EXPECT_EQ(ts::list_dir(dir.path), std::vector<std::string>{"pics"});
  }
}

TEST(QztCommand, NamesLongerThanTheirBuffersAreRefused) {
  ts::temp_dir dir;
  auto r = qzt(dir, {std::string(600, 'n')});
  EXPECT_EQ(r.status, 10);
  EXPECT_EQ(r.out, ts::text("\nThe file name is too long (at most 511 characters)!\n"));
  // With .bmp this name has 304 characters, within the limit of 511, so it reaches the second
  // check, on the base name alone. By then the name has been printed, unlike in the first case.
  std::string base(300, 'b');
  r = qzt(dir, {base + ".bmp"});
  EXPECT_EQ(r.status, 10);
  EXPECT_EQ(r.out, base + ".bmp" + ts::text("\nThe base name is too long (at most 255 characters)!\n"));
  EXPECT_TRUE(ts::list_dir(dir.path).empty());
}

TEST(QztNames, SplitFindsTheLastDotAndTheBaseName) {
  struct split_case {
    const char *name;
    size_t dot, base;          // POSIX
    size_t win_dot, win_base;  // Windows: "\\" and ":" separate, Shift_JIS lead bytes hide the next byte
  };
  // A dot is reported even when it lies in the folder part: my.dir/pic gives dot 2 and base 7, so
  // a caller must compare the two before it treats the dot as an extension. With no dot at all the
  // result is 0. The literal "\x95\x5C" "a.bmp" is split because the a would otherwise be read as
  // another hex digit.
  const split_case cases[] = {
      {"pic.bmp", 3, 0, 3, 0},
      {"pic", 0, 0, 0, 0},
      {"dir/pic", 0, 4, 0, 4},
      {"my.dir/pic", 2, 7, 2, 7},
      {"dir/.hidden", 4, 4, 4, 4},
      {"a.b.c", 3, 0, 3, 0},
      {"dir\\pic.bmp", 7, 0, 7, 4},
      {"c:pic.bmp", 5, 0, 5, 2},
      {"\x95\x5C.bmp", 2, 0, 2, 0},           // the 0x5C of a double-byte character
      {"d\\\x95\x5C" "a.bmp", 5, 0, 5, 2},
      {"\x95", 0, 0, 0, 0},                   // a lead byte at the end hides nothing
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    name_parts p = split_name(c.name);
    EXPECT_EQ(p.dot, ts::windows ? c.win_dot : c.dot);
    EXPECT_EQ(p.base, ts::windows ? c.win_base : c.base);
  }
}

}  // namespace
