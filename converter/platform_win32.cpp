// Win32 side of vandro's platform layer: _access for existence, file handles for identity and
// file type, every "/" of a typed name turned into "\", "\" as the separator, the C run time's
// text and binary stream modes, CREATE_NEW for new files and MoveFileExA to put them in place.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform.h"

bool file_exists(const char *name) { return name && _access(name, 0) == 0; }

namespace {

// A handle that reads only the file's attributes (folders included); invalid when it cannot be
// opened.
HANDLE attribute_handle(const char *name) {
  return CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The volume serial number and file index of an existing file; false when it cannot be opened.
bool file_identity(const char *name, BY_HANDLE_FILE_INFORMATION &info) {
  HANDLE h = attribute_handle(name);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  return ok;
}

}  // namespace

file_kind kind_of_file(const char *name) {
  if (!name) return file_kind::none;
  HANDLE h = attribute_handle(name);
  if (h == INVALID_HANDLE_VALUE) return file_exists(name) ? file_kind::other : file_kind::none;
  BY_HANDLE_FILE_INFORMATION info;
  file_kind kind = file_kind::other;
  if (GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) != 0)
    kind = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? file_kind::folder
                                                             : file_kind::regular;
  CloseHandle(h);
  return kind;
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
file_handle open_text_read(const char *name) { return file_handle(std::fopen(name, "rt")); }

file_handle open_device_write(const char *name, bool text) {
  return file_handle(std::fopen(name, text ? "wt" : "wb"));
}

file_handle create_new_file(const char *name, bool text, bool &exists) {
  HANDLE h = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    exists = e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS;
    return nullptr;
  }
  exists = false;
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), text ? _O_TEXT : _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return nullptr;
  }
  FILE *f = _fdopen(fd, text ? "wt" : "wb");
  if (!f) _close(fd);
  return file_handle(f);
}

bool replace_file(const char *from, const char *to) {
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

bool place_file(const char *from, const char *to) { return MoveFileExA(from, to, 0) != 0; }

bool remove_file(const char *name) { return DeleteFileA(name) != 0; }

unsigned process_number() { return unsigned(GetCurrentProcessId()); }
