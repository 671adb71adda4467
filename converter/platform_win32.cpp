// Win32 side of vandro's platform layer: _access for existence, every "/" of a typed name turned
// into "\", "\" as the separator, and the C run time's text and binary stream modes.
#include <io.h>
#include <windows.h>

#include "platform.h"

bool file_exists(const char *name) { return name && _access(name, 0) == 0; }

// The volume serial number and file index of an existing file; false when it cannot be opened.
static bool file_identity(const char *name, BY_HANDLE_FILE_INFORMATION &info) {
  HANDLE h = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  return ok;
}

bool same_file(const char *a, const char *b) {
  BY_HANDLE_FILE_INFORMATION ia, ib;
  if (!a || !b || !file_identity(a, ia) || !file_identity(b, ib)) return false;
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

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
