// lumsen's process and input stream on Windows: nothing to prepare (a write to a closed pipe
// fails with an error; there is no signal), binary mode through the C run time, and the
// character-device test by the handle's file type.
#include "platform.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

void prepare_process() {}

// In text mode the run time would turn CR LF into LF and stop at a 0x1A byte, which would damage
// raw printer data.
void set_binary_mode(FILE *f) { _setmode(_fileno(f), _O_BINARY); }

bool is_character_device(FILE *f) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
  // A stream without a valid system handle counts as not being a character device.
  return h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_CHAR;
}
