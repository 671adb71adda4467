// peak_anon: the exact peak of a process's anonymous resident memory (RssAnon: heap, stacks,
// private writes; pages of mapped files do not count), for the memory table of pages.sh.
//
//   peak_anon [-o FILE] COMMAND [ARGS...]   runs COMMAND under ptrace and reports its peak
//                                           RssAnon in KiB: "N" on a line of FILE, or a
//                                           sentence on standard error; exits with COMMAND's
//                                           status (128 + the signal when one ended it)
//   peak_anon --self-test                   measures programs that touch known amounts
//
// Anonymous memory grows at page faults, which no tracer sees, but it falls only in a few system
// calls: munmap, brk, mremap, madvise, mmap (MAP_FIXED over older pages), shmdt, execve and the
// exits. RssAnon is read from /proc/PID/status at the entry of each of those calls, before the
// kernel frees anything, and once more when the process ends (the exit event also covers a death
// by signal), so the largest value read is the peak. Threads share one address space and are
// followed; child processes have their own and are not. 32-bit programs make their calls through
// the i386 table, which is read too (Wine runs a 32-bit Windows program that way). The kernel may
// also lower RssAnon by swapping out or reclaiming MADV_FREE pages; on a machine with room to
// spare it does neither.
#include <fcntl.h>
#include <linux/audit.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The calls by their numbers in the tracee's system-call table: x86-64, or i386 for 32-bit
// programs (a 32-bit Windows program under Wine makes its calls through that one).
bool lowers_anon(uint32_t arch, uint64_t nr) {
  if (arch == AUDIT_ARCH_I386) {
    switch (nr) {
      case 91:   // munmap
      case 45:   // brk
      case 163:  // mremap
      case 219:  // madvise
      case 90:   // mmap
      case 192:  // mmap2
      case 117:  // ipc (shmdt among its calls)
      case 398:  // shmdt
      case 11:   // execve
      case 358:  // execveat
      case 1:    // exit
      case 252:  // exit_group
        return true;
      default: return false;
    }
  }
  switch (nr) {
    case SYS_munmap:
    case SYS_brk:
    case SYS_mremap:
    case SYS_madvise:
    case SYS_mmap:
    case SYS_shmdt:
    case SYS_execve:
    case SYS_execveat:
    case SYS_exit:
    case SYS_exit_group: return true;
    default: return false;
  }
}

// RssAnon in KiB from an open /proc/PID/status, or -1 once the process is gone.
long rss_anon(int fd) {
  char buf[4096];
  ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
  if (n <= 0) return -1;
  buf[n] = 0;
  const char *p = std::strstr(buf, "\nRssAnon:");
  return p ? std::strtol(p + 9, nullptr, 10) : -1;
}

struct trace_result {
  long peak_kib = 0;
  long reads = 0;
  int status = 0;  // exit status, 128 + signal
};

// Runs argv under the tracer. False when it cannot be started.
bool trace(char **argv, trace_result &r) {
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);
    execvp(argv[0], argv);
    std::fprintf(stderr, "peak_anon: cannot run %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
  }
  int st;
  if (waitpid(child, &st, 0) != child || !WIFSTOPPED(st)) return false;
  const long opts = PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE | PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL;
  if (ptrace(PTRACE_SETOPTIONS, child, nullptr, opts) != 0) {
    kill(child, SIGKILL);
    return false;
  }
  const std::string status_name = "/proc/" + std::to_string(child) + "/status";
  const int fd = open(status_name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    kill(child, SIGKILL);
    return false;
  }
  auto sample = [&] {
    long v = rss_anon(fd);
    r.reads++;
    if (v > r.peak_kib) r.peak_kib = v;
  };
  ptrace(PTRACE_SYSCALL, child, nullptr, nullptr);
  // The child's first execve starts the command: what it drops is the tracer's copy.
  bool started = false;
  int live = 1;
  while (live > 0) {
    pid_t pid = waitpid(-1, &st, __WALL);
    if (pid < 0) break;
    if (WIFEXITED(st) || WIFSIGNALED(st)) {
      live--;
      if (pid == child) r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      continue;
    }
    if (!WIFSTOPPED(st)) continue;
    int sig = 0;
    const int s = WSTOPSIG(st), event = st >> 16;
    if (s == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info;
      if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) > 0 &&
          info.op == PTRACE_SYSCALL_INFO_ENTRY && lowers_anon(info.arch, info.entry.nr)) {
        const bool exec = info.arch == AUDIT_ARCH_I386 ? info.entry.nr == 11 || info.entry.nr == 358
                                                       : info.entry.nr == SYS_execve || info.entry.nr == SYS_execveat;
        if (started || !exec) sample();
        started = started || exec;
      }
    } else if (s == SIGTRAP && event == PTRACE_EVENT_EXIT) {
      sample();
    } else if (s == SIGTRAP && event == PTRACE_EVENT_CLONE) {
      live++;  // the new thread starts stopped and is resumed when its stop is seen
    } else if (s == SIGSTOP && event == 0 && pid != child) {
      // A new thread's first stop.
    } else if (event == PTRACE_EVENT_STOP) {
      // group-stop of a seized task: nothing to pass on
    } else if (s != SIGTRAP) {
      sig = s;  // a real signal: delivered
    }
    ptrace(PTRACE_SYSCALL, pid, nullptr, sig);
  }
  close(fd);
  return true;
}

