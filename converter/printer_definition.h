// The printer definition record that every reader fills and every writer prints, the named
// statuses of readers and writers, the message context (msg_context), the reader's work
// context (parse_context) with the item arena that owns every item, and the item names of each
// slot.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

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
// The source language's keywords of upper_position: the bit orders, indexed by
// (value & upper_order_mask) >> 6, and the two flags.
inline constexpr const char *bit_order_names[4] = {"HIGH_BIT", "LEFT_IS_HIGH", "LOW_BIT",
                                                   "LEFT_IS_LOW"};
inline constexpr const char non_moving_name[] = "NON_MOVING";
inline constexpr const char hex_mode_name[] = "HEX_MODE";

// Values of encode, in the order of the table of encoding names.
enum encode_type : int { encode_null = 0, encode_hex = 1, encode_fax = 2, encode_pcl1 = 3, encode_pcl2 = 4 };
inline constexpr int ENCODE_TYPES = 5;
inline constexpr const char *encode_type_names[ENCODE_TYPES] = {"NULL", "HEX", "FAX", "PCL1", "PCL2"};

// version: 0 read from an old-format file, 1 ordinary, 2 has a vertical resolution of its own.
inline constexpr int newest_version = 2;

// One printer definition. Undefined items: integer negative (readers use -1), string or code
// pointer null (code length 0). A defined code is code_lengths[i] bytes followed by an end
// byte 0; it may contain 0 bytes itself, so it is never treated as NUL-terminated text.
// The pointers point into the item arena that the reader was given.
struct printer_definition {
  int32_t version;
  int32_t integer_items[INTEGER_SLOTS];
  const char *string_items[STRING_SLOTS];
  const uint8_t *code_items[CODE_SLOTS];
  int32_t code_lengths[CODE_SLOTS];
};

// Results of the readers and writers, the negative codes of the driver's seam.
enum definition_status : int {
  status_ok = 0,
  status_bad_content = -1,  // content that cannot be read, or a code that cannot be written
  status_syntax = -2,       // a syntax error in a source file
  status_bad_value = -3,    // a bad value or a missing item
  status_cannot_open = -5,  // the file cannot be opened, read, created or written
  status_no_memory = -7,    // the items do not fit the arena, or a work area is too small
};

// What a message shows: the file name (null is shown as "-") and the line (shown only when
// greater than 0).
struct msg_context {
  const char *file_name = nullptr;
  int line = 0;
};

// The item arena: the one owner of every string and code item that a reader makes. The driver
// gives the same STORAGE_SIZE bytes to every file; items are taken from the front and live
// until the next file is read.
struct item_arena {
  uint8_t *base = nullptr;
  int size = 0;
  uint8_t *next = nullptr;  // next free byte
};

// The work of one reader (or the source writer) on one file: its messages, its stream, the
// arena and the scratch area (a source line, header bytes, an evaluation stack).
struct parse_context {
  msg_context msg;
  FILE *stream = nullptr;
  item_arena arena;
  char *scratch = nullptr;
  int scratch_size = 0;
  std::vector<char> own_scratch;  // the scratch area when the caller gave none
};

// A context for `file_name` (shown without line numbers) on the caller's arena and scratch
// (either may be null: no arena holds no item, and a missing scratch area is made by
// ensure_scratch).
parse_context make_parse_context(const char *file_name, uint8_t *storage, int storage_size,
                                 char *scratch, int scratch_size);

// Resets every item to undefined (version is left alone).
void clear_definition(printer_definition &def);
// clear_definition, and a reader's start: the arena emptied, the line set to 0.
void init_definition(printer_definition &def, parse_context &ctx);

// Gives the context a scratch area of `wanted` bytes when the caller gave none.
void ensure_scratch(parse_context &ctx, int wanted);

// Bytes left in the arena.
int arena_left(const item_arena &arena);

// Takes `bytes` bytes at the arena's next free byte; null (nothing taken) when they do not fit.
// Callers report "Memory exhausted.\n" and return status_no_memory on null.
uint8_t *arena_take(item_arena &arena, int bytes);
