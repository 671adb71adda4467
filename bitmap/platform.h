// The operations qzt needs from the system, in the words of what the program relies on. One
// implementation calls the Win32 API (platform_win32.cpp), the other is our POSIX layer
// (platform_posix.cpp); CMake picks one.
#pragma once

#include <cstddef>

// True when a file or directory of that name is accessible (an existence test, not an open).
bool platform_file_exists(const char *name);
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
// Renames `from` to `to`. Fails, replacing nothing, when a file named `to` exists already.
bool platform_rename_new(const char *from, const char *to);
