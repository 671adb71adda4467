// Record reset, the reader's work context, and bounded allocation from the item arena.
#include "printer_definition.h"

// Null storage, or a size of 0 or less, gives an arena of size 0; arena_left then reports 0 and
// arena_take refuses an item of one byte or more.
parse_context make_parse_context(const char *file_name, uint8_t *storage, int storage_size,
                                 char *scratch, int scratch_size) {
  parse_context ctx;
  ctx.msg.file_name = file_name;
  ctx.msg.line = -1;
  ctx.arena.base = ctx.arena.next = storage;
  ctx.arena.size = storage && storage_size > 0 ? storage_size : 0;
  ctx.scratch = scratch;
  ctx.scratch_size = scratch && scratch_size > 0 ? scratch_size : 0;
  return ctx;
}

void clear_definition(printer_definition &def) {
  for (int i = 0; i < INTEGER_SLOTS; ++i) def.integer_items[i] = -1;
  for (int i = 0; i < STRING_SLOTS; ++i) def.string_items[i] = nullptr;
  for (int i = 0; i < CODE_SLOTS; ++i) {
    def.code_items[i] = nullptr;
    def.code_lengths[i] = 0;
  }
}

void init_definition(printer_definition &def, parse_context &ctx) {
  clear_definition(def);
  ctx.arena.next = ctx.arena.base;
  ctx.msg.line = 0;
}

void ensure_scratch(parse_context &ctx, int wanted) {
  // An area that is already there is kept whatever its size, so a second call cannot enlarge it.
  // scratch points into own_scratch, so a copied context would still point into the vector of the
  // original.
  if (ctx.scratch || wanted <= 0) return;
  ctx.own_scratch.assign(std::size_t(wanted), '\0');
  ctx.scratch = ctx.own_scratch.data();
  ctx.scratch_size = wanted;
}

int arena_left(const item_arena &arena) {
  if (!arena.base || !arena.next) return 0;
  long used = long(arena.next - arena.base);
  if (used < 0 || used > arena.size) return 0;
  return int(arena.size - used);
}

uint8_t *arena_take(item_arena &arena, int bytes) {
  // The request is compared with the space left before next moves: with 9995 of 10000 bytes used,
  // 5 bytes fit and 6 are refused.
  if (bytes < 0 || bytes > arena_left(arena)) return nullptr;
  uint8_t *p = arena.next;
  arena.next += bytes;
  return p;
}
