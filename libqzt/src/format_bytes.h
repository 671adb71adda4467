// Bounded little-endian reads on buffers and the allocation wrappers that the format's modules
// share: a byte past the end of a buffer reads as -1, so a field cut short reads as all ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The same rules on a buffer: the bytes at `at` onwards, with bytes past the end reading as -1.
uint32_t le32_at(std::span<const uint8_t> b, uint64_t at);
uint32_t le16_at(std::span<const uint8_t> b, uint64_t at);
// One byte, or -1 past the end.
int byte_at(std::span<const uint8_t> b, uint64_t at);

// Allocates n bytes (1 when n is 0); null when there is no memory.
void *mem_alloc(size_t n);
// Releases a block of mem_alloc; null is ignored.
void mem_free(void *p);

// A block from mem_alloc released when it goes out of scope.
struct mem_deleter {
  void operator()(void *p) const { mem_free(p); }
};

