// The memory blocks that carry pictures between qzt and its plug-ins, the same for the host and
// the plug-ins: movable local-memory handles on Win32 (LocalAlloc with LMEM_MOVEABLE,
// LocalLock, LocalSize, LocalFree), and on POSIX malloc blocks that begin with the
// plugin_block_header of susie_api/plugin_interface.h, which records the data size.
#pragma once

#include <cstddef>

#include "susie_api/plugin_interface.h"

// A new zero-filled block of `size` data bytes; null when memory is short.
plugin_handle block_alloc(std::size_t size);
// Address of the block's data; null for a null handle.
void *block_lock(plugin_handle h);
// Ends a lock (nothing on POSIX); a null handle is ignored.
void block_unlock(plugin_handle h);
// Data bytes the block holds; 0 for a null handle.
std::size_t block_size(plugin_handle h);
// Releases the block; a null handle is ignored.
void block_free(plugin_handle h);
