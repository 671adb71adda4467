// The allocation wrappers of the format's modules.
#include "format_bytes.h"

#include <cstdlib>

void *mem_alloc(size_t n) { return std::malloc(n ? n : 1); }

void mem_free(void *p) { std::free(p); }
