// Record reset, work-buffer allocation and bounded arena allocation shared by the readers and
// writers of printer definitions.
#include <cstdlib>

#include "messages.h"
#include "printer_definition.h"

int init_definition(printer_definition &def, msg_context &ctx) {
  for (int i = 0; i < INTEGER_SLOTS; ++i) def.integer_items[i] = -1;
  for (int i = 0; i < STRING_SLOTS; ++i) def.string_items[i] = nullptr;
  for (int i = 0; i < CODE_SLOTS; ++i) {
    def.code_items[i] = nullptr;
    def.code_lengths[i] = 0;
  }
  ctx.storage_next = ctx.storage;
  ctx.line = 0;
  return 0;
}

int prepare_buffers(msg_context &ctx, int scratch_wanted, int storage_wanted) {
  ctx.scratch_owned = false;
  ctx.storage_owned = false;
  if (!ctx.scratch) {
    ctx.scratch_size = scratch_wanted > 0 ? scratch_wanted : 0;
    if (scratch_wanted > 0) {
      ctx.scratch = static_cast<char *>(std::malloc(std::size_t(scratch_wanted)));
      if (!ctx.scratch) {
        ctx.scratch_size = 0;
        report_error(ctx, "Memory exhausted.\n");
        return -7;
      }
      ctx.scratch_owned = true;
    }
  }
  if (!ctx.storage) {
    ctx.storage_size = storage_wanted > 0 ? storage_wanted : 0;
    if (storage_wanted > 0) {
      ctx.storage = static_cast<uint8_t *>(std::malloc(std::size_t(storage_wanted)));
      if (!ctx.storage) {
        ctx.storage_size = 0;
        release_buffers(ctx);
        report_error(ctx, "Memory exhausted.\n");
        return -7;
      }
      ctx.storage_owned = true;
      ctx.storage_next = ctx.storage;
    }
  }
  return 0;
}

int release_buffers(msg_context &ctx) {
  if (ctx.scratch_owned) {
    std::free(ctx.scratch);
    ctx.scratch = nullptr;
    ctx.scratch_size = 0;
  }
  if (ctx.storage_owned) {
    std::free(ctx.storage);
    ctx.storage = ctx.storage_next = nullptr;
    ctx.storage_size = 0;
  }
  ctx.scratch_owned = false;
  ctx.storage_owned = false;
  return 0;
}

int storage_left(const msg_context &ctx) {
  if (!ctx.storage || !ctx.storage_next) return 0;
  long used = long(ctx.storage_next - ctx.storage);
  if (used < 0 || used > ctx.storage_size) return 0;
  return int(ctx.storage_size - used);
}

uint8_t *storage_take(msg_context &ctx, int bytes) {
  if (bytes < 0 || bytes > storage_left(ctx)) return nullptr;
  uint8_t *p = ctx.storage_next;
  ctx.storage_next += bytes;
  return p;
}

void free_definition_items(printer_definition &def) {
  for (int i = 0; i < STRING_SLOTS; ++i) {
    std::free(const_cast<char *>(def.string_items[i]));
    def.string_items[i] = nullptr;
  }
  for (int i = 0; i < CODE_SLOTS; ++i) {
    std::free(const_cast<uint8_t *>(def.code_items[i]));
    def.code_items[i] = nullptr;
    def.code_lengths[i] = 0;
  }
}
