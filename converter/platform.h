// What vandro needs from the operating system: a file-existence and a regular-file test, the
// rule that turns a typed file name into the name used (on Windows every "/" becomes "\", on
// POSIX names are used as typed), the separator of name components, opening streams in text or
// binary mode, and the exclusive creation, renaming and removal that safe replacement needs.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

// True when a file (or anything else) of that name exists.
bool file_exists(const char *name);

// What a name stands for, links followed. The test never opens the file for reading, so it
// cannot wait for a FIFO's writer.
enum class file_kind { none, regular, folder, other };  // other: a device, FIFO or socket
file_kind kind_of_file(const char *name);
inline bool regular_file(const char *name) { return kind_of_file(name) == file_kind::regular; }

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
file_handle open_text_read(const char *name);     // existing file, text
// A device or FIFO opened for writing as it is (text or binary); null on failure.
file_handle open_device_write(const char *name, bool text);
// A new file opened for writing; null when the name exists already (never followed through a
// link) or cannot be created. `exists` tells the two apart.
file_handle create_new_file(const char *name, bool text, bool &exists);

// Puts the file `from` in the place of `to`, replacing a file of that name in one step; true on
// success.
bool replace_file(const char *from, const char *to);
// Gives the file `from` the name `to` only when no file of that name exists; true on success.
bool place_file(const char *from, const char *to);
// Removes a file; true on success.
bool remove_file(const char *name);
// A number that differs between processes running at the same time (the process id).
unsigned process_number();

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
