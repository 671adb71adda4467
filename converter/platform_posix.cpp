// POSIX side of vandro's platform layer: access(2) for existence, names used as typed, "/" as
// the only separator, and no difference between text and binary streams.
#include <sys/stat.h>
#include <unistd.h>

#include "platform.h"

bool file_exists(const char *name) { return name && access(name, F_OK) == 0; }

bool same_file(const char *a, const char *b) {
  struct stat sa, sb;
  if (!a || !b || stat(a, &sa) != 0 || stat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string native_file_name(std::string_view typed) { return std::string(typed); }

char name_separator() { return '/'; }

file_handle open_binary_read(const char *name) { return file_handle(std::fopen(name, "rb")); }
file_handle open_binary_update(const char *name) { return file_handle(std::fopen(name, "w+b")); }
file_handle open_text_read(const char *name) { return file_handle(std::fopen(name, "r")); }
file_handle open_text_write(const char *name) { return file_handle(std::fopen(name, "w")); }
