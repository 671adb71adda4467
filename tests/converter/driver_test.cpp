// End-to-end tests of the vandro command line: usage and version texts, option errors, the
// file-name rules as seen by the user, the overwrite question and the run over several files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "binary_fixtures.h"
#include "c_source.h"
#include "test_support.h"

namespace {

using fixture::cfg;
using fixture::int_entry;
using fixture::item_entry;
using fixture::table;

// Compared byte for byte with standard output. The first line is repeated in the version-flag
// test, so a new version text must be changed in both places.
const std::string usage_text =
    "VANDRO version 3.1 beta-p1 (94/08/31)\n"
    "  Written by the mirtal tools developers.\n"
    "    This program converts printer-definition-files for the TeX printer\n"
    "  driver, mirtal.\n"
    "Usage: vandro [options] SOURCE-1 [SOURCE-2 ... SOURCE-n]\n"
    "Options:\n"
    "  -r  *.cfg -> *.src\n"
    "  -c  *.src -> *.c\n"
    "  -rc *.cfg -> *.c\n"
    "  -q  quiet mode.\n"
    "Examples:\n"
    "  vandro escp_24.src         `escp_24.src' -> `escp_24.cfg'\n"
    "  vandro -r escp_24.cfg      `escp_24.cfg' -> `escp_24.src'\n"
    "  vandro -rc escp_24.cfg pc-pr_24.cfg\n"
    "                             `escp_24.cfg' -> `escp_24.c'\n"
    "                             `pc-pr_24.cfg'-> `pc-pr_24.c'\n";

// Puts the program path in front of the arguments. Tests pass a working directory through the
// options, so the relative names they type, and the names in the messages, carry no temporary
// path.
ts::run_result vandro(const std::vector<std::string> &args, const ts::run_options &o = {}) {
  std::vector<std::string> argv{ts::program("vandro")};
  argv.insert(argv.end(), args.begin(), args.end());
  return ts::run(argv, o);
}

// A small current-format definition file.
std::string small_cfg(const std::string &name = "Test") {
  // The first argument of table is the number of entries joined in the second, so an added entry
  // needs a higher count. The code string is a run of two bytes without an end byte.
  return cfg(1, table(2, int_entry(slot_pins, 3) + int_entry(slot_dpi, 180)),
             table(1, item_entry(slot_name, name)),
             table(1, item_entry(slot_normal_mode, "\x02\x1B\x40")));
}

// The C file that the -rc mode should write for small_cfg() read from `input`.
std::string expected_c(const std::string &input, const std::string &name = "Test") {
  // Fills the definition by hand instead of reading a .cfg, so the comparison can expose errors in
  // the reader and the driver. The text still comes from write_c_source, so a change in the
  // writer's layout alters both sides and goes unnoticed here.
  ts::temp_dir dir;
  printer_definition def{};
  // Must come before the assignments below, which set just the items that small_cfg holds; the
  // rest keep their cleared state.
  clear_definition(def);
  def.version = 1;
  def.integer_items[slot_pins] = 3;
  def.integer_items[slot_dpi] = 180;
  // The definition is given a pointer into name, which has to stay alive until the file is
  // written.
  def.string_items[slot_name] = name.c_str();
  const uint8_t reset[] = {0x02, 0x1B, 0x40, 0x00};
  def.code_items[slot_normal_mode] = reset;
  // The length leaves out the end byte in reset: a count byte and two literals make 3.
  def.code_lengths[slot_normal_mode] = 3;
  std::string comment = "This file was generated from " + input + " by vandro automatically.";
  std::string path = dir / "expected.c";
  // The failure texts differ from the empty string that callers use for an unreadable output, so
  // two failures cannot compare as equal.
  if (write_c_source(path.c_str(), comment.c_str(), def, nullptr, 0) != 0) return "(failed)";
  return ts::read_file(path).value_or("(unreadable)");
}

// There is no line break after the question, so the program's next message follows on the same
// line, and tests join it directly to this text. The name is fixed, so it suits runs whose output
// is x.src.
const std::string ask =
    "x.src: *WARNING* This file already exists. Overwrite ? (y/n) ";

}  // namespace

