// The POSIX implementation of qzt's platform layer.
#include "platform.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "plugin_interface.h"
#include "qzt_shared.h"

bool platform_program_path(char *buf, size_t size) {
  if (size == 0) return false;
  ssize_t n = readlink("/proc/self/exe", buf, size - 1);
  if (n < 0) {
    buf[0] = '\0';
    return false;
  }
  buf[n] = '\0';
  return true;
}

bool platform_name_separator(unsigned char c) { return c == '/'; }

bool platform_lead_byte(unsigned char) { return false; }

namespace {
// Reads of a metafile at given offsets of an open file descriptor.
bool read_at(void *context, uint64_t at, uint8_t *out, size_t n) {
  int fd = *static_cast<int *>(context);
  while (n > 0) {
    ssize_t got = pread(fd, out, n, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    at += static_cast<uint64_t>(got);
    n -= static_cast<size_t>(got);
  }
  return true;
}
}  // namespace

metafile_read platform_metafile_frame(const char *name, metafile_frame &out) {
  // Only the bytes the frame needs are read, through the reader's fixed buffer; only a regular
  // file has a size to read against.
  // O_NONBLOCK: a FIFO is never waited on for a writer; it is then refused as no regular file.
  int fd = open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return metafile_read::unreadable;
  struct stat st;
  bool ok = false;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    metafile_source src;
    src.size = static_cast<uint64_t>(st.st_size);
    src.read = read_at;
    src.context = &fd;
    ok = own_metafile_frame(src, out);
  }
  close(fd);
  return ok ? metafile_read::ok : metafile_read::unreadable;
}

const char platform_dir_separator = '/';

void *platform_load_library(const char *path) {
  // dlopen searches its library path for a name without a slash: keep to the named file.
  std::string p = std::strchr(path, '/') ? path : std::string("./") + path;
  return dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void *platform_library_entry(void *lib, const char *name) { return lib ? dlsym(lib, name) : nullptr; }

void platform_unload_library(void *lib) {
  if (lib) dlclose(lib);
}

void platform_list_dir(const char *prefix, const char *pattern, std::vector<platform_dir_entry> &out) {
  out.clear();
  DIR *d = opendir(*prefix ? prefix : ".");
  if (!d) return;
  while (const dirent *e = readdir(d)) {
    if (fnmatch(pattern, e->d_name, 0) != 0) continue;
    platform_dir_entry entry;
    entry.name = e->d_name;
    struct stat st;
    const std::string path = std::string(prefix) + e->d_name;
    entry.directory = stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    out.push_back(std::move(entry));
  }
  closedir(d);
}

// The setting is the first line of $XDG_CONFIG_HOME/qzt/susie-plugin-dir (or of
// ~/.config/qzt/susie-plugin-dir when XDG_CONFIG_HOME is unset or not an absolute path).
size_t platform_susie_dir(char *buf, size_t size) {
  if (size == 0) return 0;
  buf[0] = '\0';
  std::string file;
  const char *config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') {
    file = config;
  } else {
    const char *home = std::getenv("HOME");
    if (!home || !*home) return 0;
    file = std::string(home) + "/.config";
  }
  file += "/qzt/susie-plugin-dir";
  std::unique_ptr<FILE, file_closer> f(std::fopen(file.c_str(), "r"));
  if (!f) return 0;
  if (!std::fgets(buf, static_cast<int>(size), f.get())) {
    buf[0] = '\0';
    return 0;
  }
  size_t n = std::strlen(buf);
  if (n > 0 && buf[n - 1] == '\n') {
    buf[--n] = '\0';
  } else if (!std::feof(f.get()) && std::fgetc(f.get()) != EOF) {
    buf[0] = '\0';  // longer than the buffer: as if there were none
    return 0;
  }
  return n;
}

void platform_windows_dir(char *buf, size_t size) {
  if (size) buf[0] = '\0';
}

