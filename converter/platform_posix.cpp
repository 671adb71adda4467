// POSIX side of vandro's platform layer: access(2) for existence, stat(2) for identity and file
// type, names used as typed, "/" as the only separator, no difference between text and binary
// streams, fopen's exclusive "x" mode for new files and rename(2) or link(2) to put them in place.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform.h"

bool file_exists(const char *name) { return name && access(name, F_OK) == 0; }

file_kind kind_of_file(const char *name) {
  struct stat st;
  if (!name || stat(name, &st) != 0) return file_kind::none;
  if (S_ISREG(st.st_mode)) return file_kind::regular;
  return S_ISDIR(st.st_mode) ? file_kind::folder : file_kind::other;
}

bool same_file(const char *a, const char *b) {
  struct stat sa, sb;
  if (!a || !b || stat(a, &sa) != 0 || stat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string native_file_name(std::string_view typed) { return std::string(typed); }

char name_separator() { return '/'; }

file_handle open_binary_read(const char *name) { return file_handle(std::fopen(name, "rb")); }
file_handle open_text_read(const char *name) { return file_handle(std::fopen(name, "r")); }

file_handle open_device_write(const char *name, bool) {
  return file_handle(std::fopen(name, "w"));
}

// "x" opens with O_CREAT|O_EXCL, which also fails on a link of that name, dangling or not.
file_handle create_new_file(const char *name, bool, bool &exists) {
  FILE *f = std::fopen(name, "wx");
  exists = !f && errno == EEXIST;
  return file_handle(f);
}

bool replace_file(const char *from, const char *to) { return rename(from, to) == 0; }

// A hard link cannot replace anything; the temporary name is removed once the link stands. On
// a file system without hard links the file is renamed when the name is still free.
bool place_file(const char *from, const char *to) {
  if (link(from, to) == 0) {
    unlink(from);
    return true;
  }
  if (errno == EEXIST || file_exists(to)) return false;
  return rename(from, to) == 0;
}

bool remove_file(const char *name) { return unlink(name) == 0; }

unsigned process_number() { return unsigned(getpid()); }