TEST(driver, no_argument_prints_banner_description_and_usage) {
  ts::run_result r = vandro({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ts::text(usage_text));
  EXPECT_EQ(r.err, "");
}

TEST(driver, version_flag_prints_the_two_version_lines_only) {
  ts::temp_dir dir;
  ASSERT_TRUE(ts::write_file(dir / "file.src", "name: x\n"));
  ts::run_result r = vandro({"-V", "file.src"}, {.cwd = dir.path});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ts::text("VANDRO version 3.1 beta-p1 (94/08/31)\n$Revision: 1.1 $\n"));
  EXPECT_EQ(r.err, "");
  // file.src exists and is named on the command line, so a run that went on after printing the
  // version could leave an output beside it.
  EXPECT_EQ(ts::list_dir(dir.path), std::vector<std::string>{"file.src"});
}

TEST(driver, failures_report_their_messages_and_exit_1) {
  struct row {
    const char *what;
    std::vector<std::string> args;
    std::string err;
  };
  // Follows errors in the arguments; errors about a particular file do not have it.
  const std::string help = "Argument: *ERROR* Type 'vandro' for help.\n";
  const row rows[] = {
      {"unknown flag", {"-rx", "x.cfg"}, "Argument: *ERROR* Unknown flag `-rx'.\n" + help},
      {"unknown flag after good ones", {"-q", "-cZ"}, "Argument: *ERROR* Unknown flag `-cZ'.\n" + help},
      {"no file name", {"-q"}, "Argument: *ERROR* No input.\n" + help},
      {"no file name after a lone -", {"-"}, "Argument: *ERROR* No input.\n" + help},
      {"no input under either name", {"-rc", "missing"}, "missing: *ERROR* File not found.\n"},
      {"reader fails", {"-rc", "bad"},
       "bad.cfg: *ERROR* This file does not seem *.CFG.\nStopped.\n"},
      {"writer fails", {"-rc", "blocked.cfg"}, "blocked.c: *ERROR* Cannot open.\nStopped.\n"},
      {"overwrite refused", {"-r", "x.cfg"}, ask + "O.K. Stopped.\n"},
  };
  // Each row gets a new folder with the same set of files, so one row's outcome cannot affect the
  // next and the row's arguments alone select the failure.
  for (const row &r : rows) {
    ts::temp_dir dir;
    std::string bad = small_cfg();
    // Changing the first byte is enough for the reader to reject the file as not being a .cfg.
    bad[0] = '?';
    ASSERT_TRUE(ts::write_file(dir / "bad.cfg", bad));
    ASSERT_TRUE(ts::write_file(dir / "blocked.cfg", small_cfg()));
    // A folder under the output's name makes opening the output fail while the input stays
    // readable.
    ASSERT_TRUE(std::filesystem::create_directory(dir / "blocked.c"));
    ASSERT_TRUE(ts::write_file(dir / "x.cfg", small_cfg()));
    ASSERT_TRUE(ts::write_file(dir / "x.src", "old"));
    // The answer matters to the last row, which asks; the other rows fail without a question.
    ts::run_result res = vandro(r.args, {.cwd = dir.path, .input = "n\n"});
    EXPECT_EQ(res.status, 1) << r.what;
    EXPECT_EQ(res.out, "") << r.what;
    EXPECT_EQ(res.err, ts::text(r.err)) << r.what;
    // Checked for every row: whatever the failure, the existing x.src keeps its content.
    EXPECT_EQ(ts::read_file(dir / "x.src").value_or(""), "old") << r.what;
  }
}

TEST(driver, rc_mode_writes_the_c_file_with_the_generated_comment) {
  ts::temp_dir dir;
  ASSERT_TRUE(ts::write_file(dir / "x.cfg", small_cfg()));
  ASSERT_TRUE(ts::write_file(dir / "x.c", "old"));  // -rc never asks
  // The input name has no extension, so the mode has to supply .cfg. The n on standard input would
  // make a run that did ask stop and leave the old content.
  ts::run_result r = vandro({"-rc", "x"}, {.cwd = dir.path, .input = "n\n"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, ts::text("Wrote on 'x.c'.\n"));
  std::string c = ts::read_file(dir / "x.c").value_or("");
  EXPECT_EQ(c, expected_c("x.cfg"));
  // A result of 0 means the file begins with this text. It is spelled out here because expected_c
  // builds its comment itself and passes it through the same writer.
  EXPECT_EQ(c.rfind(ts::text(
                "/* This file was generated from x.cfg by vandro automatically. */\n{\n")),
            0u);
}

TEST(driver, names_with_slashes_are_reported_as_used) {
  ts::temp_dir dir;
  std::filesystem::create_directory(dir / "x.d");
  ASSERT_TRUE(ts::write_file(ts::join(dir / "x.d", "lbp.cfg"), small_cfg()));
  ts::run_result r = vandro({"-rc", "x.d/lbp"}, {.cwd = dir.path});
  // On Windows the slash is turned into a backslash, and both the message and the comment inside
  // the C file show the name in that form.
  std::string used = ts::windows ? "x.d\\lbp" : "x.d/lbp";
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, ts::text("Wrote on '" + used + ".c'.\n"));
  EXPECT_EQ(ts::read_file(ts::join(dir / "x.d", "lbp.c")).value_or(""),
            expected_c(used + ".cfg"));
}

