// lumsen's logic against the counting spooler: the calls it makes and in which order, the
// bytes it hands over, the printer it picks, and every failure with its message, exit status
// and the state the job is left in. tests/rawprint/lumsen_cups_test.cpp runs the same cases
// against a real CUPS scheduler (and winspool under Wine).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "counting_spooler.h"
#include "lumsen.h"
#include "common/file_io.h"
#include "test_support.h"

namespace {

struct outcome {
  int status;
  std::string err;
};

// Runs lumsen's logic with the counting spooler; standard input reads `input`.
outcome run_logic(const ts::temp_dir &dir, std::vector<std::string> args, const std::string &input = "x") {
  ts::write_file(dir / "stdin.bin", input);
  file_ptr in(fopen((dir / "stdin.bin").c_str(), "rb"));
  file_ptr err(fopen((dir / "stderr.txt").c_str(), "w+b"));
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  int status = run_lumsen(argv, in.get(), err.get(), counting_spooler());
  err.reset();
  return {status, ts::read_file(dir / "stderr.txt").value_or("(no stderr)")};
}

// Bytes with every value, the end-of-file byte and both line-end bytes among them.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>("\x1a\r\n"[i % 3] + (i / 3) * 7);
  return s;
}

std::vector<std::string> job_calls(std::vector<std::string> writes) {
  std::vector<std::string> c = {"open Laser", "start 1 mirtal (null) RAW"};
  c.insert(c.end(), writes.begin(), writes.end());
  c.push_back("end");
  c.push_back("close");
  return c;
}

class Lumsen : public ::testing::Test {
 protected:
  void SetUp() override { reset_counting_spooler(); }
  ts::temp_dir dir;
};

TEST_F(Lumsen, SendsBlocksOf4096AndTheRest) {
  struct row {
    size_t size;
    std::vector<std::string> writes;
  } rows[] = {
      {8192, {"write 4096", "write 4096"}},
      {4097, {"write 4096", "write 1"}},
      {0, {}},
      {1, {"write 1"}},
      {4096, {"write 4096"}},
      {3 * 4096 + 5, {"write 4096", "write 4096", "write 4096", "write 5"}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.size);
    for (bool from_stdin : {false, true}) {
      SCOPED_TRACE(from_stdin ? "standard input" : "file");
      reset_counting_spooler();
      std::string data = pattern(r.size);
      ts::write_file(dir / "data.bin", data);
      outcome o = from_stdin ? run_logic(dir, {"-pLaser"}, data)
                             : run_logic(dir, {"-pLaser", dir / "data.bin"});
      EXPECT_EQ(o.status, 0);
      EXPECT_EQ(o.err, "");
      EXPECT_EQ(counting.calls, job_calls(r.writes));
      EXPECT_EQ(counting.printed, data);
      EXPECT_EQ(counting.state, "closed");
    }
  }
}

TEST_F(Lumsen, PicksThePrinterFromTheArgumentsOrTheDefaultEntry) {
  const std::string profile_call = "profile windows device '' 256";
  std::string long_name(300, 'n');
  for (int i = 0; i < 300; i++) long_name[i] = static_cast<char>('a' + i % 26);
  struct row {
    const char *what;
    std::vector<std::string> args;     // "DATA" stands for the data file
    std::optional<std::string> entry;  // the default printer entry, if there is one
    std::string opened;
    bool consults_default;
  } rows[] = {
      {"scan stops at the file", {"-pLaser", "-q", "DATA", "-pOther"}, "Default,drv,LPT1:", "Laser", false},
      {"empty -p", {"-p", "DATA"}, "Default,drv,LPT1:", "", false},
      {"later -p replaces", {"-pA", "-pB", "DATA"}, std::nullopt, "B", false},
      {"other options ignored", {"-", "-x", "-P", "-Pupper", "DATA"}, "Default,drv,LPT1:", "Default", true},
      {"entry name,driver,port", {"DATA"}, "Fancy Laser,winspool,Ne00:", "Fancy Laser", true},
      {"entry without comma", {"DATA"}, "Plain", "Plain", true},
      {"no entry", {"DATA"}, std::nullopt, "", true},
      {"long -p", {"-p" + long_name, "DATA"}, std::nullopt, long_name.substr(0, 255), false},
      {"long entry", {"DATA"}, std::string(400, 'e'), std::string(255, 'e'), true},
  };
  for (row &r : rows) {
    SCOPED_TRACE(r.what);
    reset_counting_spooler();
    counting.has_profile_entry = r.entry.has_value();
    counting.profile_entry = r.entry.value_or("");
    ts::write_file(dir / "data.bin", "payload\x1a\r\n");
    for (std::string &a : r.args)
      if (a == "DATA") a = dir / "data.bin";
    outcome o = run_logic(dir, r.args, "stdin must not be read");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(counting.opened_name, r.opened);
    EXPECT_EQ(counting.printed, "payload\x1a\r\n");
    ASSERT_FALSE(counting.calls.empty());
    EXPECT_EQ(counting.calls.front() == profile_call, r.consults_default);
  }
}

