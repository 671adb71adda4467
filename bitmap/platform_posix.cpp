// The POSIX implementation of qzt's platform layer.
#include "platform.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "qzt_shared.h"

bool platform_file_exists(const char *name) { return access(name, F_OK) == 0; }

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

metafile_read platform_metafile_frame(const char *name, metafile_frame &out) {
  // The whole file is read into one block; only a regular file has a size to read.
  std::unique_ptr<FILE, file_closer> f(std::fopen(name, "rb"));
  struct stat st;
  if (!f || fstat(fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode))
    return metafile_read::unreadable;
  size_t size = static_cast<size_t>(st.st_size);
  std::unique_ptr<uint8_t, mem_deleter> bytes(static_cast<uint8_t *>(mem_alloc(size)));
  if (!bytes) return metafile_read::no_memory;
  if (std::fread(bytes.get(), 1, size, f.get()) != size) return metafile_read::unreadable;
  bool ok = own_metafile_frame(std::span<const uint8_t>(bytes.get(), size), out);
  return ok ? metafile_read::ok : metafile_read::unreadable;
}

bool platform_rename_new(const char *from, const char *to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the no-replace rename: test first, then rename.
  if (access(to, F_OK) == 0) return false;
  return std::rename(from, to) == 0;
}
