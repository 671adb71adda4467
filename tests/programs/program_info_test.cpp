// --help and --version of vandro, qzt and lumsen, run as programs: the usage text on standard
// output with status 0, the version as one line, and neighbouring command lines unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

ts::run_result run_in(const ts::temp_dir &dir, const std::string &name, std::vector<std::string> args) {
  args.insert(args.begin(), ts::program(name));
  // Standard input holds bytes that must not reach a printer or a file.
  return ts::run(args, {.cwd = dir.path, .input = std::string("not to be printed\n")});
}

// The usage each program prints on its own: vandro and qzt when run with no argument (qzt with
// its usage status, 14), lumsen after the message about a character device.
struct usage_case {
  const char *program;
  std::vector<std::string> plain_usage_args;
  int plain_usage_status;
};

TEST(ProgramInfo, HelpPrintsTheUsageTextOnStandardOutputWithStatusZero) {
  const usage_case cases[] = {{"vandro", {}, 0}, {"qzt", {}, 14}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.program);
    ts::temp_dir dir;
    auto help = run_in(dir, c.program, {"--help"});
    auto plain = run_in(dir, c.program, c.plain_usage_args);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(plain.status, c.plain_usage_status);
    EXPECT_NE(help.out.find("Usage: " + std::string(c.program)), std::string::npos) << help.out;
    EXPECT_EQ(help.out, plain.out);  // the very text of the bare program
    EXPECT_TRUE(ts::list_dir(dir.path).empty());
  }

  ts::temp_dir dir;
  auto help = run_in(dir, "lumsen", {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out, ts::text("lumsen Ver.0.1: output data to printer (copy /b <file> PRN:)\n"
                               "written by the mirtal tools developers, December 2026\n"
                               "\n"
                               "lumsen [-p<printer_name>] [<file>]\n"
                               "default input : stdin\n"
                               "default output: stdprn\n"));
}

TEST(ProgramInfo, VersionIsTheProgramNameAndTheProjectVersionOnOneLine) {
  ASSERT_STREQ(MIRTAL_VERSION, "1.0.0");
  for (const char *program : {"vandro", "qzt", "lumsen"}) {
    SCOPED_TRACE(program);
    ts::temp_dir dir;
    auto r = run_in(dir, program, {"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, ts::text(std::string(program) + " " + MIRTAL_VERSION + "\n"));
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(ts::list_dir(dir.path).empty());
  }
}

// The long options count only alone: with anything beside them the programs read the command
// line as before, and their old version texts stay.
TEST(ProgramInfo, OtherCommandLinesKeepTheirMeaning) {
  ts::temp_dir dir;
  auto v = run_in(dir, "vandro", {"-V"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, ts::text("VANDRO version 3.1 beta-p1 (94/08/31)\n$Revision: 1.1 $\n"));

  auto vandro_two = run_in(dir, "vandro", {"--help", "x.src"});
  EXPECT_EQ(vandro_two.status, 1);
  EXPECT_NE(vandro_two.err.find("Unknown flag `--help'."), std::string::npos) << vandro_two.err;

  // qzt compresses the last name; "--version" beside it is its first option.
  auto qzt_two = run_in(dir, "qzt", {"-v", "--version"});
  EXPECT_EQ(qzt_two.out, ts::text("--version is not found!\n"));
  EXPECT_NE(qzt_two.status, 0);
}

}  // namespace
