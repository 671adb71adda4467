// The lumsen program against a real spooler: a private CUPS scheduler with a capture backend,
// reached through libcups natively and through Wine's spooler (which maps CUPS queues to
// Windows printers) in the Win32 build. Each run must make exactly one job named "mirtal" that
// holds exactly the input bytes, or, when it fails, the message, the exit status and no job.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "private_cups.h"
#include "test_console.h"
#include "test_support.h"

namespace {

ts::run_result lumsen(const private_cups &cups, std::vector<std::string> args, ts::run_options options = {}) {
  args.insert(args.begin(), ts::program("lumsen"));
  std::vector<std::pair<std::string, std::string>> env = cups.client_env();
  options.env.insert(options.env.begin(), env.begin(), env.end());
  // Keep a developer's own CUPS settings (~/.cups) out of the run.
  if (!ts::windows) options.env.push_back({"HOME", cups.dir + "/client"});
  return ts::run(args, options);
}

std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>("\x1a\r\n"[i % 3] + (i / 3) * 7);
  return s;
}

std::string usage() {
  return ts::text(
      "\n\n"
      "lumsen Ver.0.1: output data to printer (copy /b <file> PRN:)\n"
      "written by the mirtal tools developers, December 2026\n\n"
      "lumsen [-p<printer_name>] [<file>]\n"
      "default input : stdin\n"
      "default output: stdprn\n");
}

TEST(LumsenCups, EachRunIsOneJobWithExactlyTheInputBytes) {
  private_cups cups;
  REQUIRE_PRIVATE_CUPS(cups);
  ts::temp_dir dir;
  size_t sizes[] = {0, 1, 4096, 4097, 10 * 1024 * 1024};
  enum mode { argument, redirected, piped };
  size_t jobs_before = 0;
  for (size_t size : sizes) {
    std::string data = pattern(size);
    ASSERT_TRUE(ts::write_file(dir / "data.bin", data));
    for (mode m : {argument, redirected, piped}) {
      SCOPED_TRACE(std::to_string(size) + (m == argument ? " bytes named" : m == redirected ? " bytes redirected" : " bytes piped"));
      ts::run_options o;
      std::vector<std::string> args;
      if (m == argument) args.push_back(dir / "data.bin");
      if (m == redirected) o.input_file = dir / "data.bin";
      if (m == piped) o.input = data;
      ts::run_result r = lumsen(cups, args, o);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      std::vector<cups_job> jobs = cups.jobs();
      if (size == 0) {
        // CUPS holds no empty documents. Natively the job is closed without one, and CUPS ends
        // it unprinted; Wine's spooler hands nothing to CUPS at all.
        ASSERT_EQ(jobs.size(), jobs_before + (ts::windows ? 0 : 1));
        if (!ts::windows) {
          EXPECT_EQ(jobs.back().name, "mirtal");
          EXPECT_EQ(jobs.back().state, "aborted");
          EXPECT_FALSE(cups.captured(jobs.back()).has_value());
        }
        jobs_before = jobs.size();
        continue;
      }
      ASSERT_EQ(jobs.size(), jobs_before + 1) << "one run, one job";
      jobs_before = jobs.size();
      const cups_job &job = jobs.back();
      EXPECT_EQ(job.name, "mirtal");
      EXPECT_EQ(job.queue, "Laser");
      EXPECT_EQ(job.state, "completed");
      std::optional<std::string> got = cups.captured(job);
      ASSERT_TRUE(got.has_value()) << "nothing captured for job " << job.id;
      EXPECT_EQ(got->size(), data.size());
      EXPECT_TRUE(*got == data) << "the captured bytes differ from the input";
    }
  }
}

TEST(LumsenCups, PrintsOnTheNamedPrinterOrTheDefaultOne) {
  private_cups cups;
  REQUIRE_PRIVATE_CUPS(cups);
  ts::temp_dir dir;
  std::string data = "\x1b@raw\x1a\r\n\x0c";
  ASSERT_TRUE(ts::write_file(dir / "data.bin", data));
  struct row {
    std::vector<std::string> args;
    const char *queue;
    std::string lpdest;  // natively: the user's default destination, which CUPS puts first
  } rows[] = {
      {{"-pLaser", "-q", dir / "data.bin", "-pOther"}, "Laser", ""},
      {{"-pOther", dir / "data.bin"}, "Other", ""},
      {{dir / "data.bin"}, "Laser", ""},  // the scheduler's default
      {{dir / "data.bin"}, "Other", "Other"},
  };
  size_t n = 0;
  for (const row &r : rows) {
    SCOPED_TRACE(r.queue);
    // Under Wine the spooler reads only the environment the test program started with.
    if (ts::windows && !r.lpdest.empty()) continue;
    ts::run_options o;
    if (!r.lpdest.empty()) o.env.push_back({"LPDEST", r.lpdest});
    ts::run_result run = lumsen(cups, r.args, o);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<cups_job> jobs = cups.jobs();
    ASSERT_EQ(jobs.size(), ++n);
    EXPECT_EQ(jobs.back().queue, r.queue);
    EXPECT_EQ(cups.captured(jobs.back()), data);
  }
}