TEST(driver, stops_at_the_first_failing_file_and_keeps_earlier_outputs) {
  ts::temp_dir dir;
  ASSERT_TRUE(ts::write_file(dir / "one.cfg", small_cfg()));
  // The first 25 bytes still pass as a .cfg, so the run ends in a read error and not in the
  // message for a foreign file.
  ASSERT_TRUE(ts::write_file(dir / "two.cfg", small_cfg().substr(0, 25)));  // cut short
  ASSERT_TRUE(ts::write_file(dir / "three.cfg", small_cfg()));
  ts::run_result r = vandro({"-rc", "one", "two.cfg", "three"}, {.cwd = dir.path});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, ts::text("Wrote on 'one.c'.\ntwo.cfg: *ERROR* Read error.\nStopped.\n"));
  EXPECT_TRUE(ts::file_exists(dir / "one.c"));
  EXPECT_FALSE(ts::file_exists(dir / "two.c"));
  // three.cfg is valid, so the missing output shows that the run ended at the second file instead
  // of skipping it.
  EXPECT_FALSE(ts::file_exists(dir / "three.c"));
}

TEST(driver, options_end_at_the_first_file_name) {
  ts::temp_dir dir;
  ASSERT_TRUE(ts::write_file(dir / "x.cfg", small_cfg()));
  // -r and -c given apart add up to -rc, which is why x.c is written. The second -r comes after a
  // file name and is itself taken as one; it fails as a missing file, after the first output is
  // complete.
  ts::run_result r = vandro({"-r", "-c", "x.cfg", "-r"}, {.cwd = dir.path});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, ts::text("Wrote on 'x.c'.\n-r: *ERROR* File not found.\n"));
}

TEST(driver, refuses_to_write_over_its_own_input) {
  // A source file that happens to be called x.cfg would be replaced by the definition made
  // from it; so would a binary file x.src read with -r. Nothing is read or written.
  struct row { std::vector<std::string> args; std::string name; };
  // In each row the typed name already has the extension that the mode gives its output. The -rq
  // row shows that quiet mode, which suppresses the overwrite question, does not suppress this
  // refusal.
  const row rows[] = {{{"x.cfg"}, "x.cfg"}, {{"-rq", "x.src"}, "x.src"}, {{"-c", "x.c"}, "x.c"}};
  for (const row &r : rows) {
    ts::temp_dir dir;
    const std::string content = "; a source file under the output's name\n";
    ASSERT_TRUE(ts::write_file(dir / r.name, content));
    ts::run_result res = vandro(r.args, {.cwd = dir.path});
    EXPECT_EQ(res.status, 1) << r.name;
    EXPECT_EQ(res.err, ts::text(r.name + ": *ERROR* Input and output are the same file.\n"));
    EXPECT_EQ(ts::read_file(dir / r.name).value_or(""), content) << r.name;
    EXPECT_EQ(ts::list_dir(dir.path), std::vector<std::string>{r.name});
  }
}

TEST(driver, over_long_names_are_refused_not_truncated) {
  ts::temp_dir dir;
  std::string typed(300, 'n');
  ts::run_result r = vandro({"-rc", typed}, {.cwd = dir.path});
  EXPECT_EQ(r.status, 1);
  // The message repeats the full 300 characters typed, not a shortened name.
  EXPECT_EQ(r.err, ts::text(typed + ": *ERROR* File name too long (more than 255 characters).\n"));
  EXPECT_TRUE(ts::list_dir(dir.path).empty());
}

