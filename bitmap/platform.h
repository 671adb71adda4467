// The operations qzt needs from the system, in the words of what the program relies on, beyond
// those of the common library (files, identity, plug-in memory blocks). One implementation calls
// the Win32 API (platform_win32.cpp), the other is our POSIX layer (platform_posix.cpp); CMake
// picks one.
#pragma once

#include <cstddef>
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
