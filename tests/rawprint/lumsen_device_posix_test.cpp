// "-pfile:" against what stands in for a printer device natively: a FIFO read by a helper
// process (the bytes it receives are compared with the input), a FIFO whose reader quits part
// way (a reported failure, never death by SIGPIPE), a FIFO nobody reads (refused at once, no
// hang), and /dev/full (every write fails).
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "test_support.h"

namespace {

std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>((i * 131) >> 3);
  return s;
}

// Opens the FIFO's reading end here, so that a writer finds a reader at once, and forks a
// helper that copies everything that comes through it into `out` until the writer closes, or
// until `quit_after` bytes have come, when it quits without reading more.
pid_t start_reader(const std::string &fifo, const std::string &out, size_t quit_after = SIZE_MAX) {
  int in = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  if (in < 0) return -1;
  pid_t pid = fork();
  if (pid != 0) {
    close(in);
    return pid;
  }
  int to = open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  char buf[65536];
  bool had_writer = false;
  size_t total = 0;
  while (total < quit_after) {
    // Before any writer came, a read gives 0 at once; the end is a hang-up after data.
    pollfd p = {in, POLLIN, 0};
    if (poll(&p, 1, 60000) <= 0) _exit(2);
    ssize_t n = read(in, buf, std::min(sizeof buf, quit_after - total));
    if (n > 0) {
      had_writer = true;
      total += static_cast<size_t>(n);
      if (write(to, buf, static_cast<size_t>(n)) != n) _exit(3);
    } else if (n == 0 && (had_writer || (p.revents & POLLHUP))) {
      break;
    } else if (n < 0 && errno != EAGAIN) {
      _exit(4);
    }
  }
  _exit(close(to) == 0 ? 0 : 5);
}

TEST(LumsenDevice, AFifoReadByAHelperGetsExactlyTheInput) {
  ts::temp_dir dir;
  const std::string fifo = dir / "lp0";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (size_t size : {size_t{1}, size_t{4096}, size_t{4097}, size_t{3} << 20}) {
    SCOPED_TRACE(size);
    std::string data = pattern(size);
    const std::string out = dir / ("got-" + std::to_string(size));
    pid_t reader = start_reader(fifo, out);
    ASSERT_GT(reader, 0);
    ts::run_result r = ts::run({ts::program("lumsen"), "-pfile:" + fifo}, {.input = data});
    int st = 0;
    ASSERT_EQ(waitpid(reader, &st, 0), reader);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    EXPECT_TRUE(ts::read_file(out) == data) << "the device got other bytes than the input";
  }
}

// The reader takes 8 KiB and quits while lumsen still has 3 MiB to write: the write fails with
// EPIPE, which is reported like any other write failure, for the named and the piped input.
TEST(LumsenDevice, AReaderThatQuitsIsAFailedWriteNotASignal) {
  ts::temp_dir dir;
  const std::string fifo = dir / "lp0";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string data = pattern(size_t{3} << 20);
  ASSERT_TRUE(ts::write_file(dir / "data.bin", data));
  for (bool piped : {false, true}) {
    SCOPED_TRACE(piped ? "piped" : "named");
    const std::string out = dir / (piped ? "got-piped" : "got-named");
    pid_t reader = start_reader(fifo, out, 8192);
    ASSERT_GT(reader, 0);
    std::vector<std::string> args = {ts::program("lumsen"), "-pfile:" + fifo};
    ts::run_options o;
    if (piped)
      o.input = data;
    else
      args.push_back(dir / "data.bin");
    ts::run_result r = ts::run(args, o);
    int st = 0;
    ASSERT_EQ(waitpid(reader, &st, 0), reader);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_EQ(r.err, "Cannot write to " + fifo + ": Broken pipe.");
    EXPECT_TRUE(ts::read_file(out) == data.substr(0, 8192)) << "the reader got other bytes";
  }
}

TEST(LumsenDevice, ReportsADeviceThatIsNotThereOrRefusesWrites) {
  ts::temp_dir dir;
  const std::string fifo = dir / "lp0";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ts::run_result r = ts::run({ts::program("lumsen"), "-pfile:" + fifo}, {.input = "data"});
  EXPECT_EQ(r.status, 8);
  EXPECT_EQ(r.err, "Cannot open " + fifo + ": No such device or address.");

  r = ts::run({ts::program("lumsen"), "-pfile:/dev/full"}, {.input = pattern(10000)});
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.err, "Cannot write to /dev/full: No space left on device.");
}

}  // namespace