TEST(driver, write_failure_of_the_output_stops_the_run) {
  // The writers' unit tests cover /dev/full under Wine too; Wine cannot make the symbolic link.
  if (ts::windows) GTEST_SKIP() << "Wine cannot create symbolic links";
  ts::temp_dir dir;
  ASSERT_TRUE(ts::write_file(dir / "x.cfg", small_cfg()));
  std::error_code e;
  // Writes to /dev/full fail with a full-device error, so the output can be opened but not
  // completed. -rc is used because it does not ask about the existing name.
  std::filesystem::create_symlink("/dev/full", dir / "x.c", e);
  ASSERT_FALSE(e) << e.message();
  ts::run_result r = vandro({"-rc", "x.cfg"}, {.cwd = dir.path});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, ts::text("x.c: *ERROR* Write error.\nStopped.\n"));
}

TEST(driver, overwrite_answer_skips_everything_before_the_first_y_or_n) {
  struct row { std::string input; bool yes; };
  // The first y or n in either case decides, wherever it stands. In "ok, no" the o, k and comma
  // are passed over and n refuses; in "maybe" the m and a are passed over and y accepts. Input
  // that ends without either letter counts as a refusal.
  const row rows[] = {
      {"n\n", false}, {"N", false}, {"  \n\nok, no\n", false}, {"xyz", true},
      {"Y\n", true},  {"", false},  {"\n\n\n", false}, {"maybe", true},
  };
  for (const row &r : rows) {
    ts::temp_dir dir;
    ASSERT_TRUE(ts::write_file(dir / "x.cfg", small_cfg()));
    ASSERT_TRUE(ts::write_file(dir / "x.src", "old"));
    ts::run_result res = vandro({"-r", "x.cfg"}, {.cwd = dir.path, .input = r.input});
    EXPECT_EQ(res.err.rfind(ask, 0), 0u) << r.input << res.err;
    if (r.yes) {
      EXPECT_EQ(res.status, 0) << r.input;
      EXPECT_EQ(res.err, ts::text(ask + "Wrote on 'x.src'.\n")) << r.input;
      // The fallback is "old", so a missing file fails this check just as an unchanged one does.
      EXPECT_NE(ts::read_file(dir / "x.src").value_or("old"), "old") << r.input;
    } else {
      EXPECT_EQ(res.status, 1) << r.input;
      EXPECT_EQ(res.err, ts::text(ask + "O.K. Stopped.\n")) << r.input;
      EXPECT_EQ(ts::read_file(dir / "x.src").value_or(""), "old") << r.input;
    }
  }
}

TEST(driver, asks_only_in_plain_r_mode_without_q_and_only_for_existing_output) {
  struct row { std::vector<std::string> args; bool output_exists; bool asks; };
  const row rows[] = {
      {{"-r", "x.cfg"}, true, true},
      {{"-rq", "x.cfg"}, true, false},
      {{"-r", "-q", "x.cfg"}, true, false},
      {{"-q", "-r", "x.cfg"}, true, false},
      {{"-r", "x.cfg"}, false, false},
      {{"-rc", "x.cfg"}, true, false},
  };
  for (const row &r : rows) {
    ts::temp_dir dir;
    ASSERT_TRUE(ts::write_file(dir / "x.cfg", small_cfg()));
    // Both possible outputs are created, because -r writes x.src and -rc writes x.c; the -rc row
    // would prove nothing without an existing x.c.
    if (r.output_exists) {
      ASSERT_TRUE(ts::write_file(dir / "x.src", "old"));
      ASSERT_TRUE(ts::write_file(dir / "x.c", "old"));
    }
    ts::run_result res = vandro(r.args, {.cwd = dir.path, .input = "n\n"});
    EXPECT_EQ(res.err.find("Overwrite ?") != std::string::npos, r.asks) << res.err;
    // With n as the answer, a question must lead to a refusal. Checking both texts also catches a
    // run that stops without having asked.
    EXPECT_EQ(res.err.find("O.K. Stopped.") != std::string::npos, r.asks) << res.err;
  }
}

