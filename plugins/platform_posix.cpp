// Native memory blocks of the plug-in interface: a malloc block with a size header in front.
#include <cstdlib>
#include <cstring>

#include "plugin_memory.h"

plugin_handle block_alloc(std::size_t size) {
  if (size > SIZE_MAX - plugin_block_data_offset) return nullptr;
  void *p = std::calloc(1, plugin_block_data_offset + size);
  if (!p) return nullptr;
  plugin_block_header head{size, 0};
  std::memcpy(p, &head, sizeof head);
  return p;
}

void *block_lock(plugin_handle h) {
  return h ? static_cast<unsigned char *>(h) + plugin_block_data_offset : nullptr;
}

void block_unlock(plugin_handle) {}

std::size_t block_size(plugin_handle h) {
  if (!h) return 0;
  plugin_block_header head;
  std::memcpy(&head, h, sizeof head);
  return static_cast<std::size_t>(head.size);
}

void block_free(plugin_handle h) { std::free(h); }
