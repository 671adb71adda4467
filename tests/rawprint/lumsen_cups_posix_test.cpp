// lumsen against a private CUPS scheduler in cases that need POSIX calls in the test itself:
// the input comes through a named pipe that the test feeds while it stops the scheduler.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "private_cups.h"
#include "test_support.h"

namespace {

std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>("\x1a\r\n"[i % 3] + (i / 3) * 7);
  return s;
}

void write_all(int fd, const std::string &data) {
  for (size_t done = 0; done < data.size();) {
    ssize_t w = write(fd, data.data() + done, data.size() - done);
    if (w <= 0) return;
    done += static_cast<size_t>(w);
  }
}

// The scheduler goes away while the job streams: the write fails and the job is abandoned.
TEST(LumsenCups, ReportsAWriteThatTheSchedulerNoLongerTakes) {
  private_cups cups;
  REQUIRE_PRIVATE_CUPS(cups);
  ts::temp_dir dir;
  signal(SIGPIPE, SIG_IGN);  // lumsen stops reading when it fails
  std::string fifo = dir / "input";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread feeder([&] {
    int fd = open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    // More than a pipe holds: once this is written, lumsen has started the job and is copying.
    write_all(fd, pattern(256 * 1024));
    cups.stop();
    write_all(fd, pattern(4 * 1024 * 1024));
    close(fd);
  });
  ts::run_result r = ts::run({ts::program("lumsen"), "-pLaser", fifo}, {.env = cups.client_env()});
  feeder.join();
  EXPECT_EQ(r.status, 5) << r.err;
  EXPECT_FALSE(r.signalled);
  EXPECT_EQ(r.err.rfind("WritePrinter() failed for \"Laser\", error code = ", 0), 0u) << r.err;
  EXPECT_TRUE(ts::list_dir(cups.local("out/Laser")).empty());
}

}  // namespace
