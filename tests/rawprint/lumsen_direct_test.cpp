// lumsen's destinations without a spooler, against real peers: "-psocket://" against a TCP
// listener on 127.0.0.1 in the test (natively and, in the Win32 build, through Winsock under
// Wine), including listeners that never take the bytes, and "-pfile:" refusing what is not a
// device. Every byte the listener receives is compared with the input.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "test_listener.h"
#include "test_support.h"

namespace {

std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>("\x1a\r\n"[i % 3] + (i / 3) * 7);
  return s;
}

std::string socket_url(int port) { return "-psocket://127.0.0.1:" + std::to_string(port); }

// The message, with the system's reason checked exactly only natively (Wine words its own).
void expect_message(const std::string &err, const std::string &start, const char *native_reason) {
  if (ts::windows)
    EXPECT_EQ(err.rfind(start, 0), 0u) << err;
  else
    EXPECT_EQ(err, start + native_reason + ".");
}

// One size per CTest entry, so that the large ones (slow under Wine) have a time-out each.
class LumsenSocketSizes : public testing::TestWithParam<size_t> {};

TEST_P(LumsenSocketSizes, ThePrinterGetsExactlyTheInputAndHasClosedBeforeSuccess) {
  ts::temp_dir dir;
  const size_t size = GetParam();
  std::string data = pattern(size);
  ASSERT_TRUE(ts::write_file(dir / "data.bin", data));
  for (bool piped : {false, true}) {
    SCOPED_TRACE(std::to_string(size) + (piped ? " bytes piped" : " bytes named"));
    test_listener l;
    // The printer closes its side a little after the end: lumsen must wait for it.
    ASSERT_TRUE(start_listener(l, {.close_delay_ms = 200}));
    std::vector<std::string> args = {ts::program("lumsen"), socket_url(l.port)};
    ts::run_options o;
    if (piped)
      o.input = data;
    else
      args.push_back(dir / "data.bin");
    ts::run_result r = ts::run(args, o);
    bool closed_before_exit = l.closed;
    wait_for_client(l);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(l.saw_end);
    EXPECT_TRUE(closed_before_exit) << "lumsen ended before the printer closed the connection";
    EXPECT_EQ(l.received.size(), data.size());
    EXPECT_TRUE(l.received == data) << "the received bytes differ from the input";
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, LumsenSocketSizes,
                         testing::Values(size_t{0}, size_t{1}, size_t{4096}, size_t{4097},
                                         size_t{32} << 20));

TEST(LumsenSocket, APrinterThatDropsTheJobIsAFailure) {
  ts::temp_dir dir;
  ASSERT_TRUE(ts::write_file(dir / "data.bin", pattern(size_t{32} << 20)));
  struct drop_case {
    const char *what;
    listener_options options;
    int status;
    const char *message;
    const char *native_reason;
  };
  const drop_case cases[] = {
      {"reset mid-job", {.reset_after = 64 * 1024}, 5, "Cannot send to ", "Connection reset by peer"},
      {"reset instead of a close", {.reset_at_end = true}, 6, "Cannot end the job on ",
       "Connection reset by peer"},
  };
  for (const drop_case &c : cases) {
    SCOPED_TRACE(c.what);
    test_listener l;
    ASSERT_TRUE(start_listener(l, c.options));
    ts::run_result r = ts::run({ts::program("lumsen"), socket_url(l.port), dir / "data.bin"});
    wait_for_client(l);
    EXPECT_EQ(r.status, c.status) << r.err;
    expect_message(r.err, c.message + std::string("127.0.0.1:") + std::to_string(l.port) + ": ",
                   c.native_reason);
  }
}

// A job counts as printed only when the printer has acknowledged every byte. A printer that
// closes at once after accepting the connection (its end arrives before the data, which it
// answers with a reset) and one that resets the connection after the end of the data have not
// printed it, however the race between their close and the data goes: 200 runs of each, with a
// single byte and with a full block, never end with status 0. The printer that closes normally
// gets the same 200 runs, every one status 0 with every byte received.
struct acknowledgement_case {
  const char *what;
  listener_options options;
  bool prints;
};

void PrintTo(const acknowledgement_case &c, std::ostream *os) { *os << c.what; }

class LumsenSocketAcknowledgement : public testing::TestWithParam<acknowledgement_case> {};

TEST_P(LumsenSocketAcknowledgement, OnlyAcknowledgedBytesCountAsPrinted) {
  const acknowledgement_case &c = GetParam();
  ts::temp_dir dir;
  const std::string sizes[] = {pattern(1), pattern(4096)};
  ASSERT_TRUE(ts::write_file(dir / "1.bin", sizes[0]));
  ASSERT_TRUE(ts::write_file(dir / "4096.bin", sizes[1]));
  std::map<int, int> statuses;
  for (int run = 0; run < 200; run++) {
    const std::string &data = sizes[run % 2];
    SCOPED_TRACE(std::string(c.what) + ", run " + std::to_string(run) + ", " +
                 std::to_string(data.size()) + " bytes");
    test_listener l;
    ASSERT_TRUE(start_listener(l, c.options));
    const std::string name = "127.0.0.1:" + std::to_string(l.port);
    ts::run_result r = ts::run({ts::program("lumsen"), socket_url(l.port),
                                dir / (std::to_string(data.size()) + ".bin")});
    wait_for_client(l);
    statuses[r.status]++;
    if (c.prints) {
      ASSERT_EQ(r.status, 0) << r.err;
      ASSERT_EQ(r.err, "");
      ASSERT_TRUE(l.received == data) << "the received bytes differ from the input";
      continue;
    }
    // Which step sees the failure depends on when the reset comes: a send after it, or the end.
    ASSERT_TRUE(r.status == 5 || r.status == 6) << "status " << r.status << ": " << r.err;
    const std::string start = (r.status == 5 ? "Cannot send to " : "Cannot end the job on ") + name + ": ";
    ASSERT_EQ(r.err.rfind(start, 0), 0u) << r.err;
    ASSERT_GT(r.err.size(), start.size() + 1) << "no reason in: " << r.err;
    ASSERT_EQ(r.err.back(), '.') << r.err;
  }
  std::string counts;
  for (auto [status, n] : statuses) counts += " status " + std::to_string(status) + ": " + std::to_string(n);
  std::printf("%s, 200 runs:%s\n", c.what, counts.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Printers, LumsenSocketAcknowledgement,
    testing::Values(acknowledgement_case{"accept then close", {.close_at_once = true}, false},
                    acknowledgement_case{"reset at the end", {.reset_at_end = true}, false},
                    acknowledgement_case{"normal close", {}, true}),
    [](const testing::TestParamInfo<acknowledgement_case> &i) {
      return std::string(i.param.options.close_at_once  ? "AcceptThenClose"
                         : i.param.options.reset_at_end ? "ResetAtTheEnd"
                                                        : "NormalClose");
    });

// An input that cannot be read to its end (natively a folder opens and its read fails; Windows
// does not open one): the printer sees a reset, never a clean end of a cut-off job.
TEST(LumsenSocket, AnUnreadableInputResetsTheConnection) {
  if (ts::windows) GTEST_SKIP() << "a folder does not open as input on Windows";
  ts::temp_dir dir;
  test_listener l;
  ASSERT_TRUE(start_listener(l));
  ts::run_result r = ts::run({ts::program("lumsen"), socket_url(l.port), dir.path});
  wait_for_client(l);
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.err, "Cannot read " + dir.path + ".");
  EXPECT_FALSE(l.saw_end);
  EXPECT_EQ(l.received, "");
}

TEST(LumsenSocket, UnreachableOrMalformedDestinationsAreRefused) {
  ts::temp_dir dir;
  ASSERT_TRUE(ts::write_file(dir / "data.bin", "data"));
  int port = closed_port();
  ASSERT_NE(port, 0);
  ts::run_result r = ts::run({ts::program("lumsen"), socket_url(port), dir / "data.bin"});
  EXPECT_EQ(r.status, 8);
  expect_message(r.err, "Cannot connect to 127.0.0.1:" + std::to_string(port) + ": ",
                 "Connection refused");

  for (const char *bad : {"socket://", "socket://:9100", "socket://host:", "socket://host:0",
                          "socket://host:65536", "socket://host:91x", "socket://[::1",
                          "socket://host/queue", "file:"}) {
    SCOPED_TRACE(bad);
    r = ts::run({ts::program("lumsen"), std::string("-p") + bad, dir / "data.bin"});
    EXPECT_EQ(r.status, 8);
    EXPECT_EQ(r.err, std::string("Bad destination ") + bad + ".");
  }
}

TEST(LumsenDevice, NeverCreatesOrOverwritesAFile) {
  ts::temp_dir dir;
  ASSERT_TRUE(ts::write_file(dir / "data.bin", "data"));
  ASSERT_TRUE(ts::write_file(dir / "old.prn", "old job"));
  struct device_case {
    std::string path;
    const char *native_reason;
  };
  const device_case cases[] = {
      {dir / "missing", "No such file or directory"},
      {dir / "old.prn", "a regular file is not a printer device"},
      {dir.path, "Is a directory"},
  };
  for (const device_case &c : cases) {
    SCOPED_TRACE(c.path);
    ts::run_result r = ts::run({ts::program("lumsen"), "-pfile:" + c.path, dir / "data.bin"});
    EXPECT_EQ(r.status, 8);
    expect_message(r.err, "Cannot open " + c.path + ": ", c.native_reason);
  }
  EXPECT_EQ(ts::list_dir(dir.path), (std::vector<std::string>{"data.bin", "old.prn"}));
  EXPECT_EQ(ts::read_file(dir / "old.prn"), "old job");
}

}  // namespace
