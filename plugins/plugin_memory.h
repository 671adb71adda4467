// Memory blocks as the plug-ins hand them over and receive them: the movable local-memory
// handles of Win32, or the size-headed malloc blocks of the native interface (see
// plugin_interface.h). One implementation per platform: platform_win32.cpp, platform_posix.cpp.
#pragma once

#include <cstddef>

#include "plugin_interface.h"

// A new zero-filled block of `size` data bytes; null when memory is short.
plugin_handle block_alloc(std::size_t size);
// Address of the block's data; null for a null handle.
void *block_lock(plugin_handle h);
void block_unlock(plugin_handle h);
// Data bytes the block holds; 0 for a null handle.
std::size_t block_size(plugin_handle h);
void block_free(plugin_handle h);