TEST(driver, source_modes_never_ask_and_overwrite_their_outputs) {
  // The doubled backslashes are C++ escapes; the file itself holds single ones, as in \e and
  // \b2,d.
  const std::string source =
      "name           : Test\n"
      "pins           : 24\n"
      "upper_position : HIGH_BIT\n"
      "bit_image_mode : \\e 3 \\x18\n"
      "send_bit_image : \\e *' \\b2,d\n"
      "normal_mode    : \\e @\n"
      "skip_spaces    : \\e \\  \\b2,d\n";
  struct row { std::vector<std::string> args; const char *output; };
  const row rows[] = {{{"x.src"}, "x.cfg"}, {{"x"}, "x.cfg"}, {{"-c", "x"}, "x.c"}};
  for (const row &r : rows) {
    ts::temp_dir dir;
    ASSERT_TRUE(ts::write_file(dir / "x.src", source));
    ASSERT_TRUE(ts::write_file(dir / r.output, "old"));
    ts::run_result res = vandro(r.args, {.cwd = dir.path, .input = "n\n"});
    EXPECT_EQ(res.status, 0) << res.err;
    // Standard error is searched for fragments instead of being compared whole, so other messages
    // from the conversion do not fail the test.
    EXPECT_EQ(res.err.find("Overwrite"), std::string::npos) << res.err;
    EXPECT_NE(res.err.find("Wrote on '" + std::string(r.output) + "'."), std::string::npos)
        << res.err;
    EXPECT_NE(ts::read_file(dir / r.output).value_or("old"), "old");
    // The new file took the old one's place; no temporary file is left beside it.
    std::vector<std::string> names{"x.src", r.output};
    // The input is listed first above but sorts after x.c and x.cfg, so the names are put in order
    // before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(ts::list_dir(dir.path), names);
  }
}

TEST(driver, inputs_that_are_not_regular_files_are_refused_before_use) {
  // A folder, a FIFO (whose open would wait for a writer) or a device never holds a definition:
  // each is refused before it is opened, nothing is written, and the run never waits.
  enum kind { folder, fifo, device };
  // name is the file the driver has to arrive at from the arguments: a bare d becomes d.src
  // without options or with -c, and d.cfg with -r.
  struct row { std::vector<std::string> args; std::string name; kind k; };
  const row rows[] = {
      {{"d.src"}, "d.src", folder},  {{"-c", "d"}, "d.src", folder},
      {{"-rc", "d.cfg"}, "d.cfg", folder}, {{"-r", "d"}, "d.cfg", folder},
      {{"d"}, "d.src", fifo},        {{"-r", "d.cfg"}, "d.cfg", fifo},
      {{"-rc", "d.cfg"}, "d.cfg", device}, {{"d.src"}, "d.src", device},
  };
  for (const row &r : rows) {
    // Wine makes no FIFOs; its device is the NUL name that every folder has.
    if (ts::windows && r.k == fifo) continue;
    const bool nul = ts::windows && r.k == device;
    ts::temp_dir dir;
    std::error_code e;
    if (r.k == folder) {
      ASSERT_TRUE(std::filesystem::create_directory(dir / r.name));
    } else if (r.k == fifo) {
      ASSERT_EQ(ts::run({"/usr/bin/mkfifo", dir / r.name}).status, 0);
    } else if (!nul) {
      // /dev/zero supplies bytes without end, so a driver that tried to read it up to the end of
      // the file would not finish.
      std::filesystem::create_symlink("/dev/zero", dir / r.name, e);
    }
    // e is set by the symbolic-link branch alone; in the other cases it is still clear and this
    // check passes.
    ASSERT_FALSE(e) << e.message();
    const std::string name = nul ? "NUL" : r.name;
    std::vector<std::string> args = r.args;
    // The file name is the last argument in each row, so replacing it keeps the options.
    if (nul) args.back() = name;
    // The time limit turns a blocked open or an endless read into a failed check instead of a
    // hanging test run.
    ts::run_result res = vandro(args, {.cwd = dir.path, .timeout_seconds = 20});
    EXPECT_FALSE(res.timed_out) << name;
    EXPECT_EQ(res.status, 1) << name;
    EXPECT_EQ(res.err, ts::text(name + ": *ERROR* Not a regular file.\n")) << name;
    // The folder must hold what the test put there and nothing more; in the NUL case nothing was
    // created, so it must be empty.
    EXPECT_EQ(ts::list_dir(dir.path), nul ? std::vector<std::string>{} :
                                            std::vector<std::string>{r.name});
  }
}