// ---- the self-test: a program that touches known amounts, measured by the tracer ----

constexpr size_t mib = size_t(1) << 20;

void touch(uint8_t *p, size_t n) {
  for (size_t i = 0; i < n; i += 4096) p[i] = static_cast<uint8_t>(i >> 12 | 1);
}

// Steps, comma-separated: "aN" malloc and touch N MiB (freed at once, a spike); "hN" N MiB in
// 1-KiB blocks from the heap (brk), freed; "dN" an anonymous map of N MiB touched, dropped with
// madvise, N/4 touched again, unmapped; "fN" a mapped file of N MiB read page by page (it must
// not count).
int run_steps(const char *spec) {
  uint64_t sum = 0;
  for (const char *p = spec; *p;) {
    const char op = *p++;
    const size_t n = std::strtoul(p, const_cast<char **>(&p), 10) * mib;
    if (*p == ',') p++;
    switch (op) {
      case 'a': {
        auto *b = static_cast<uint8_t *>(std::malloc(n));
        touch(b, n);
        std::free(b);
        break;
      }
      case 'h': {
        // Chunks of exactly 1 KiB (1008 bytes and the allocator's 16), chained through their
        // first bytes so that no list of them takes memory of its own.
        void *last = nullptr;
        for (size_t done = 0; done < n; done += 1024) {
          auto *b = static_cast<uint8_t *>(std::malloc(1024 - 16));
          std::memset(b, 1, 1024 - 16);
          std::memcpy(b, &last, sizeof last);
          last = b;
        }
        while (last) {
          void *prev;
          std::memcpy(&prev, last, sizeof prev);
          std::free(last);
          last = prev;
        }
        break;
      }
      case 'd': {
        auto *b = static_cast<uint8_t *>(mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        touch(b, n);
        madvise(b, n, MADV_DONTNEED);
        touch(b, n / 4);
        munmap(b, n);
        break;
      }
      case 'f': {
        char name[] = "/tmp/peak_anon.XXXXXX";
        int fd = mkstemp(name);
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(n)) != 0) return 3;
        unlink(name);
        auto *b = static_cast<const uint8_t *>(mmap(nullptr, n, PROT_READ, MAP_PRIVATE, fd, 0));
        close(fd);
        for (size_t i = 0; i < n; i += 4096) sum += b[i];
        munmap(const_cast<uint8_t *>(b), n);
        break;
      }
      default: return 2;
    }
  }
  return sum == 1 ? 4 : 0;
}

int self_test(const char *self) {
  // Case, extra MiB expected over the empty run.
  struct test_case {
    const char *steps;
    long mib;
  };
  const test_case cases[] = {
      {"a64", 64},              // a spike freed at once
      {"a8,a40,a16", 40},       // the largest of several
      {"h24", 24},              // the heap, given back by brk
      {"d48", 48},              // dropped by madvise, then touched again
      {"f64", 0},               // file pages are not anonymous
      {"f32,a12,f32", 12},
  };
  auto measure = [&](const char *steps, trace_result &r) {
    char mode[] = "--steps";
    std::string s = steps;
    char *argv[] = {const_cast<char *>(self), mode, s.data(), nullptr};
    return trace(argv, r) && r.status == 0;
  };
  trace_result base;
  if (!measure("", base)) {
    std::fprintf(stderr, "peak_anon: the empty run failed\n");
    return 1;
  }
  std::printf("empty run: %ld KiB\n", base.peak_kib);
  int bad = 0;
  for (const test_case &c : cases) {
    trace_result r;
    const long want = base.peak_kib + c.mib * 1024;
    // Allowed: a few pages of allocator bookkeeping and stack, which vary from run to run.
    const long lo = want - 16, hi = want + 128;
    const bool ok = measure(c.steps, r) && r.peak_kib >= lo && r.peak_kib <= hi;
    std::printf("%-12s %7ld KiB (want %ld to %ld, %ld reads) %s\n", c.steps, r.peak_kib, lo, hi,
                r.reads, ok ? "ok" : "FAILED");
    bad += !ok;
  }
  std::printf("peak_anon self-test: %s\n", bad ? "FAILED" : "passed");
  return bad ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "--steps") == 0) return run_steps(argv[2]);
  if (argc == 2 && std::strcmp(argv[1], "--self-test") == 0) return self_test("/proc/self/exe");
  const char *out = nullptr;
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "-o") == 0) {
    out = argv[2];
    first = 3;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: peak_anon [-o FILE] COMMAND [ARGS...] | peak_anon --self-test\n");
    return 2;
  }
  trace_result r;
  if (!trace(argv + first, r)) {
    std::fprintf(stderr, "peak_anon: cannot trace %s: %s\n", argv[first], std::strerror(errno));
    return 125;
  }
  if (out) {
    FILE *f = std::fopen(out, "w");
    if (!f || std::fprintf(f, "%ld\n", r.peak_kib) < 0 || std::fclose(f) != 0) {
      std::fprintf(stderr, "peak_anon: cannot write %s\n", out);
      return 125;
    }
  } else {
    std::fprintf(stderr, "peak_anon: peak RssAnon %ld KiB (%ld reads)\n", r.peak_kib, r.reads);
  }
  return r.status;
}
