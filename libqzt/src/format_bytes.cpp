// The bounded buffer reads and the allocation wrappers of the format's modules.
#include "format_bytes.h"

#include <cstdlib>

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
