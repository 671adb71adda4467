// Files as streams: a FILE* handle that closes itself, a close that reports writes that never
// reached the file, complete writes and reads of blocks, 64-bit positions and sizes, reading a
// whole regular file within a size limit, and the questions the tools ask about a name (does it
// exist, is it a regular file, do two names lead to the same file). Names are passed to the
// system as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// Closes a FILE* when the handle goes out of scope, without looking at the result; call
// close_file where the result matters (every output).
struct file_closer {
  void operator()(FILE *f) const {
    if (f) std::fclose(f);
  }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;

// Named results of the file operations below.
enum class file_status {
  ok,
  cannot_open,   // the file is not there or cannot be opened (errno / GetLastError tell why)
  not_regular,   // a folder, FIFO, device or socket where a regular file is needed
  too_large,     // more bytes than the caller's limit
  read_failed,   // an error while reading
  exists,        // creation refused: something of that name exists already (a dangling link too)
  write_failed,  // a write, flush or close lost data
  rename_failed, // the finished file could not be put in place
};

// Flushes and closes the stream and empties the handle; true only when everything written
// reached the system (no earlier write error, flush and close succeeded). False for an empty
// handle.
bool close_file(file_ptr &f);

// Writes all `size` bytes; false when fewer were taken. Nothing to write is a success.
bool write_all(FILE *f, const void *data, std::size_t size);

// Reads until `size` bytes are in `data` or the stream ends or fails; returns the count read.
// Less than `size` means end of input or an error: ferror tells which.
std::size_t read_block(FILE *f, void *data, std::size_t size);

// Positions the stream `offset` bytes from the start of its file, in 64 bits (a long has 32
// bits on Windows); false when it cannot.
bool seek_to(FILE *f, uint64_t offset);

// The length of the open regular file, in 64 bits; false for anything else.
bool regular_file_size(FILE *f, uint64_t &size);

// True when something of that name exists (any kind of file, also a folder).
bool file_exists(const char *name);

// True when the name leads (through links) to a regular file: not a folder, FIFO, device or
// socket.
bool is_regular_file(const char *name);

// True when both names exist and lead to one and the same file (the same device and inode, or
// on Windows the same volume serial number and file index; folders count too). Writing the one
// would destroy the other.
bool same_file(const char *a, const char *b);

// Opens an existing regular file for binary reading. Anything else is refused without waiting
// (a FIFO is never waited on for a writer): not_regular, or cannot_open.
file_status open_regular_file(const char *name, file_ptr &out);

// The whole content of a regular file into `out`: not_regular for anything else, too_large
// (checked before reading) when it holds more than `max_size` bytes, read_failed when it ends
// early or a read fails. `out` is emptied first.
file_status read_whole_file(const char *name, std::size_t max_size, std::string &out);
