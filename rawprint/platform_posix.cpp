// lumsen's process and input stream on POSIX systems: SIGPIPE ignored, so that a write to a
// reader that has gone is an error to report; no binary mode to set; the character-device test
// by fstat.
#include "platform.h"

#include <signal.h>
#include <sys/stat.h>

void prepare_process() { signal(SIGPIPE, SIG_IGN); }

// POSIX streams make no difference between text and binary.
void set_binary_mode(FILE *) {}

bool is_character_device(FILE *f) {
  struct stat st;
  return fstat(fileno(f), &st) == 0 && S_ISCHR(st.st_mode);
}
