// Outputs that may replace an older file: each is written under a temporary name in the same
// folder and takes the final name only after a complete write and close, so that a failed
// write (a full disk, a content error) never costs the file that stood there before. A device
// or FIFO of the output's name holds no file to lose and is written as it is.
#pragma once

#include <string>

#include "platform.h"

struct output_file {
  std::string name;       // the final name
  std::string temp_name;  // the file being written; empty once put in place or removed
  bool direct = false;    // writing straight into a device or FIFO
  file_handle stream;     // open while writing
  output_file() = default;
  output_file(const output_file &) = delete;
  output_file &operator=(const output_file &) = delete;
  ~output_file();         // removes a temporary file that was never put in place
};

// Creates a new temporary file beside `name` (text or binary stream), or opens the device or
// FIFO of that name; false when none can be created or opened, or `name` is a folder.
bool open_output(output_file &out, const char *name, bool text);

// Closes the stream and puts the file in the place of `name`. False when anything written did
// not reach the file or the rename fails; the temporary file is then removed and an older file
// of that name is unchanged.
bool commit_output(output_file &out);

// For a writer that stopped on a content error: the partial output takes the name only when no
// file of that name exists (so nothing older is lost); otherwise it is removed.
void keep_partial_output(output_file &out);

// Closes and removes the temporary file.
void discard_output(output_file &out);
