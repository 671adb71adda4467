// Reader of binary definition files of the older generation (format letters "Q" and "R"): a
// fixed 30-byte header that starts with the printer's name, then eight printer codes stored as
// chains of blocks with one variable field each, converted here into code strings.
#include "old_format.h"

#include <array>
#include <cstring>
#include <span>

#include "common/byte_order.h"
#include "code_string.h"
#include "messages.h"

namespace {

constexpr int header_size = 30;
constexpr int block_header_size = 3;
constexpr int max_block_size = block_header_size + 255;

// Header fields.
constexpr int name_length = 16;
constexpr int at_letter = 16;
constexpr int at_flags = 17;
constexpr int at_marker = 18;
constexpr int at_code_offset = 19;
constexpr int at_constant = 20;
constexpr int at_minimal_unit = 23;
constexpr int at_maximal_unit = 25;
constexpr int at_dpi = 27;
constexpr int q_format_dpi = 180;

// The order in which the codes follow one another in the file, as code slots.
constexpr std::array<int, CODE_SLOTS> old_code_order = {
    slot_bit_image_mode, slot_normal_mode,     slot_send_bit_image, slot_skip_spaces,
    slot_line_feed,      slot_form_feed,       slot_after_bit_image, slot_bit_row_header};

// Per format number (bits 2-0 of a block's field format): the element's format_flags without
// `I` and the number of placeholder bytes that the field takes in the data. Format 0 has no
// field; format 7 is not defined.
struct old_field_format {
  uint8_t flags;
  int placeholder;
};
constexpr std::array<old_field_format, 7> field_formats = {{
    {0x00, 0},                                  // 0: all literal
    {make_format_flags(kind_b, 2, false), 2},   // 1: b2
    {make_format_flags(kind_B, 2, false), 2},   // 2: B2
    {make_format_flags(kind_d, 3, false), 3},   // 3: d3
    {make_format_flags(kind_d, 4, false), 4},   // 4: d4
    {make_format_flags(kind_d, 5, false), 5},   // 5: d5
    {make_format_flags(kind_d, 0, false), 3},   // 6: d?
}};
constexpr int undefined_format = 7;

// Bits of a block's field format besides the format number.
constexpr uint8_t field_times_c = 0x08;
constexpr uint8_t field_i = 0x40;
constexpr uint8_t field_times_v = 0x80;
constexpr int field_shift(uint8_t field) { return (field >> 4) & 3; }

constexpr uint8_t continuation_bit = 0x80;

definition_status memory_exhausted(parse_context &ctx) {
  report_error(ctx.msg, "Memory exhausted.\n");
  return status_no_memory;
}

// Reads exactly bytes.size() bytes; false when the file ends first.
bool read_exactly(FILE *stream, std::span<uint8_t> bytes) {
  return std::fread(bytes.data(), 1, bytes.size(), stream) == bytes.size();
}

// Places `bytes` followed by an end byte 0 in the arena. Null when there is no room.
uint8_t *keep_item(parse_context &ctx, std::span<const uint8_t> bytes) {
  uint8_t *p = arena_take(ctx.arena, static_cast<int>(bytes.size() + 1));
  if (!p) return nullptr;
  if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  p[bytes.size()] = 0;
  return p;
}

// The element for a block's variable field: ((d * v) >> k) * c, the optional parts present as
// the field format's bits say.
bool append_field(code_builder &b, uint8_t field) {
  const old_field_format &f = field_formats[field & 7];
  std::array<uint8_t, 7> expression;
  size_t n = 0;
  expression[n++] = var_d;
  if (field & field_times_v) {
    expression[n++] = var_v;
    expression[n++] = op_mul;
  }
  if (int k = field_shift(field); k != 0) {
    expression[n++] = static_cast<uint8_t>(k);
    expression[n++] = op_shr;
  }
  if (field & field_times_c) {
    expression[n++] = var_c;
    expression[n++] = op_mul;
  }
  uint8_t flags = static_cast<uint8_t>(f.flags | ((field & field_i) ? flag_i : 0));
  return append_format_element(b, flags, std::span(expression).first(n));
}

// Converts the block chain at the stream's position into the code of `slot`.
definition_status read_old_code(printer_definition &def, parse_context &ctx, int slot) {
  if (ctx.scratch_size < max_block_size) return memory_exhausted(ctx);
  std::span<uint8_t> block(reinterpret_cast<uint8_t *>(ctx.scratch), max_block_size);
  code_builder b = start_code(std::span(ctx.arena.next, static_cast<size_t>(arena_left(ctx.arena))));

  for (;;) {
    int length = std::fgetc(ctx.stream);
    if (length == EOF) break;
    std::span<uint8_t> head = block.first(block_header_size);
    std::span<uint8_t> data = block.subspan(block_header_size, static_cast<size_t>(length));
    // A block cut short by the end of the file is refused, never completed with made-up bytes.
    if (!read_exactly(ctx.stream, head) || !read_exactly(ctx.stream, data)) {
      report_error(ctx.msg, "Read error.\n");
      return status_bad_content;
    }
    uint8_t continuation = head[0];
    size_t position = head[1];
    uint8_t field = head[2];
    int format = field & 7;
    for (size_t i = 0; i < data.size();) {
      if (i == position && format != 0) {
        if (format == undefined_format) {
          report_errorf(ctx.msg, "Unknown format %02X\n", static_cast<unsigned>(format));
          return status_bad_content;
        }
        append_field(b, field);
        i += static_cast<size_t>(field_formats[format].placeholder);
      } else {
        append_literal(b, data[i]);
        ++i;
      }
    }
    if (!(continuation & continuation_bit)) break;
  }

  if (!finish_code(b)) return memory_exhausted(ctx);
  def.code_items[slot] = arena_take(ctx.arena, static_cast<int>(b.size));
  def.code_lengths[slot] = static_cast<int32_t>(b.size - 1);
  return status_ok;
}

// The header checks: status_ok to go on, or status_bad_content after the message. Bytes the file did not supply
// decide nothing, and a header cut short never passes.
definition_status check_header(parse_context &ctx, std::span<const uint8_t> header, size_t got) {
  if (got > at_letter && header[at_letter] == 'P') {
    report_error(ctx.msg, "This is made by old version.\n");
    return status_bad_content;
  }
  bool letter_ok = got > at_letter && (header[at_letter] == 'Q' || header[at_letter] == 'R');
  if (got < header.size() || !letter_ok || header[at_marker] != 0xFF) {
    report_error(ctx.msg, "This is not the *.CFG file for mirtal.\n");
    return status_bad_content;
  }
  return status_ok;
}

definition_status read_definition(printer_definition &def, parse_context &ctx) {
  if (ctx.scratch_size < header_size) return memory_exhausted(ctx);
  std::span<uint8_t> header(reinterpret_cast<uint8_t *>(ctx.scratch), header_size);
  size_t got = std::fread(header.data(), 1, header.size(), ctx.stream);
  if (got < header.size()) report_error(ctx.msg, "Read error.\n");
  if (definition_status r = check_header(ctx, header, got); r != status_ok) return r;

  def.version = 0;
  size_t name_end = 0;
  while (name_end < name_length && header[name_end] != 0) ++name_end;
  const uint8_t *name = keep_item(ctx, header.first(name_end));
  if (!name) return memory_exhausted(ctx);
  def.string_items[slot_name] = reinterpret_cast<const char *>(name);

  uint8_t flags = header[at_flags];
  def.integer_items[slot_upper_position] = flags & (upper_order_mask | upper_non_moving);
  def.integer_items[slot_encode] = (flags & 0x10) ? encode_hex : encode_null;
  def.integer_items[slot_pins] = flags & 0x0F;
  def.integer_items[slot_minimal_unit] = static_cast<int32_t>(get_le16(header, at_minimal_unit));
  def.integer_items[slot_maximal_unit] = static_cast<int32_t>(get_le16(header, at_maximal_unit));
  def.integer_items[slot_dpi] = header[at_letter] == 'R'
                                    ? static_cast<int32_t>(get_le16(header, at_dpi))
                                    : q_format_dpi;
  if (header[at_constant] != 0) def.integer_items[slot_constant] = header[at_constant];

  if (std::fseek(ctx.stream, header[at_code_offset], SEEK_SET) != 0) {
    report_error(ctx.msg, "Read error.\n");
    return status_bad_content;
  }
  for (int slot : old_code_order)
    if (definition_status r = read_old_code(def, ctx, slot); r != status_ok) return r;
  return status_ok;
}

}  // namespace

int read_old_format(printer_definition &def, parse_context &ctx) {
  ensure_scratch(ctx, 300);
  init_definition(def, ctx);
  return read_definition(def, ctx);
}