TEST_F(Lumsen, ReportsEachSpoolerFailureWithItsStatusAndJobState) {
  struct row {
    spooler_op fail;
    int status;
    std::string message;
    std::vector<std::string> calls;
    const char *state;
  } rows[] = {
      {spooler_op::open, 3, "OpenPrinter() failed for \"Laser\", error code = 1801",
       {"open Laser"}, "none"},
      {spooler_op::start, 4, "StartDocPrinter() failed for \"Laser\", error code = 1804",
       {"open Laser", "start 1 mirtal (null) RAW", "abort"}, "aborted"},
      {spooler_op::write, 5, "WritePrinter() failed for \"Laser\", error code = 59",
       {"open Laser", "start 1 mirtal (null) RAW", "write 4096", "write 4096", "abort"}, "aborted"},
      // Ending failed: the job is gone, so the run fails; the printer is not closed.
      {spooler_op::end, 6, "EndDocPrinter() failed for \"Laser\", error code = 6",
       {"open Laser", "start 1 mirtal (null) RAW", "write 4096", "write 4096", "write 100", "end", "abort"},
       "aborted"},
      // Only closing failed: the job is complete and stays so.
      {spooler_op::close, 0, "CloseDocPrinter() failed for \"Laser\", error code = 1722",
       {"open Laser", "start 1 mirtal (null) RAW", "write 4096", "write 4096", "write 100", "end", "close"},
       "ended"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.message);
    reset_counting_spooler();
    counting.fail = r.fail;
    counting.fail_on_write = 2;
    std::string data = pattern(2 * 4096 + 100);
    ts::write_file(dir / "data.bin", data);
    outcome o = run_logic(dir, {"-pLaser", dir / "data.bin"});
    EXPECT_EQ(o.status, r.status);
    EXPECT_EQ(o.err, r.message);
    EXPECT_EQ(counting.calls, r.calls);
    EXPECT_EQ(counting.state, r.state);
    EXPECT_EQ(counting.printed, r.status == 0 ? data : "");
  }
}

TEST_F(Lumsen, RefusesInputItCannotUseBeforeTouchingTheSpooler) {
  std::string device = ts::windows ? "NUL" : "/dev/null";
  outcome o = run_logic(dir, {"-pLaser", device});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err,
            "Input device is a character device.\n\n"
            "lumsen Ver.0.1: output data to printer (copy /b <file> PRN:)\n"
            "written by the mirtal tools developers, December 2026\n\n"
            "lumsen [-p<printer_name>] [<file>]\n"
            "default input : stdin\n"
            "default output: stdprn\n");
  EXPECT_TRUE(counting.calls.empty());

  file_ptr err(fopen((dir / "stderr.txt").c_str(), "w+b"));
  file_ptr in(fopen(device.c_str(), "rb"));
  ASSERT_TRUE(in);
  EXPECT_EQ(run_lumsen({}, in.get(), err.get(), counting_spooler()), 2);
  EXPECT_TRUE(counting.calls.empty());

  std::string missing = dir / "missing.bin";
  o = run_logic(dir, {"-pLaser", missing, "more"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "Cannot open " + missing + ".");
  EXPECT_TRUE(counting.calls.empty());
}

// A folder as input never prints: natively it opens but cannot be read, and what was read so
// far must not print as if it were the whole input; Windows does not open it at all.
TEST_F(Lumsen, NeverPrintsAFolder) {
  outcome o = run_logic(dir, {"-pLaser", dir.path});
  if (ts::windows) {
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Cannot open " + dir.path + ".");
    EXPECT_TRUE(counting.calls.empty());
    return;
  }
  EXPECT_EQ(o.status, 7);
  EXPECT_EQ(o.err, "Cannot read " + dir.path + ".");
  EXPECT_EQ(counting.calls, (std::vector<std::string>{"open Laser", "start 1 mirtal (null) RAW", "abort"}));
  EXPECT_EQ(counting.state, "aborted");
}

}  // namespace