namespace {

// The view under guard (one at a time: the compress run reads one input through one view). A
// read of its pages past the file's end, after the file was made shorter, raises SIGBUS; the
// handler maps zero pages over the rest of the view so that the read completes, and notes it.
// The run then reports the input as unreadable instead of ending by the signal.
struct view_guard {
  std::atomic<const platform_map *> owner{nullptr};
  std::atomic<uintptr_t> lo{0}, hi{0};  // the view's pages
  std::atomic<bool> hit{false};
};
view_guard guard;
struct sigaction previous_bus;

uintptr_t page_size() {
  static const uintptr_t size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  return size;
}

void on_bus(int, siginfo_t *info, void *) {
  const int saved = errno;
  const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr), lo = guard.lo.load(), hi = guard.hi.load();
  if (at >= lo && at < hi) {
    const uintptr_t page = at & ~(page_size() - 1);
    void *zeros = mmap(reinterpret_cast<void *>(page), hi - page, PROT_READ,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros != MAP_FAILED) {
      guard.hit.store(true);
      errno = saved;
      return;
    }
  }
  // Not a read of the guarded view: the fault recurs under the disposition there was before.
  sigaction(SIGBUS, &previous_bus, nullptr);
  errno = saved;
}

void install_bus_handler() {
  static const bool installed = [] {
    struct sigaction sa = {};
    sa.sa_sigaction = on_bus;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    return sigaction(SIGBUS, &sa, &previous_bus) == 0;
  }();
  (void)installed;
}

// Takes the guard's note for the map that owns it.
void collect_guard(platform_map &m) {
  if (guard.owner.load() == &m && guard.hit.exchange(false)) m.shrunk = true;
}

}  // namespace

bool platform_map_open(const char *name, platform_map &m) {
  // O_NONBLOCK: a FIFO is never waited on for a writer; it is then refused as no regular file.
  int fd = open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  m.file = fd;
  m.size = static_cast<uint64_t>(st.st_size);
  m.shrunk = false;
  return true;
}

void platform_map_close(platform_map &m) {
  if (m.file < 0) return;
  if (guard.owner.load() == &m) guard.owner.store(nullptr);
  close(static_cast<int>(m.file));
  m.file = -1;
}

size_t platform_map_granularity() { return static_cast<size_t>(page_size()); }

uint64_t platform_map_whole_limit() { return sizeof(void *) >= 8 ? UINT64_MAX : uint64_t(256) << 20; }

const uint8_t *platform_map_view(platform_map &m, uint64_t offset, size_t len) {
  install_bus_handler();
  void *v = mmap(nullptr, len, PROT_READ, MAP_PRIVATE, static_cast<int>(m.file), static_cast<off_t>(offset));
  if (v == MAP_FAILED) return nullptr;
  // The reads run forward through the view: ask the system to read ahead.
  madvise(v, len, MADV_SEQUENTIAL);
  madvise(v, len, MADV_WILLNEED);
  collect_guard(m);
  const auto lo = reinterpret_cast<uintptr_t>(v);
  guard.owner.store(nullptr);
  guard.lo.store(lo);
  guard.hi.store(lo + ((len + page_size() - 1) & ~(page_size() - 1)));
  guard.hit.store(false);
  guard.owner.store(&m);
  return static_cast<const uint8_t *>(v);
}

void platform_map_unview(platform_map &m, const uint8_t *view, size_t len) {
  collect_guard(m);
  if (guard.lo.load() == reinterpret_cast<uintptr_t>(view)) {
    guard.owner.store(nullptr);
    guard.lo.store(0);
    guard.hi.store(0);
  }
  munmap(const_cast<uint8_t *>(view), len);
}

bool platform_map_shrunk(platform_map &m) {
  collect_guard(m);
  struct stat st;
  if (!m.shrunk && fstat(static_cast<int>(m.file), &st) == 0 && static_cast<uint64_t>(st.st_size) < m.size)
    m.shrunk = true;
  return m.shrunk;
}

void platform_reserve_file(std::FILE *f, uint64_t bytes) {
#ifdef __linux__
  if (bytes > 0 && bytes <= uint64_t(INT64_MAX)) fallocate(fileno(f), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes));
#else
  (void)f;
  (void)bytes;
#endif
}
