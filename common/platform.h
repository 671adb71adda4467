// The system operations under the common library, named after what it relies on. One
// implementation calls the Win32 API (platform_win32.cpp), the other POSIX (platform_posix.cpp);
// CMake picks one. The portable modules (file_io.cpp, safe_file.cpp, interrupt_cleanup.cpp) are
// built on these and on the operations that their own headers declare and this pair implements
// (file_exists, is_regular_file, same_file, open_regular_file, rename_new, block_*,
// compare_ignoring_case, processors_available).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/file_io.h"
#include "common/safe_file.h"

// Creates `name` exclusively and opens it as a stream in `mode` (see create_new_file).
// `like` names an existing file whose permission bits the new file takes (POSIX), or is null.
file_status platform_create_new(const char *name, file_mode mode, const char *like,
                                file_ptr &out);

// Hands the stream's buffered bytes to the system and asks it to put them on the disk; false
// when the system reports an error (a late write error on a network or full disk).
bool platform_sync(FILE *f);

// Renames `from` over `to`, replacing an existing file `to` in one step.
bool platform_rename_replacing(const char *from, const char *to);

// Removes a file; false when it cannot.
bool platform_remove(const char *name);

// 64 unpredictable bits from the system's random source.
uint64_t platform_random();

// The size of an open regular file; false for anything else.
bool platform_regular_size(FILE *f, uint64_t &size);

// Installs the handlers that call run_interrupt_cleanup and then end the process as an
// interrupted program ends (see interrupt_cleanup.h).
void platform_install_interrupt_handlers();

// Removes a file for the interrupt handler: unlink natively (safe in a signal handler); on
// Win32, a file that another handle holds without delete sharing (an export plug-in writing
// it, or the stream that reopens it) is tried again until that handle is closed, for up to
// 30 seconds.
bool platform_remove_interrupted(const char *name);

// Blocks (true) or lets through again (false) the interrupts on the calling thread, where the
// platform delivers them on the interrupted thread; nothing where they come on a thread of
// their own. Calls come in pairs, not nested.
void platform_hold_interrupts(bool hold);
