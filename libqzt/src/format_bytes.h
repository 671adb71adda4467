// The allocation wrappers that the format's modules share. (Their reads of header fields, where a
// byte past the end of a buffer reads as -1, are common/byte_order.h's *_or_minus_one forms.)
#pragma once

#include <cstddef>

// Allocates n bytes (1 when n is 0); null when there is no memory.
void *mem_alloc(size_t n);
// Releases a block of mem_alloc; null is ignored.
void mem_free(void *p);

// A block from mem_alloc released when it goes out of scope.
struct mem_deleter {
  void operator()(void *p) const { mem_free(p); }
};

