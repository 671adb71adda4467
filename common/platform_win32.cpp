// Win32 side of the common library: CreateFileA with CREATE_NEW for new files, FlushFileBuffers
// and MoveFileExA with MOVEFILE_REPLACE_EXISTING for replacements, MoveFileA (which never
// replaces) for renames to a new name, file identity by volume serial number and file index,
// rand_s, movable local-memory blocks for the plug-in interface, _stricmp, and the console
// control handler (Ctrl-C, Ctrl-Break, a closed console).
#define _CRT_RAND_S
#include <bit>
#include <cstdlib>

#include <fcntl.h>
#include <io.h>
#include <string.h>
#include <windows.h>

#include "common/file_io.h"
#include "common/interrupt_cleanup.h"
#include "common/platform.h"
#include "common/processors.h"
#include "common/plugin_block.h"
#include "common/safe_file.h"
#include "common/text.h"

namespace {

// Opens an existing file or folder (FILE_FLAG_BACKUP_SEMANTICS lets folders open) for its
// attributes only; INVALID_HANDLE_VALUE on failure.
HANDLE open_for_attributes(const char *name) {
  return CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Wraps a Win32 handle into a C stream in `mode` ("rb", "wb", ...); closes the handle and
// returns null on failure.
FILE *stream_of(HANDLE h, int flags, const char *mode) {
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags);
  if (fd < 0) {
    CloseHandle(h);
    return nullptr;
  }
  FILE *f = _fdopen(fd, mode);
  if (!f) _close(fd);
  return f;
}

}  // namespace

bool file_exists(const char *name) { return name && _access(name, 0) == 0; }

bool is_regular_file(const char *name) {
  if (!name) return false;
  HANDLE h = open_for_attributes(name);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) != 0 &&
            !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  CloseHandle(h);
  return ok;
}

bool same_file(const char *a, const char *b) {
  if (!a || !b) return false;
  BY_HANDLE_FILE_INFORMATION ia, ib;
  HANDLE ha = open_for_attributes(a);
  if (ha == INVALID_HANDLE_VALUE) return false;
  bool ok = GetFileInformationByHandle(ha, &ia) != 0;
  CloseHandle(ha);
  HANDLE hb = ok ? open_for_attributes(b) : INVALID_HANDLE_VALUE;
  if (hb == INVALID_HANDLE_VALUE) return false;
  ok = GetFileInformationByHandle(hb, &ib) != 0;
  CloseHandle(hb);
  return ok && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

file_status open_regular_file(const char *name, file_ptr &out) {
  out.reset();
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open; a pipe or a device opens and is
  // refused by its type.
  HANDLE h = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD attr = GetFileAttributesA(name);
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY)
               ? file_status::not_regular
               : file_status::cannot_open;
  }
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return file_status::not_regular;
  }
  out.reset(stream_of(h, _O_RDONLY | _O_BINARY, "rb"));
  return out ? file_status::ok : file_status::cannot_open;
}

bool platform_regular_size(FILE *f, uint64_t &size) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
  LARGE_INTEGER n;
  if (h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &n) ||
      n.QuadPart < 0)
    return false;
  size = static_cast<uint64_t>(n.QuadPart);
  return true;
}

bool seek_to(FILE *f, uint64_t offset) {
  return offset <= uint64_t(INT64_MAX) && _fseeki64(f, static_cast<__int64>(offset), SEEK_SET) == 0;
}

file_status platform_create_new(const char *name, file_mode mode, const char *, file_ptr &out) {
  out.reset();
  DWORD access = GENERIC_WRITE | (mode == file_mode::binary_update ? GENERIC_READ : 0);
  // CREATE_NEW fails for any existing name. FILE_SHARE_DELETE lets the interrupt handler remove
  // the file while the run still writes it (it goes once the process has ended).
  HANDLE h = CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    return e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS ? file_status::exists
                                                                : file_status::cannot_open;
  }
  int flags = mode == file_mode::text ? _O_TEXT : _O_BINARY;
  flags |= mode == file_mode::binary_update ? _O_RDWR : _O_WRONLY;
  const char *how = mode == file_mode::text ? "wt" : mode == file_mode::binary ? "wb" : "w+b";
  out.reset(stream_of(h, flags, how));
  if (!out) {
    DeleteFileA(name);
    return file_status::cannot_open;
  }
  return file_status::ok;
}

bool platform_sync(FILE *f) {
  if (std::fflush(f) != 0) return false;
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
  return h != INVALID_HANDLE_VALUE && FlushFileBuffers(h) != 0;
}

bool platform_rename_replacing(const char *from, const char *to) {
  // The C library's rename refuses an existing target; MoveFileExA replaces it in one step.
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

bool platform_remove(const char *name) { return DeleteFileA(name) != 0; }

uint64_t platform_random() {
  unsigned int hi = 0, lo = 0;
  if (rand_s(&hi) != 0 || rand_s(&lo) != 0) {
    // No random source: the time and the process still differ, and a taken name is passed
    // over by the caller.
    return (uint64_t{GetTickCount()} << 32) ^ GetCurrentProcessId();
  }
  return uint64_t{hi} << 32 | lo;
}

bool rename_new(const char *from, const char *to) {
  // MoveFileA without flags never replaces an existing file.
  return MoveFileA(from, to) != 0;
}

plugin_handle block_alloc(std::size_t size) {
  return LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, size ? size : 1);
}

void *block_lock(plugin_handle h) { return h ? LocalLock(static_cast<HLOCAL>(h)) : nullptr; }

void block_unlock(plugin_handle h) {
  if (h) LocalUnlock(static_cast<HLOCAL>(h));
}

std::size_t block_size(plugin_handle h) { return h ? LocalSize(static_cast<HLOCAL>(h)) : 0; }

void block_free(plugin_handle h) {
  if (h) LocalFree(static_cast<HLOCAL>(h));
}

int compare_ignoring_case(const char *a, const char *b) { return _stricmp(a, b); }

unsigned processors_available() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    return static_cast<unsigned>(std::popcount(static_cast<uintptr_t>(process)));
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

// Windows gives no count of the threads running now without sampling over time.
unsigned processors_idle() { return processors_available(); }

namespace {

// Runs on a thread of its own: removes the run's temporaries, then ends the process at once
// with the status of a console program ended by Ctrl-C. Other events (log-off, shutdown) are
// left to the next handler.
BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  run_interrupt_cleanup();
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

}  // namespace

bool platform_remove_interrupted(const char *name) {
  // The holder goes on while the handler waits: a plug-in ends its write and the run closes
  // the file before the rename, which waits for the handler.
  for (int tries = 0; tries < 3000; ++tries) {
    if (DeleteFileA(name)) return true;
    if (GetLastError() != ERROR_SHARING_VIOLATION) return false;
    Sleep(10);
  }
  return false;
}

void platform_install_interrupt_handlers() { SetConsoleCtrlHandler(on_console_event, TRUE); }

// The handler has a thread of its own: nothing to block on the interrupted one.
void platform_hold_interrupts(bool) {}
