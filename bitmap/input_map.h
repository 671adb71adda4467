// The compress run's input, mapped read-only: in one view where the address space allows it
// (always on a 64-bit system), else through windows of bounded size, placed at the system's
// granularity, that follow the reads. A read asks for a range of at most `limit` bytes and gets
// a pointer valid until the next read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform.h"
#include "qzt_status.h"

struct input_map {
  platform_map file;
  uint64_t size = 0;
  size_t limit = SIZE_MAX;        // the most bytes one read may span
  size_t window_size = 0;         // bytes of one window; 0 when the whole file is one view
  const uint8_t *view = nullptr;  // the mapped bytes [view_at, view_at + view_len)
  uint64_t view_at = 0;
  size_t view_len = 0;
  bool failed = false;            // a window could not be mapped
  input_map() = default;
  input_map(const input_map &) = delete;
  input_map &operator=(const input_map &) = delete;
  ~input_map();
};

// Opens the regular file `name` and maps it whole when it is small enough: ok; cannot_read when
// it cannot be opened or is no regular file. An empty file is opened with nothing to read.
qzt_status open_input_map(const char *name, input_map &m);

// Makes reads of `span` bytes possible (windows large enough for them); false when windows that
// large cannot be had.
bool input_map_reserve(input_map &m, uint64_t span);

// The bytes [at, at + len) of the file, 0 < len <= m.limit and at + len <= m.size; null when
// they cannot be mapped.
const uint8_t *input_bytes(input_map &m, uint64_t at, size_t len);

// What the reads so far were worth: ok; cannot_read when the file has become shorter meanwhile
// (bytes read past its new end read as zeros); no_memory when a window could not be mapped.
qzt_status input_map_status(input_map &m);

// For the tests: with limit above 0, reads of at most `limit` bytes through windows, on every
// build and for files of any size; `mapped`, when set, is called with `context` after each view
// is mapped (a test shortens the file there). The default {} restores the normal behaviour.
struct input_map_test {
  size_t limit = 0;
  void (*mapped)(void *context) = nullptr;
  void *context = nullptr;
};
void set_input_map_test(const input_map_test &t);
