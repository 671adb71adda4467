// Native half of the test helpers: folders through POSIX calls, programs through fork/exec with
// three pipes read by poll, so a chatty child never blocks on a full pipe.
#include "test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace ts {

const bool windows = false;
const char *const eol = "\n";
const char sep = '/';

std::string self_dir() {
  char buf[4096];
  // readlink writes no terminating null, so the string below is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string p(buf, static_cast<size_t>(n));
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

std::string program(std::string_view name) { return join(self_dir(), name); }

std::string make_temp_dir() {
  const char *base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/mirtal-test-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy. On failure
  // the path is empty, which remove_tree ignores.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) return {};
  return buf.data();
}

void remove_tree(const std::string &path) {
  if (path.empty()) return;
  struct stat st;
  // lstat does not follow a symbolic link, so a link to a folder is unlinked itself and the files
  // behind it stay.
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    if (DIR *d = opendir(path.c_str())) {
      while (dirent *e = readdir(d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        remove_tree(join(path, e->d_name));
      }
      closedir(d);
    }
    // rmdir takes only an empty folder, so the entries have to go first.
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

std::vector<std::string> list_dir(const std::string &path) {
  std::vector<std::string> names;
  if (DIR *d = opendir(path.c_str())) {
    while (dirent *e = readdir(d)) {
      if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
      names.push_back(e->d_name);
    }
    closedir(d);
  }
  // readdir gives no fixed order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

static double now_seconds() {
  // The monotonic clock keeps a change of the system time from moving the deadline in run.
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// The parent feeds the input and collects both outputs in one poll loop, then reaps the child.
// Status -1 means that no child was made; a child that fails before or in execv ends with 127
// instead.
run_result run(const std::vector<std::string> &argv, const run_options &options) {
  run_result r;
  if (argv.empty()) return r;
  int in_pipe[2] = {-1, -1}, out_pipe[2], err_pipe[2];
  bool pipe_input = options.input.has_value();
  if ((pipe_input && pipe(in_pipe) != 0) || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return r;

  pid_t pid = fork();
  if (pid < 0) return r;
  if (pid == 0) {
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
    for (auto &kv : options.env) setenv(kv.first.c_str(), kv.second.c_str(), 1);
    int in_fd;
    if (pipe_input) {
      in_fd = in_pipe[0];
      // If the child kept this write end, it would never see the end of its own standard input.
      close(in_pipe[1]);
    } else {
      in_fd = open(options.input_file.empty() ? "/dev/null" : options.input_file.c_str(), O_RDONLY);
      if (in_fd < 0) _exit(127);
    }
    dup2(in_fd, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // Only 0, 1 and 2 stay: a daemon that the program starts must not hold the pipes open.
    if (in_fd > 2) close(in_fd);
    close(out_pipe[0]);
    close(err_pipe[0]);
    if (out_pipe[1] > 2) close(out_pipe[1]);
    if (err_pipe[1] > 2) close(err_pipe[1]);
    std::vector<char *> args;
    for (auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }

  // Reads report the end of output only when no write end is left open, so the parent has to drop
  // its copies.
  close(out_pipe[1]);
  close(err_pipe[1]);
  size_t written = 0;
  int in_fd = -1;
  if (pipe_input) {
    close(in_pipe[0]);
    in_fd = in_pipe[1];
    // With a blocking descriptor, a large input could stall the parent in write while the child
    // stalls on a full output pipe that nobody reads.
    fcntl(in_fd, F_SETFL, O_NONBLOCK);
    // Writing to a child that has closed its input then fails with EPIPE instead of killing the
    // test program.
    signal(SIGPIPE, SIG_IGN);
    // Empty input leaves nothing to poll for: the hook runs and the child gets its end of input at
    // once.
    if (options.input->empty()) {
      if (options.before_input_end) options.before_input_end();
      close(in_fd);
      in_fd = -1;
    }
  }
  int out_fd = out_pipe[0], err_fd = err_pipe[0];
  double deadline = now_seconds() + options.timeout_seconds;
  // The loop lasts until both outputs have ended; input still unsent by then is dropped.
  while (out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    int left_ms = static_cast<int>((deadline - now_seconds()) * 1000);
    if (left_ms <= 0) {
      kill(pid, SIGKILL);
      r.timed_out = true;
      break;
    }
    // After EINTR the revents are still zero, so nothing is handled and the next round works out
    // the remaining time again.
    if (poll(fds, n, left_ms) < 0 && errno != EINTR) break;
    for (int i = 0; i < n; i++) {
      if (!(fds[i].revents & (POLLIN | POLLOUT | POLLHUP | POLLERR))) continue;
      if (fds[i].fd == in_fd) {
        const std::string &data = *options.input;
        ssize_t w = write(in_fd, data.data() + written, data.size() - written);
        // A pipe may take only part: if 65536 of 100000 bytes go in, the next write starts there
        // with 34464 left.
        if (w > 0) written += static_cast<size_t>(w);
        // Any other error counts as the end of the input, so the hook still runs and the pipe is
        // closed.
        if (w < 0 && errno != EAGAIN) written = data.size();
        if (written >= data.size()) {
          if (options.before_input_end) options.before_input_end();
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      std::string &dest = fds[i].fd == out_fd ? r.out : r.err;
      if (got > 0) {
        dest.append(buf, static_cast<size_t>(got));
      } else {
        // Zero bytes mean that the stream has ended; the -1 below keeps it out of the next poll.
        close(fds[i].fd);
        (fds[i].fd == out_fd ? out_fd : err_fd) = -1;
      }
    }
  }
  // Descriptors are still open here after a timeout or a poll error.
  if (in_fd >= 0) close(in_fd);
  if (out_fd >= 0) close(out_fd);
  if (err_fd >= 0) close(err_fd);
  int st = 0;
  waitpid(pid, &st, 0);
  if (WIFEXITED(st)) {
    r.status = WEXITSTATUS(st);
  } else if (WIFSIGNALED(st)) {
    // The SIGKILL sent at the deadline is reported as timed_out, not as a crash, with status 128 +
    // 9 = 137. A SIGSEGV of the child's own gives signalled and 128 + 11 = 139.
    r.signalled = !r.timed_out;
    r.status = 128 + WTERMSIG(st);
  }
  return r;
}

}  // namespace ts
