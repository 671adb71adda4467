// The POSIX implementation of qzt's platform layer.
#include "platform.h"

#include <unistd.h>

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
