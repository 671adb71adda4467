// The writers' outputs: a replacement through a temporary file for a file name, the stream
// itself for a device or FIFO (renaming over one would remove the device node, not write to it).
#include "output_file.h"

#include "platform.h"

bool open_output(output_file &out, const char *name, bool text) {
  out.stream = nullptr;
  if (file_exists(name) && !is_regular_file(name)) {
    // A folder fails to open here, as it always did. Opened for writing only, a FIFO waits for
    // its reader, who then gets every byte; opened for reading too it would take the bytes
    // itself and lose them on closing. A reader that leaves early makes the write fail.
    keep_running_on_broken_pipes();
    out.device = text ? open_text_write(name) : open_binary_write(name);
    out.stream = out.device.get();
  } else if (begin_replacement(out.replacement, name,
                               text ? file_mode::text : file_mode::binary) == file_status::ok) {
    out.stream = out.replacement.file.get();
  }
  return out.stream != nullptr;
}

bool commit_output(output_file &out) {
  out.stream = nullptr;
  if (out.device) return close_file(out.device);
  return commit_replacement(out.replacement) == file_status::ok;
}

void keep_partial_output(output_file &out) {
  out.stream = nullptr;
  if (out.device) {
    close_file(out.device);
    return;
  }
  commit_new_replacement(out.replacement);
}
