// POSIX side of vandro's platform layer: names used as typed, "/" as the only separator, and no
// difference between text and binary streams, SIGPIPE ignored so that a write to a pipe whose
// reader has gone fails with EPIPE.
#include "platform.h"

#include <csignal>

std::string native_file_name(std::string_view typed) { return std::string(typed); }

char name_separator() { return '/'; }

file_ptr open_binary_read(const char *name) { return file_ptr(std::fopen(name, "rb")); }
file_ptr open_binary_write(const char *name) { return file_ptr(std::fopen(name, "wb")); }
file_ptr open_text_read(const char *name) { return file_ptr(std::fopen(name, "r")); }
file_ptr open_text_write(const char *name) { return file_ptr(std::fopen(name, "w")); }

void keep_running_on_broken_pipes() { std::signal(SIGPIPE, SIG_IGN); }
