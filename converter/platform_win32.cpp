// Win32 side of vandro's platform layer: _access for existence, every "/" of a typed name turned
// into "\", "\" as the separator, and the C run time's text and binary stream modes.
#include <io.h>

#include "platform.h"

bool file_exists(const char *name) { return name && _access(name, 0) == 0; }

std::string native_file_name(std::string_view typed) {
  std::string name(typed);
  for (char &c : name)
    if (c == '/') c = '\\';
  return name;
}

char name_separator() { return '\\'; }

file_handle open_binary_read(const char *name) { return file_handle(std::fopen(name, "rb")); }
file_handle open_binary_update(const char *name) { return file_handle(std::fopen(name, "w+b")); }
file_handle open_text_read(const char *name) { return file_handle(std::fopen(name, "rt")); }
file_handle open_text_write(const char *name) { return file_handle(std::fopen(name, "wt")); }

int close_file(file_handle &f) {
  FILE *s = f.release();
  if (!s) return -1;
  bool bad = std::ferror(s) != 0;
  if (std::fflush(s) != 0) bad = true;
  if (std::fclose(s) != 0) bad = true;
  return bad ? -1 : 0;
}
