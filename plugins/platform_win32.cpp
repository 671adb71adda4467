// Win32 memory blocks of the plug-in interface: movable local-memory handles.
#include <windows.h>

#include "plugin_memory.h"

plugin_handle block_alloc(std::size_t size) {
  // A movable block of zero bytes would start out discarded, with no data to lock, so size 0 asks
  // for one byte.
  return LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, size ? size : 1);
}

void *block_lock(plugin_handle h) { return h ? LocalLock(static_cast<HLOCAL>(h)) : nullptr; }

void block_unlock(plugin_handle h) {
  if (h) LocalUnlock(static_cast<HLOCAL>(h));
}

// Can exceed the size asked for: a block requested with 0 bytes reports at least 1.
std::size_t block_size(plugin_handle h) { return h ? LocalSize(static_cast<HLOCAL>(h)) : 0; }

void block_free(plugin_handle h) {
  if (h) LocalFree(static_cast<HLOCAL>(h));
}
