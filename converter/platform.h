// What vandro needs from the operating system: a file-existence test, the rule that turns a
// typed file name into the name used (on Windows every "/" becomes "\", on POSIX names are used
// as typed), the separator of name components, and opening streams in text or binary mode.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

// True when a file (or anything else) of that name exists.
bool file_exists(const char *name);

// True when both names exist and name the same file (so writing the one would destroy the
// other before or while it is read).
bool same_file(const char *a, const char *b);

// The name used for opening and in messages, from the name as typed.
std::string native_file_name(std::string_view typed);

// The character that separates the components of a name after native_file_name.
char name_separator();

// Closes a FILE* when the handle goes out of scope (close_file reports the result instead).
struct file_closer {
  void operator()(FILE *f) const { if (f) std::fclose(f); }
};
using file_handle = std::unique_ptr<FILE, file_closer>;

// Streams; null on failure.
file_handle open_binary_read(const char *name);   // existing file, binary
file_handle open_binary_update(const char *name); // created or truncated, binary, read and write
file_handle open_text_read(const char *name);     // existing file, text
file_handle open_text_write(const char *name);    // created or truncated, text

// Flushes and closes the stream; 0 when everything written reached the file, -1 otherwise
// (an earlier write error, a failed flush or close). The same on every platform.
inline int close_file(file_handle &f) {
  FILE *s = f.release();
  if (!s) return -1;
  bool bad = std::ferror(s) != 0;
  if (std::fflush(s) != 0) bad = true;
  if (std::fclose(s) != 0) bad = true;
  return bad ? -1 : 0;
}
