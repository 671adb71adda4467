// What only POSIX can show of vandro's outputs: a FIFO of the output's name is written for its
// reader, who gets every byte of what a regular file of that name would hold, whether the reader
// is there first or comes only later (vandro waits for it, as any writer of a FIFO does); a run
// never says it wrote bytes that no reader took.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

ts::run_result vandro(const std::string &cwd, std::vector<std::string> args) {
  args.insert(args.begin(), ts::program("vandro"));
  return ts::run(args, {.cwd = cwd, .timeout_seconds = 30});
}

// Everything a reader of the FIFO gets until every writer has closed it.
std::string read_fifo(const std::string &fifo) {
  std::string got;
  int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "(cannot open)";
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) got.append(buffer, size_t(n));
  close(fd);
  return got;
}

// A reader waiting to open the FIFO is let go: it gets nothing more than it had.
void release_reader(const std::string &fifo) {
  int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) close(fd);
}

const char *const source =
    "name : fifo\npins : 24\nupper_position : HIGH_BIT\nbit_image_mode : \\e *\\x27\\b2\n"
    "send_bit_image :\nnormal_mode : \\e @\nskip_spaces : \\e \\  \\b2,d*v\n";

TEST(vandro_fifo, an_output_fifo_gets_every_byte_for_its_reader) {
  struct mode { std::vector<std::string> args; std::string input, output; };
  const mode modes[] = {
      {{"x.src"}, "x.src", "x.cfg"},
      {{"-c", "x.src"}, "x.src", "x.c"},
      {{"-rq", "x.cfg"}, "x.cfg", "x.src"},
      {{"-rc", "x.cfg"}, "x.cfg", "x.c"},
  };
  // The definition as a source and as a binary file, and each mode's output into a regular file.
  ts::temp_dir plain;
  ASSERT_TRUE(ts::write_file(plain / "x.src", source));
  ASSERT_EQ(vandro(plain.path, {"x.src"}).status, 0);
  const std::string inputs[] = {source, ts::read_file(plain / "x.cfg").value_or("")};
  for (const mode &m : modes) {
    for (bool reader_first : {true, false}) {
      SCOPED_TRACE(m.args.front() + (reader_first ? ", reader first" : ", reader later"));
      const std::string &input = m.input == "x.src" ? inputs[0] : inputs[1];
      ts::temp_dir regular, dir;
      ASSERT_TRUE(ts::write_file(regular / m.input, input));
      ts::run_result expected = vandro(regular.path, m.args);
      ASSERT_EQ(expected.status, 0) << expected.err;
      const std::string bytes = ts::read_file(regular / m.output).value_or("(missing)");

      ASSERT_TRUE(ts::write_file(dir / m.input, input));
      const std::string fifo = dir / m.output;
      ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
      std::atomic<bool> read_done{false};
      auto run = std::async(std::launch::async, [&] {
        ts::run_result r = vandro(dir.path, m.args);
        // A reader that still waits for a writer, or comes after the run, is let go.
        while (!read_done) {
          release_reader(fifo);
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return r;
      });
      // A later reader comes once the run has ended or has waited a while for one.
      if (!reader_first) run.wait_for(std::chrono::seconds(1));
      std::string got = read_fifo(fifo);
      read_done = true;
      ts::run_result r = run.get();
      EXPECT_FALSE(r.timed_out);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, expected.out);
      EXPECT_EQ(r.err, expected.err);
      EXPECT_EQ(got, bytes);
      std::vector<std::string> names{m.input, m.output};
      std::sort(names.begin(), names.end());
      EXPECT_EQ(ts::list_dir(dir.path), names);  // no temporary left
    }
  }
}

TEST(vandro_fifo, a_reader_that_leaves_early_fails_the_run) {
  // A definition of about 8 KiB, which a pipe of one 4 KiB page cannot take at once.
  std::string big = source;
  big += "bit_row_header :";
  for (int line = 0; line < 8; ++line) big += "\t" + std::string(1000, 'A') + "\n";
  ts::temp_dir plain;
  ASSERT_TRUE(ts::write_file(plain / "x.src", big));
  ASSERT_EQ(vandro(plain.path, {"x.src"}).status, 0);
  const std::string cfg = ts::read_file(plain / "x.cfg").value_or("");
  ASSERT_GT(cfg.size(), 8000u);

  struct mode { std::vector<std::string> args; std::string input, input_bytes, output, report; };
  const mode modes[] = {
      {{"x.src"}, "x.src", big, "x.cfg",
       "x.src: minimal_unit: 8000\nx.src: maximal_unit: 32767\nx.src: dpi: 180\n"},
      {{"-rq", "x.cfg"}, "x.cfg", cfg, "x.src", ""},
  };
  for (const mode &m : modes) {
    SCOPED_TRACE(m.args.front());
    ts::temp_dir dir;
    ASSERT_TRUE(ts::write_file(dir / m.input, m.input_bytes));
    const std::string fifo = dir / m.output;
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The reader is there before the run, with a pipe of one page; it leaves as soon as the
    // first bytes arrive, while the run still has most of its output to write.
    int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // not the run's
    ASSERT_GE(fd, 0);
    ASSERT_GE(fcntl(fd, F_SETPIPE_SZ, 4096), 0);
    auto run = std::async(std::launch::async, [&] { return vandro(dir.path, m.args); });
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 30000), 1);
    close(fd);
    ts::run_result r = run.get();
    EXPECT_FALSE(r.timed_out);
    EXPECT_FALSE(r.signalled);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, m.report + m.output + ": *ERROR* Write error.\nStopped.\n");
  }
}

}  // namespace
