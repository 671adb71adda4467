// The POSIX implementation of qzt's platform layer.
#include "platform.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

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
