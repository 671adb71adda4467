// The operations qzt needs from the system, in the words of what the program relies on, beyond
// those of the common library (files, identity, plug-in memory blocks). One implementation calls
// the Win32 API (platform_win32.cpp), the other is our POSIX layer (platform_posix.cpp); CMake
// picks one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Writes the full path of the running program into buf (size bytes, zero-terminated); false
// when the system cannot tell it (buf is then empty).
bool platform_program_path(char *buf, size_t size);
// True for a byte that ends the directory part of a name ("\\", "/" and ":" on Windows, "/" on
// POSIX).
bool platform_name_separator(unsigned char c);
// True for a byte whose following byte belongs to the same character and is never read as a
// separator or a dot (Shift_JIS lead bytes on Windows; none on POSIX, where no byte of a UTF-8
// character can be taken for "/" or ".").
bool platform_lead_byte(unsigned char c);

#include "metafile_header.h"

// Opens the file as a metafile, enhanced or Windows (plain or placeable), and gives the frame
// and reference device of its enhanced-metafile header. Windows: GDI opens the file and turns a
// Windows metafile into an enhanced one, with the frame and device it assigns. POSIX: our own
// reader of the bytes (metafile_header.h). no_memory when a buffer cannot be had.
metafile_read platform_metafile_frame(const char *name, metafile_frame &out);

// The separator appended to a directory prefix ('\\' on Windows, '/' on POSIX).
extern const char platform_dir_separator;

// Plug-in libraries. Loads the library at `path` (a name without a directory is taken from the
// current directory, never from a search path); null on failure.
void *platform_load_library(const char *path);
// Address of the entry point `name`, or null.
void *platform_library_entry(void *lib, const char *name);
// Unloads a library; null is ignored.
void platform_unload_library(void *lib);
// A loaded library, unloaded when it goes out of scope.
struct library_closer {
  void operator()(void *lib) const { platform_unload_library(lib); }
};
using library_ptr = std::unique_ptr<void, library_closer>;

// One entry of a directory listing with the attributes the plug-in search looks at.
struct platform_dir_entry {
  std::string name;        // without the directory
  bool directory = false;
  bool system = false;     // the system attribute (never set on POSIX)
};
// The entries of the directory `prefix` (empty: the current directory; else ending with a
// separator) whose names match `pattern` ("*.spi"), in the order the system lists them.
void platform_list_dir(const char *prefix, const char *pattern, std::vector<platform_dir_entry> &out);

// The per-user setting that names the Susie viewer's plug-in directory, into buf (size bytes,
// zero-terminated); returns its length, 0 with buf empty when there is none or it does not fit.
size_t platform_susie_dir(char *buf, size_t size);
// The Windows directory into buf (empty on POSIX, which has none).
void platform_windows_dir(char *buf, size_t size);

// Files mapped read-only, for the compress run's input. A mapped file is an open regular file of
// a size known at opening; views of its bytes start at multiples of platform_map_granularity().
// An empty file has no views (the systems cannot map it).
struct platform_map {
  intptr_t file = -1;         // the open file: a descriptor on POSIX, a HANDLE on Windows
  void *mapping = nullptr;    // the file-mapping object (Windows)
  uint64_t size = 0;          // the size at opening
  bool shrunk = false;
};
// Opens `name` for mapping into `m` (with its size); false when it cannot be opened or is no
// regular file (a FIFO is never waited on).
bool platform_map_open(const char *name, platform_map &m);
// Closes the file; every view must be gone. A map never opened is ignored.
void platform_map_close(platform_map &m);
// The offset granularity of views: the page size on POSIX, the allocation granularity (64 KiB)
// on Windows.
size_t platform_map_granularity();
// The largest file mapped whole in one view: all of it where the address space is 64 bits wide,
// a part of the 32-bit address space otherwise (larger files are read through windows).
uint64_t platform_map_whole_limit();
// Maps len bytes (len > 0, offset + len within the file) from `offset`; null when the system
// refuses (no address space left, for one).
const uint8_t *platform_map_view(platform_map &m, uint64_t offset, size_t len);
// Unmaps a view of platform_map_view.
void platform_map_unview(platform_map &m, const uint8_t *view, size_t len);
// True when bytes read through the views may not be the file's: it has become shorter than at
// opening. On POSIX a read of a mapped page past the new end would raise SIGBUS; the views are
// guarded so that such pages read as zeros instead and this turns true. On Windows a file with
// a mapped view cannot be made shorter, so it stays false.
bool platform_map_shrunk(platform_map &m);

// Reserves disk for the first `bytes` bytes of the new file f is writing, without changing its
// size, where the system does that in one call (Linux fallocate): the writes then find their
// blocks allocated (a restore of 70 MB took 14 ms in place of 19). A hint: nothing else when the
// system or the file system cannot, and the writes work the same.
void platform_reserve_file(std::FILE *f, uint64_t bytes);
