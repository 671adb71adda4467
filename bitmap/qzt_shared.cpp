// The program's path and the small byte and memory helpers shared by the modules of qzt.
#include "qzt_shared.h"

#include <cstdlib>

char module_path[260];

int32_t get_le32(FILE *f) {
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) {
    int c = std::getc(f);
    // -1 or-ed in at byte i sets bits 8*i and upward.
    v |= c == EOF ? ~0u << (8 * i) : static_cast<uint32_t>(c) << (8 * i);
  }
  return static_cast<int32_t>(v);
}

int byte_at(std::span<const uint8_t> b, uint64_t at) { return at < b.size() ? b[at] : -1; }

uint32_t le32_at(std::span<const uint8_t> b, uint64_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) {
    int c = byte_at(b, at + i);
    v |= c < 0 ? ~0u << (8 * i) : static_cast<uint32_t>(c) << (8 * i);
  }
  return v;
}

uint32_t le16_at(std::span<const uint8_t> b, uint64_t at) {
  int lo = byte_at(b, at), hi = byte_at(b, at + 1);
  if (lo < 0) return 0xFFFF;
  if (hi < 0) return 0xFF00u | static_cast<uint32_t>(lo);
  return static_cast<uint32_t>(lo) | static_cast<uint32_t>(hi) << 8;
}

void *mem_alloc(size_t n) { return std::malloc(n ? n : 1); }

void mem_free(void *p) { std::free(p); }

qzt_status open_input(const char *name, file_ptr &f) {
  return open_regular_file(name, f) == file_status::ok ? qzt_status::ok : qzt_status::cannot_read;
}
