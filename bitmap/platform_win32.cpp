// The Win32 implementation of qzt's platform layer.
#include "platform.h"

#include <io.h>
#include <windows.h>

bool platform_file_exists(const char *name) { return _access(name, 0) == 0; }

bool platform_program_path(char *buf, size_t size) {
  if (size == 0) return false;
  DWORD n = GetModuleFileNameA(nullptr, buf, static_cast<DWORD>(size));
  if (n == 0 || n >= size) {
    buf[0] = '\0';
    return false;
  }
  return true;
}

bool platform_name_separator(unsigned char c) { return c == '\\' || c == '/' || c == ':'; }

bool platform_lead_byte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
