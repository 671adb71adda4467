// POSIX side of vandro's platform layer: names used as typed, "/" as the only separator, and no
// difference between text and binary streams.
#include "platform.h"

std::string native_file_name(std::string_view typed) { return std::string(typed); }

char name_separator() { return '/'; }

file_ptr open_binary_read(const char *name) { return file_ptr(std::fopen(name, "rb")); }
file_ptr open_binary_update(const char *name) { return file_ptr(std::fopen(name, "w+b")); }
file_ptr open_text_read(const char *name) { return file_ptr(std::fopen(name, "r")); }
file_ptr open_text_write(const char *name) { return file_ptr(std::fopen(name, "w")); }
