// Runs of qzt and vandro ended by SIGINT, SIGTERM or SIGHUP while they write: afterwards the
// folder holds exactly what it held before (no temporary file, no part of an output, the older
// file byte for byte), and the program ended by the signal (a shell reports 128 + its number).
//
// The large writes of qzt are caught at several points: the test watches the folder, stops the
// program (SIGSTOP) once the file it writes has reached a size, checks that this file is a
// temporary, sends the signal and lets the program go on. vandro's writes are too small to be
// caught that way: it runs traced, and the signal comes at a chosen system call (the first one
// after its temporary file appears, or the rename that finishes the output, which an interrupt
// must never split).
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "large_inputs.h"
#include "test_support.h"

namespace {

using names = std::vector<std::string>;

const int signals[] = {SIGINT, SIGTERM, SIGHUP};

// Starts the program in `cwd` with its output going nowhere, with the default handling of the
// three signals, at the lowest priority (so that the watching test keeps up with it on a busy
// machine); traced when asked, stopped before its first instruction.
pid_t start(const std::vector<std::string> &argv, const std::string &cwd, bool traced) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  if (chdir(cwd.c_str()) != 0) _exit(127);
  int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  dup2(null, 2);
  for (int s : signals) signal(s, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  setpriority(PRIO_PROCESS, 0, 19);
  // Status 126 when the system does not let the test trace its child.
  if (traced) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
    raise(SIGSTOP);
  }
  std::vector<char *> args;
  for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

std::map<std::string, uint64_t> sizes_in(const std::string &dir) {
  std::map<std::string, uint64_t> out;
  for (const auto &n : ts::list_dir(dir)) {
    struct stat st;
    if (lstat(ts::join(dir, n).c_str(), &st) == 0) out[n] = static_cast<uint64_t>(st.st_size);
  }
  return out;
}

// Watches `dir` until a name that was not there before holds at least `size` bytes, then stops
// the program; the name in `grown`. False when the program ended first.
bool stop_at_size(pid_t pid, const std::string &dir, const names &before, uint64_t size,
                  std::string &grown) {
  for (;;) {
    int st;
    if (waitpid(pid, &st, WNOHANG) == pid) return false;
    for (const auto &[n, s] : sizes_in(dir)) {
      if (s < size || std::find(before.begin(), before.end(), n) != before.end()) continue;
      kill(pid, SIGSTOP);
      waitpid(pid, &st, WUNTRACED);
      grown = n;
      return WIFSTOPPED(st);
    }
  }
}

// Runs the program traced and sends `sig` at the entry of the first system call for which
// `when` answers yes; the signal then takes its ordinary course. Returns the wait status.
int run_traced(const std::vector<std::string> &argv, const std::string &cwd, int sig,
               const std::function<bool(const __ptrace_syscall_info &)> &when) {
  pid_t pid = start(argv, cwd, true);
  int st;
  waitpid(pid, &st, 0);  // the stop before exec
  if (!WIFSTOPPED(st)) {
    ADD_FAILURE() << "the program could not be traced (wait status " << st << ")";
    return st;
  }
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  bool sent = false;
  int pass = 0;  // a signal to hand on at the next resumption
  for (;;) {
    ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void *>(static_cast<intptr_t>(pass)));
    pass = 0;
    if (waitpid(pid, &st, 0) != pid || !WIFSTOPPED(st)) return st;
    const int stop = WSTOPSIG(st);
    if (stop == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info{};
      ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void *>(sizeof info), &info);
      if (!sent && info.op == PTRACE_SYSCALL_INFO_ENTRY && when(info)) {
        kill(pid, sig);
        sent = true;
      }
    } else if (sent && stop == sig) {
      // The signal reaches the program: from here on it runs untraced.
      ptrace(PTRACE_DETACH, pid, nullptr, reinterpret_cast<void *>(static_cast<intptr_t>(sig)));
      waitpid(pid, &st, 0);
      return st;
    } else if (stop != SIGTRAP) {  // the exec's own trap is not handed on
      pass = stop;
    }
  }
}

bool is_rename(const __ptrace_syscall_info &info) {
  const auto nr = static_cast<long>(info.entry.nr);
  return nr == SYS_renameat || nr == SYS_renameat2
#ifdef SYS_rename
         || nr == SYS_rename
#endif
      ;
}

