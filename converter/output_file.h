// Outputs that may replace an older file: each is written as a replacement (a temporary file in
// the same folder, see common/safe_file.h) that takes the final name only after a complete
// write and close, so that a failed write (a full disk, a content error) never costs the file
// that stood there before. A device or FIFO of the output's name holds no file to lose and is
// written as it is.
#pragma once

#include "common/safe_file.h"

struct output_file {
  file_replacement replacement;  // the temporary file while writing to a file name
  file_ptr device;               // or the device or FIFO written directly
  FILE *stream = nullptr;        // where the output goes
};

// Begins the output of `name` (text or binary stream); false when it cannot be created or
// opened (a folder of that name, for one).
bool open_output(output_file &out, const char *name, bool text);

// Ends the output and puts the file in the place of `name`. False when anything written did not
// reach the file or the rename fails; the temporary file is then removed and an older file of
// that name is unchanged.
bool commit_output(output_file &out);

// For a writer that stopped on a content error: the partial output takes the name only when no
// file of that name exists (so nothing older is lost); otherwise it is removed.
void keep_partial_output(output_file &out);