TEST(LumsenCups, FailsBeforeMakingAJob) {
  private_cups cups;
  REQUIRE_PRIVATE_CUPS(cups);
  ts::temp_dir dir;
  ASSERT_TRUE(ts::write_file(dir / "data.bin", "data"));
  std::string long_name(300, 'x');
  for (int i = 0; i < 300; i++) long_name[i] = static_cast<char>('a' + i % 26);
  // CUPS's status for an unknown destination is client-error-not-found (0x0406); Wine's
  // spooler gives ERROR_INVALID_PRINTER_NAME, and ERROR_INVALID_PARAMETER for an empty name.
  int not_found = ts::windows ? 1801 : 1030;
  int empty_name = ts::windows ? 87 : 1030;
  std::string device = ts::windows ? "CON" : "/dev/null";
  struct row {
    std::vector<std::string> args;
    std::string input_file;  // standard input; empty: the null device
    int status;
    std::string err;
  } rows[] = {
      {{"-pNoSuch", dir / "data.bin"}, dir / "data.bin", 3,
       "OpenPrinter() failed for \"NoSuch\", error code = " + std::to_string(not_found)},
      {{"-p", dir / "data.bin"}, "", 3, "OpenPrinter() failed for \"\", error code = " + std::to_string(empty_name)},
      {{"-p" + long_name, dir / "data.bin"}, "", 3,
       "OpenPrinter() failed for \"" + long_name.substr(0, 255) + "\", error code = " + std::to_string(not_found)},
      {{"-pLaser", dir / "missing.bin"}, "", 1, "Cannot open " + dir / "missing.bin" + "."},
      {{"-pLaser", device}, dir / "data.bin", 2, "Input device is a character device." + usage()},
      {{"-pLaser"}, "", 2, "Input device is a character device." + usage()},
  };
  ASSERT_TRUE(share_a_console_with_children());
  for (const row &r : rows) {
    SCOPED_TRACE(r.err);
    ts::run_result run = lumsen(cups, r.args, {.input_file = r.input_file});
    EXPECT_EQ(run.status, r.status);
    EXPECT_EQ(run.err, r.err);
  }
  EXPECT_TRUE(cups.jobs().empty());
}

// CUPS refuses the job itself on a queue that rejects jobs. Wine's spooler spools the job
// itself and hands it to CUPS only after lumsen has ended it; it does not pass CUPS's refusal
// back (lumsen.exe exits 0 there and no job is made), so the case is for the native spooler.
TEST(LumsenCups, ReportsARefusedJob) {
  if (ts::windows) GTEST_SKIP() << "Wine's spooler does not report a job that CUPS refuses";
  private_cups cups;
  REQUIRE_PRIVATE_CUPS(cups);
  ts::temp_dir dir;
  ASSERT_TRUE(ts::write_file(dir / "data.bin", "data"));
  ts::run_result r = lumsen(cups, {"-pClosed", dir / "data.bin"});
  EXPECT_EQ(r.status, 4);
  // client-error-not-accepting-jobs (0x0506)
  EXPECT_EQ(r.err, "StartDocPrinter() failed for \"Closed\", error code = 1286");
  EXPECT_TRUE(cups.jobs().empty());
}

// The scheduler dies before the job is ended. Wine's spooler keeps the job's data itself and
// hands the job to CUPS only when lumsen ends it, so the end must fail there. Natively the
// case is in lumsen_cups_posix_test.cpp, which can tell when the last block has reached the
// scheduler.
TEST(LumsenCups, ReportsAnEndThatNoSchedulerTakes) {
  if (!ts::windows) GTEST_SKIP() << "natively: LumsenCups.ReportsAnEndThatTheSchedulerNeverAnswered";
  private_cups cups;
  REQUIRE_PRIVATE_CUPS(cups);
  ts::run_result r = lumsen(cups, {"-pLaser"}, {.input = pattern(100 * 4096),
                                               .before_input_end = [&] { cups.stop(); }});
  EXPECT_EQ(r.status, 6) << r.err;
  EXPECT_EQ(r.err.rfind("EndDocPrinter() failed for \"Laser\", error code = ", 0), 0u) << r.err;
  EXPECT_TRUE(ts::list_dir(cups.local("out/Laser")).empty());
}

// A folder as input: natively the read fails and the job is canceled; Windows does not open it.
TEST(LumsenCups, NeverPrintsAFolder) {
  private_cups cups;
  REQUIRE_PRIVATE_CUPS(cups);
  ts::temp_dir dir;
  ts::run_result r = lumsen(cups, {"-pLaser", dir.path});
  std::vector<cups_job> jobs = cups.jobs();
  if (ts::windows) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Cannot open " + dir.path + ".");
    EXPECT_TRUE(jobs.empty());
    return;
  }
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.err, "Cannot read " + dir.path + ".");
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].state, "canceled");
  EXPECT_FALSE(cups.captured(jobs[0]).has_value());
}

}  // namespace
