// The small stream and input helpers shared by the modules of qzt.
#include "qzt_shared.h"

#include <cstdlib>

int32_t get_le32(FILE *f) {
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) {
    int c = std::getc(f);
    // -1 or-ed in at byte i sets bits 8*i and upward.
    v |= c == EOF ? ~0u << (8 * i) : static_cast<uint32_t>(c) << (8 * i);
  }
  return static_cast<int32_t>(v);
}

qzt_status open_input(const char *name, file_ptr &f) {
  return open_regular_file(name, f) == file_status::ok ? qzt_status::ok : qzt_status::cannot_read;
}
