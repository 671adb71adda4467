// lumsen against a private CUPS scheduler in cases that need POSIX calls in the test itself:
// the input comes through a named pipe that the test feeds while it stops the scheduler.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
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

// Waits until lumsen has read everything from the pipe and the scheduler holds the job's
// document up to at least `at_least` bytes (what it has written to its spool folder).
void wait_for_spooled(int fd, const private_cups &cups, std::uintmax_t at_least) {
  for (int i = 0; i < 600; i++) {
    int unread = -1;
    std::uintmax_t spooled = 0;
    std::error_code ec;
    // The document arrives in a request file of the spool folder, the largest file there.
    for (const auto &e : std::filesystem::directory_iterator(cups.dir + "/spool", ec))
      spooled = std::max(spooled, e.is_regular_file(ec) ? e.file_size(ec) : 0);
    if (ioctl(fd, FIONREAD, &unread) == 0 && unread == 0 && spooled >= at_least) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// The scheduler dies after the last full block and before the document is finished: no answer
// comes for the end of the document, so the job is not reported as printed.
TEST(LumsenCups, ReportsAnEndThatTheSchedulerNeverAnswered) {
  private_cups cups;
  REQUIRE_PRIVATE_CUPS(cups);
  ts::temp_dir dir;
  std::string fifo = dir / "input";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  constexpr size_t size = 100 * 4096;
  std::thread feeder([&] {
    int fd = open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    write_all(fd, pattern(size));
    wait_for_spooled(fd, cups, size);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cups.stop();
    close(fd);  // lumsen sees the end of its input only now, and ends the document
  });
  ts::run_result r = ts::run({ts::program("lumsen"), "-pLaser", fifo}, {.env = cups.client_env()});
  feeder.join();
  EXPECT_EQ(r.status, 6) << r.err;
  EXPECT_FALSE(r.signalled);
  EXPECT_EQ(r.err.rfind("EndDocPrinter() failed for \"Laser\", error code = ", 0), 0u) << r.err;
  EXPECT_TRUE(ts::list_dir(cups.local("out/Laser")).empty());
}

}  // namespace
