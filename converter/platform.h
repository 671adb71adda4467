// What vandro needs from the operating system: the rule that turns a typed file name into the
// name used (on Windows every "/" becomes "\", on POSIX names are used as typed), the separator
// of name components, opening streams in text or binary mode, and surviving a reader that
// leaves a pipe. Existence, file identity and
// closing with a check come from the common library.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "common/file_io.h"

// The name used for opening and in messages, from the name as typed.
std::string native_file_name(std::string_view typed);

// The character that separates the components of a name after native_file_name.
char name_separator();

// Streams; null on failure.
file_ptr open_binary_read(const char *name);   // existing file, binary
file_ptr open_binary_write(const char *name);  // created or truncated, binary, write only
file_ptr open_text_read(const char *name);     // existing file, text
file_ptr open_text_write(const char *name);    // created or truncated, text

// From now on a write to a pipe or FIFO whose reader has gone fails (and is reported as a
// write error) instead of ending the process.
void keep_running_on_broken_pipes();