TEST(Interrupt, QztLeavesNothingAtAnyPointOfALargeWrite) {
  large_inputs in;
  ASSERT_TRUE(in.made);
  struct mode_case {
    const char *what;
    std::vector<std::string> args;  // run in a fresh folder below the inputs' one
    const char *output;
    bool older;     // an older file of the output's name is there
    bool inputs;    // the inputs are copied into the run's folder (-p and compress work there)
  } modes[] = {
      {"compress", {"n.bmp"}, "n.qzt", true, true},
      {"-d of a stored QZT file", {"-d", "../n.qzt"}, "n.bmp", false, false},
      {"-d of a coded QZT file", {"-d", "../c.qzt"}, "c.bmp", false, false},
      {"-d through the import plug-in", {"-d", "../pic.x"}, "pic.bmp", false, false},
      {"-d through the import plug-in over an older BMP", {"-d", "../pic.x"}, "pic.bmp", true, false},
      {"-x through the export plug-in", {"-x", "../pic.x", "out.tga"}, "out.tga", true, false},
      {"-p", {"-p", "big.eps"}, "big.eps", true, true},
  };
  // The points: the temporary file's first bytes, a quarter and a half of the output.
  const uint64_t points[] = {1, 18u << 20, 36u << 20};
  int turn = 0;
  for (const auto &m : modes) {
    for (uint64_t point : points) {
      const int sig = signals[turn++ % 3];
      SCOPED_TRACE(std::string(m.what) + " at " + std::to_string(point) + " bytes, signal " +
                   std::to_string(sig));
      const std::string dir = in.dir / ("run" + std::to_string(turn));
      std::filesystem::create_directory(dir);
      const std::string older = "an older file of that name\n";
      if (m.inputs) {
        for (const char *n : {"n.bmp", "big.eps"})
          std::filesystem::copy_file(in.dir / n, ts::join(dir, n));
      }
      const std::string out = ts::join(dir, m.output);
      // -p's older file is its input.
      if (m.older && std::string(m.output) != "big.eps") {
        ASSERT_TRUE(ts::write_file(out, older));
      }
      const auto before = sizes_in(dir);
      const std::string kept = m.older ? ts::read_file(out).value_or("") : "";
      names before_names;
      for (const auto &kv : before) before_names.push_back(kv.first);

      std::vector<std::string> argv{ts::program("qzt")};
      argv.insert(argv.end(), m.args.begin(), m.args.end());
      pid_t pid = start(argv, dir, false);
      std::string grown;
      ASSERT_TRUE(stop_at_size(pid, dir, before_names, point, grown)) << "the run ended first";
      // What is being written is a temporary file beside the output, never the output itself.
      EXPECT_EQ(grown.rfind(std::string(m.output) + ".~", 0) == 0 ||
                    grown.rfind(std::string(m.output) + "$.~", 0) == 0,
                true)
          << grown;
      kill(pid, sig);
      kill(pid, SIGCONT);
      int st;
      ASSERT_EQ(waitpid(pid, &st, 0), pid);
      EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << "wait status " << st;
      EXPECT_EQ(sizes_in(dir), before);
      if (m.older) {
        EXPECT_TRUE(ts::read_file(out).value_or("") == kept);
      }

      // Nothing blocks the next run: it writes the whole output (once for each mode).
      if (point == points[std::size(points) - 1]) {
        ts::run_result again = ts::run(argv, {.cwd = dir});
        EXPECT_EQ(again.status, 0) << again.out;
      }
      ts::remove_tree(dir);
    }
  }
}

// -p renames three times at its end: an interrupt that arrives at the first rename waits until
// the last is done, so the run has finished its work when it ends by the signal.
TEST(Interrupt, QztPostScriptRenamesAreNeverSplit) {
  ts::temp_dir dir;
  std::string eps = "\xC5\xD0\xD3\xC6";
  ts::put_le32(eps, 12);
  ts::put_le32(eps, 100000);
  eps += std::string(100000, 'P') + "preview";
  ASSERT_TRUE(ts::write_file(dir / "fig.eps", eps));
  ASSERT_TRUE(ts::write_file(dir / "fig.eps$", "a stale temporary file"));
  const int st = run_traced({ts::program("qzt"), "-p", "fig.eps"}, dir.path, SIGTERM, is_rename);
  EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM) << "wait status " << st;
  EXPECT_EQ(ts::list_dir(dir.path), (names{"fig.eps", "fig.eps.bak"}));
  EXPECT_TRUE(ts::read_file(dir / "fig.eps") == std::string(100000, 'P'));  // (too long to print)
  EXPECT_TRUE(ts::read_file(dir / "fig.eps.bak") == eps);
}

TEST(Interrupt, VandroLeavesTheOlderOutputOrTheWholeNewOne) {
  struct mode_case {
    const char *what;
    std::vector<std::string> args;
    const char *input;   // copied from examples/
    const char *output;
  } modes[] = {
      {"source to definition", {"dotmatrix_24.src"}, "dotmatrix_24.src", "dotmatrix_24.cfg"},
      // -q: an older source file is replaced without the question.
      {"definition to source", {"-q", "-r", "escp_24.cfg"}, "escp_24.cfg", "escp_24.src"},
      {"source to C", {"-c", "dotmatrix_24.src"}, "dotmatrix_24.src", "dotmatrix_24.c"},
      {"definition to C", {"-rc", "escp_24.cfg"}, "escp_24.cfg", "escp_24.c"},
  };
  int turn = 0;
  for (const auto &m : modes) {
    for (bool at_rename : {false, true}) {
      const int sig = signals[turn++ % 3];
      SCOPED_TRACE(std::string(m.what) + (at_rename ? " at the rename" : " after the temporary's creation"));
      ts::temp_dir dir;
      std::filesystem::copy_file(ts::source_path(std::string("examples/") + m.input), dir / m.input);
      const std::string older = "an older output\n";
      ASSERT_TRUE(ts::write_file(dir / m.output, older));
      const auto before = ts::list_dir(dir.path);
      std::vector<std::string> argv{ts::program("vandro")};
      argv.insert(argv.end(), m.args.begin(), m.args.end());

      bool saw_temporary = false;
      const int st = run_traced(argv, dir.path, sig, [&](const __ptrace_syscall_info &info) {
        if (at_rename) return is_rename(info);
        saw_temporary = ts::list_dir(dir.path).size() > before.size();
        return saw_temporary;
      });
      EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << "wait status " << st;
      EXPECT_EQ(ts::list_dir(dir.path), before);
      if (at_rename) {
        // The rename was under way: the new output stands whole, as a run to its end writes it.
        const auto interrupted = ts::read_file(dir / m.output);
        EXPECT_NE(interrupted, older);
        ASSERT_EQ(ts::run(argv, {.cwd = dir.path}).status, 0);
        EXPECT_EQ(interrupted, ts::read_file(dir / m.output));
      } else {
        EXPECT_TRUE(saw_temporary);
        EXPECT_EQ(ts::read_file(dir / m.output), older);
      }
    }
  }
}

}  // namespace
