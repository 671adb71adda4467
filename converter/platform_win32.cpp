// Win32 side of vandro's platform layer: every "/" of a typed name turned into "\\", "\\" as the
// separator, and the C run time's text and binary stream modes.
#include "platform.h"

std::string native_file_name(std::string_view typed) {
  std::string name(typed);
  for (char &c : name)
    if (c == '/') c = '\\';
  return name;
}

char name_separator() { return '\\'; }

file_ptr open_binary_read(const char *name) { return file_ptr(std::fopen(name, "rb")); }
file_ptr open_binary_write(const char *name) { return file_ptr(std::fopen(name, "wb")); }
file_ptr open_text_read(const char *name) { return file_ptr(std::fopen(name, "rt")); }
file_ptr open_text_write(const char *name) { return file_ptr(std::fopen(name, "wt")); }

// A write to a broken pipe fails with an error here anyway.
void keep_running_on_broken_pipes() {}
