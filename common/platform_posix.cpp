// POSIX side of the common library: open(2) with O_CREAT|O_EXCL for new files, fsync and
// rename(2) for replacements, renameat2 with RENAME_NOREPLACE (or link and unlink) for renames
// that must not replace, stat(2) for identity and file kinds, getrandom(2), malloc blocks with
// a size header for the plug-in interface, strcasecmp, and the handlers of SIGINT, SIGTERM and
// SIGHUP.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <strings.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/file_io.h"
#include "common/interrupt_cleanup.h"
#include "common/processors.h"
#include "common/platform.h"
#include "common/plugin_block.h"
#include "common/safe_file.h"
#include "common/text.h"

bool file_exists(const char *name) { return name && access(name, F_OK) == 0; }

bool is_regular_file(const char *name) {
  struct stat st;
  return name && stat(name, &st) == 0 && S_ISREG(st.st_mode);
}

bool same_file(const char *a, const char *b) {
  struct stat sa, sb;
  if (!a || !b || stat(a, &sa) != 0 || stat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

file_status open_regular_file(const char *name, file_ptr &out) {
  out.reset();
  // O_NONBLOCK: opening a FIFO must not wait for a writer; the kind is checked on the open
  // descriptor, so nothing can be swapped in between.
  int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return file_status::cannot_open;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return file_status::not_regular;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  out.reset(fdopen(fd, "rb"));
  if (!out) {
    close(fd);
    return file_status::cannot_open;
  }
  return file_status::ok;
}

bool platform_regular_size(FILE *f, uint64_t &size) {
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return false;
  size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool seek_to(FILE *f, uint64_t offset) {
  return offset <= uint64_t(INT64_MAX) && fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
}

file_status platform_create_new(const char *name, file_mode mode, const char *like,
                                file_ptr &out) {
  out.reset();
  mode_t bits = 0666;
  struct stat st;
  if (like && stat(like, &st) == 0) bits = st.st_mode & 07777;
  int access_mode = mode == file_mode::binary_update ? O_RDWR : O_WRONLY;
  // O_EXCL refuses any existing name, a symbolic link too, even one that leads nowhere.
  int fd = open(name, access_mode | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? file_status::exists : file_status::cannot_open;
  // The umask applied to 0666 at creation; copied bits are set exactly.
  if (like) fchmod(fd, bits);
  out.reset(fdopen(fd, mode == file_mode::binary_update ? "w+b" : "wb"));
  if (!out) {
    close(fd);
    unlink(name);
    return file_status::cannot_open;
  }
  return file_status::ok;
}

bool platform_sync(FILE *f) {
  if (std::fflush(f) != 0) return false;
  // File systems that cannot sync a file (EINVAL) have nothing more to report.
  return fsync(fileno(f)) == 0 || errno == EINVAL;
}

bool platform_rename_replacing(const char *from, const char *to) { return rename(from, to) == 0; }

bool platform_remove(const char *name) { return unlink(name) == 0; }

uint64_t platform_random() {
  uint64_t v = 0;
  if (getrandom(&v, sizeof v, 0) != static_cast<ssize_t>(sizeof v)) {
    // No random source: the time and the process still differ from run to run, and a taken
    // name is passed over by the caller.
    v = static_cast<uint64_t>(time(nullptr)) * 0x9E3779B97F4A7C15u ^ static_cast<uint64_t>(getpid());
  }
  return v;
}

bool rename_new(const char *from, const char *to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the no-replace rename: a hard link is refused for an existing name
  // just as exclusively; the old name goes after.
  if (link(from, to) != 0) return false;
  unlink(from);
  return true;
}

plugin_handle block_alloc(std::size_t size) {
  if (size > SIZE_MAX - plugin_block_data_offset) return nullptr;
  void *p = std::calloc(1, plugin_block_data_offset + size);
  if (!p) return nullptr;
  plugin_block_header head{size, 0};
  std::memcpy(p, &head, sizeof head);
  return p;
}

void *block_lock(plugin_handle h) {
  return h ? static_cast<unsigned char *>(h) + plugin_block_data_offset : nullptr;
}

void block_unlock(plugin_handle) {}

std::size_t block_size(plugin_handle h) {
  if (!h) return 0;
  plugin_block_header head;
  std::memcpy(&head, h, sizeof head);
  return static_cast<std::size_t>(head.size);
}

void block_free(plugin_handle h) { std::free(h); }

int compare_ignoring_case(const char *a, const char *b) { return strcasecmp(a, b); }

unsigned processors_available() {
#ifdef __linux__
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

unsigned processors_idle() {
  const unsigned available = processors_available();
  // /proc/loadavg: "1.00 0.50 0.25 R/T last_pid", with R the threads running or runnable now,
  // this one among them.
  const int fd = open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return available;
  char text[128];
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return available;
  text[got] = 0;
  const char *slash = std::strchr(text, '/');
  if (!slash) return available;
  const char *p = slash;
  while (p > text && p[-1] >= '0' && p[-1] <= '9') p--;
  if (p == slash) return available;
  const unsigned long running = std::strtoul(p, nullptr, 10);
  const unsigned long others = running > 0 ? running - 1 : 0;
  return others < available ? static_cast<unsigned>(available - others) : 1;
}

namespace {

constexpr int interrupt_signals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t interrupt_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : interrupt_signals) sigaddset(&set, s);
  return set;
}

// The mask the thread had before its outermost hold.
thread_local sigset_t mask_before_hold;

// Removes the run's temporaries, then lets the signal end the process with its default action:
// raised again, it waits while the handler runs (it is blocked here) and ends the process as
// soon as the handler returns, so the parent sees the death by that signal.
void on_interrupt(int sig) {
  const int saved = errno;
  run_interrupt_cleanup();
  signal(sig, SIG_DFL);
  raise(sig);
  errno = saved;
}

}  // namespace

bool platform_remove_interrupted(const char *name) { return unlink(name) == 0; }

void platform_install_interrupt_handlers() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_interrupt;
  sa.sa_mask = interrupt_set();
  for (int s : interrupt_signals) {
    struct sigaction old;
    if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(s, &sa, nullptr);
  }
}

void platform_hold_interrupts(bool hold) {
  if (hold) {
    const sigset_t set = interrupt_set();
    pthread_sigmask(SIG_BLOCK, &set, &mask_before_hold);
  } else {
    pthread_sigmask(SIG_SETMASK, &mask_before_hold, nullptr);
  }
}
