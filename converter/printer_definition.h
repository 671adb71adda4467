// The printer definition record that every reader fills and every writer prints, the per-file
// message and buffer context (msg_context), the item names of each slot, and the buffer
// discipline shared by all readers and writers (init_definition, prepare_buffers,
// release_buffers, and bounded allocation from the item arena).
#pragma once

#include <cstdint>
#include <cstdio>

// The driver's item arena and comment buffer, allocated once per run.
inline constexpr int STORAGE_SIZE = 10000;
inline constexpr int COMMENT_BUFFER_SIZE = 2048;

inline constexpr int INTEGER_SLOTS = 8;
inline constexpr int STRING_SLOTS = 2;
inline constexpr int CODE_SLOTS = 8;

// Slot numbers: the item numbers of the binary definition file and the order of the C
// initialiser.
enum integer_slot : int {
  slot_pins = 0,           // bytes per print column (pin count / 8)
  slot_minimal_unit = 1,
  slot_maximal_unit = 2,
  slot_dpi = 3,
  slot_upper_position = 4, // bit set, see the upper_* constants
  slot_encode = 5,         // encoding type number 0 to 4
  slot_constant = 6,
  slot_y_dpi = 7,
};

enum string_slot : int {
  slot_name = 0,
  slot_encode_info = 1,
};

enum code_slot : int {
  slot_bit_image_mode = 0,
  slot_send_bit_image = 1,
  slot_bit_row_header = 2,
  slot_after_bit_image = 3,
  slot_line_feed = 4,
  slot_form_feed = 5,
  slot_normal_mode = 6,
  slot_skip_spaces = 7,
};

// Item names by slot (the names of the source language and of the C output's comments).
inline constexpr const char *integer_item_names[INTEGER_SLOTS] = {
    "pins", "minimal_unit", "maximal_unit", "dpi",
    "upper_position", "encode", "constant", "y_dpi"};
inline constexpr const char *string_item_names[STRING_SLOTS] = {"name", "encode_info"};
inline constexpr const char *code_item_names[CODE_SLOTS] = {
    "bit_image_mode", "send_bit_image", "bit_row_header", "after_bit_image",
    "line_feed", "form_feed", "normal_mode", "skip_spaces"};

// Bits of upper_position.
inline constexpr int upper_order_mask = 0xC0;
inline constexpr int upper_high_bit = 0x00;
inline constexpr int upper_left_is_high = 0x40;
inline constexpr int upper_low_bit = 0x80;
inline constexpr int upper_left_is_low = 0xC0;
inline constexpr int upper_non_moving = 0x20;

// Values of encode, in the order of the table of encoding names.
enum encode_type : int { encode_null = 0, encode_hex = 1, encode_fax = 2, encode_pcl1 = 3, encode_pcl2 = 4 };
inline constexpr int ENCODE_TYPES = 5;
inline constexpr const char *encode_type_names[ENCODE_TYPES] = {"NULL", "HEX", "FAX", "PCL1", "PCL2"};

// version: 0 read from an old-format file, 1 ordinary, 2 has a vertical resolution of its own.
inline constexpr int newest_version = 2;

// One printer definition. Undefined items: integer negative (readers use -1), string or code
// pointer null (code length 0). A defined code is code_lengths[i] bytes followed by an end
// byte 0; it may contain 0 bytes itself, so it is never treated as NUL-terminated text.
// The pointers point into the caller's arena (or into heap blocks when a reader was called
// without one, see free_definition_items).
struct printer_definition {
  int32_t version;
  int32_t integer_items[INTEGER_SLOTS];
  const char *string_items[STRING_SLOTS];
  const uint8_t *code_items[CODE_SLOTS];
  int32_t code_lengths[CODE_SLOTS];
};

// Per-file context of a reader or writer: what messages show (file name, line) and the work
// buffers. file_name null is shown as "-"; line is shown only when greater than 0.
struct msg_context {
  const char *file_name = nullptr;
  FILE *stream = nullptr;
  int line = 0;
  bool scratch_owned = false;  // scratch was allocated by prepare_buffers
  bool storage_owned = false;  // storage was allocated by prepare_buffers
  char *scratch = nullptr;     // work area (header bytes, a source line, an evaluation stack)
  uint8_t *storage = nullptr;  // arena for string and code items
  int scratch_size = 0;
  int storage_size = 0;
  uint8_t *storage_next = nullptr;  // next free byte of storage
  const char *token_start = nullptr;  // set by the code-text tokeniser for its callers
  const char *token_end = nullptr;
};

// Resets every item to undefined (version is left alone), rewinds storage_next to storage and
// sets line to 0. Returns 0.
int init_definition(printer_definition &def, msg_context &ctx);

// Allocates the work buffers the caller did not supply: scratch when ctx.scratch is null (size
// scratch_wanted, nothing when 0), storage when ctx.storage is null (size storage_wanted).
// A supplied buffer keeps the caller's size. Returns 0, or -7 after "Memory exhausted.\n".
int prepare_buffers(msg_context &ctx, int scratch_wanted, int storage_wanted);

// Frees the buffers that prepare_buffers allocated (never the caller's, never the items).
int release_buffers(msg_context &ctx);

// Bytes left in the arena after storage_next (0 when there is no arena).
int storage_left(const msg_context &ctx);

// Takes `bytes` bytes at storage_next and advances it; null (nothing taken) when they do not
// fit. Callers report "Memory exhausted.\n" and return -7 on null.
uint8_t *storage_take(msg_context &ctx, int bytes);

// Frees the heap blocks of a record that a reader filled without a caller's arena (the blocks
// then belong to the caller) and marks those items undefined. Never call it on a record whose
// items live in an arena.
void free_definition_items(printer_definition &def);
