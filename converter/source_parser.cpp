// Source file parser: the static item table, item and comment lines, integer, string, choice and
// keyword values, the end-of-file checks, the defaults and the defaults report. The values of
// code items go to the code compiler, which also reads their continuation lines.
#include "source_parser.h"

#include <array>
#include <cstring>
#include <string>

#include "code_compiler.h"
#include "messages.h"
#include "platform.h"
#include "source_lines.h"
#include "source_text.h"

namespace {


// The rows in table order, the end row, and behind it the row of `encode_info`, which only an
// `encode` line reaches.
constexpr item_descriptor integer_row(integer_slot slot, bool required, int32_t minimum,
                                      int32_t maximum) {
  return {integer_item_names[slot], kind_integer, static_cast<uint8_t>(slot), required, minimum,
          maximum, {}};
}
// Limits of -1 mean that the row has none; parse_integer_item would read them as 0 and 65535.
constexpr item_descriptor code_row(code_slot slot, bool required) {
  return {code_item_names[slot], kind_code, static_cast<uint8_t>(slot), required, -1, -1, {}};
}

// The name search, the check for missing items and the defaults report walk this table from the
// front, so its order is also the order of those messages. The limits of `pins` apply to the
// number as typed, before it is divided by 8.
constexpr item_descriptor items[] = {
    {string_item_names[slot_name], kind_string, slot_name, true, -1, -1, {}},
    integer_row(slot_pins, true, 8, 128),
    integer_row(slot_minimal_unit, false, 1, 32767),
    integer_row(slot_maximal_unit, false, 1, 32767),
    integer_row(slot_dpi, false, 1, 32767),
    integer_row(slot_constant, false, 0, 32767),
    integer_row(slot_y_dpi, false, 1, 32767),
    code_row(slot_bit_image_mode, true),
    code_row(slot_send_bit_image, true),
    code_row(slot_bit_row_header, false),
    code_row(slot_after_bit_image, false),
    code_row(slot_line_feed, false),
    code_row(slot_form_feed, false),
    code_row(slot_normal_mode, true),
    code_row(slot_skip_spaces, true),
    {integer_item_names[slot_upper_position], kind_keywords, slot_upper_position, true, -1, -1, {}},
    {integer_item_names[slot_encode], kind_choice, slot_encode, false, -1, -1, encode_type_names},
    {nullptr, kind_end, 0, false, -1, -1, {}},
    // Reached only from an encode line: the rest of that line, stored as encode_info.
    {integer_item_names[slot_encode], kind_string, slot_encode_info, false, -1, -1, {}},
};
// Leaves out the last two rows, the end row and the encode_info row: 19 rows give 17, with the end
// row at index 17 and encode_info at 18. A new item must go before the end row, or both constants
// point at the wrong rows.
constexpr size_t row_count = std::size(items) - 2;
constexpr size_t encode_info_row = row_count + 1;

// A word sets either a bit order or one of the flags. The order needs -1 for "none" because 0 is a
// real value, upper_high_bit.
struct keyword {
  const char *word;
  int bit_order;  // the value of bits 7 and 6, or -1
  bool non_moving;
  bool hex_mode;
};
constexpr keyword keywords[] = {
    {bit_order_names[upper_high_bit >> 6], upper_high_bit, false, false},
    {bit_order_names[upper_low_bit >> 6], upper_low_bit, false, false},
    {bit_order_names[upper_left_is_high >> 6], upper_left_is_high, false, false},
    {bit_order_names[upper_left_is_low >> 6], upper_left_is_low, false, false},
    {non_moving_name, -1, true, false},
    {hex_mode_name, -1, false, true},
};

// The last byte of each default is the end byte, which is stored with the code but not counted in
// its length.
constexpr uint8_t default_line_feed[] = {0x02, 0x0D, 0x0A, 0x00};
constexpr uint8_t default_form_feed[] = {0x02, 0x0D, 0x0C, 0x00};


// The state of one parse.
struct parse_state {
  // `seen` is indexed by table row, including the encode_info row, while `send_cost` is indexed by
  // code slot; the two must not be mixed. A code that the file does not define keeps the cost 0,
  // which finish_parse relies on. `def` is the caller's record, so a parse that fails midway
  // leaves the items read so far in it.
  parse_context ctx{};
  printer_definition &def;
  std::array<bool, std::size(items)> seen{};
  std::array<int, 8> send_cost{};
  bool hex_mode = false;
};

int read_error(parse_context &ctx) {
  report_error(ctx.msg, "Read error.\n", -1);
  return status_cannot_open;
}

// Copies `size` bytes into the arena and returns where they now are, or null when they do not
// fit.
uint8_t *keep_item(parse_context &ctx, const uint8_t *bytes, size_t size) {
  // Compared as size_t before the cast to int, so that a large size cannot be narrowed into one
  // that seems to fit.
  if (size > static_cast<size_t>(arena_left(ctx.arena))) return nullptr;
  uint8_t *at = arena_take(ctx.arena, static_cast<int>(size));
  if (size != 0) std::memmove(at, bytes, size);
  return at;
}

// Accepts decimal digits followed by nothing but white space; a sign or a second word is an
// invalid value. `value` comes with its leading space removed, so a value that is not empty starts
// with a visible character.
int parse_integer_item(const item_descriptor &row, std::string_view value, printer_definition &def,
                       parse_context &ctx) {
  uint32_t minimum = row.minimum < 0 ? 0 : static_cast<uint32_t>(row.minimum);
  uint32_t maximum = row.maximum < 0 ? 65535 : static_cast<uint32_t>(row.maximum);
  if (value.empty()) {
    report_error(ctx.msg, "No value.\n", -1);
    return status_syntax;
  }
  auto invalid = [&] {
    report_token_error(ctx.msg, value.data(), static_cast<int>(value.size()), err_invalid_value);
    return status_bad_value;
  };
  auto out_of_range = [&] {
    report_token_error(ctx.msg, value.data(), static_cast<int>(value.size()), err_out_of_range);
    error_line(ctx, "(" + std::to_string(minimum) + " <= value <= " + std::to_string(maximum) +
                        ").\n");
    return status_bad_value;
  };
  uint32_t number = 0;
  size_t i = 0;
  for (; i < value.size() && !is_space(value[i]); ++i) {
    char c = value[i];
    if (c < '0' || c > '9') return invalid();
    number = number * 10 + static_cast<uint32_t>(c - '0');
    // Testing after every digit keeps `number` at 65535 or less before the next multiplication, so
    // it cannot overflow however many digits follow. It also means that a number already too large
    // is reported as out of range even when a bad character comes later.
    if (number > maximum) return out_of_range();
  }
  if (number < minimum) return out_of_range();
  if (!trim_start(value.substr(i)).empty()) return invalid();
  // The file gives a pin count but the record holds bytes per print column: 24 becomes 3, and 20
  // is refused.
  if (row.slot == slot_pins) {
    if (number % 8 != 0) {
      report_error(ctx.msg, "Value must be a multiple of 8.\n", -1);
      return status_bad_value;
    }
    number /= 8;
  }
  def.integer_items[row.slot] = static_cast<int32_t>(number);
  return status_ok;
}

// An empty text is accepted and stored as a lone zero byte, so an item that was given without text
// differs from an undefined one, whose pointer is null.
int parse_string_item(const item_descriptor &row, std::string_view value, printer_definition &def,
                      parse_context &ctx) {
  value = trim_end(value);
  if (value.size() >= 32768) {
    report_error(ctx.msg, "Too long strings.\n", -1);
    return status_bad_value;
  }
  // The record holds a string as NUL-terminated text: a 0 byte would silently cut it.
  if (value.find('\0') != std::string_view::npos) {
    report_error(ctx.msg, "A 0 byte is not allowed in a text.\n", -1);
    return status_bad_value;
  }
  // The text lies in the line buffer; it is copied with its terminating zero.
  if (value.size() + 1 > static_cast<size_t>(arena_left(ctx.arena))) return memory_exhausted(ctx);
  uint8_t *kept = arena_take(ctx.arena, static_cast<int>(value.size() + 1));
  std::memcpy(kept, value.data(), value.size());
  kept[value.size()] = 0;
  def.string_items[row.slot] = reinterpret_cast<const char *>(kept);
  return status_ok;
}

// Takes the first word of `value` as one of the row's choices; `value` moves past it.
int parse_choice_item(const item_descriptor &row, std::string_view &value, printer_definition &def,
                      parse_context &ctx) {
  if (value.empty()) {
    report_error(ctx.msg, "No value.\n", -1);
    return status_syntax;
  }
  // `n` stops at the first space, so for "HEX abc" the word is "HEX", the stored number is 1 and
  // `value` is left as " abc" for the caller.
  size_t n = 0;
  while (n < value.size() && !is_space(value[n])) ++n;
  std::string_view word = value.substr(0, n);
  for (size_t k = 0; k < row.choices.size(); ++k) {
    if (word == row.choices[k]) {
      def.integer_items[row.slot] = static_cast<int32_t>(k);
      value.remove_prefix(n);
      return status_ok;
    }
  }
  report_token_error(ctx.msg, word.data(), static_cast<int>(word.size()), err_unknown_value);
  return status_bad_value;
}

// Words may come in any order and be repeated. The flags add up, while of several bit orders the
// last one wins; with none the order is 0, the same as HIGH_BIT. "LOW_BIT NON_MOVING" gives 0x80 |
// 0x20 = 0xA0.
int parse_keywords(parse_state &ps, const item_descriptor &row, std::string_view value) {
  parse_context &ctx = ps.ctx;
  if (value.empty()) {
    report_error(ctx.msg, "No value.\n", -1);
    return status_syntax;
  }
  int bit_order = 0;
  bool non_moving = false;
  for (value = trim_start(value); !value.empty(); value = trim_start(value)) {
    size_t n = 0;
    while (n < value.size() && !is_space(value[n])) ++n;
    std::string_view word = value.substr(0, n);
    const keyword *hit = nullptr;
    for (const keyword &k : keywords)
      if (word == k.word) hit = &k;
    if (!hit) {
      report_token_error(ctx.msg, word.data(), static_cast<int>(word.size()), err_unknown_value);
      return status_bad_value;
    }
    if (hit->bit_order >= 0) bit_order = hit->bit_order;
    non_moving |= hit->non_moving;
    // HEX_MODE is no bit of upper_position. It is remembered in the parse state until
    // finish_parse, because an encode line may still follow and takes precedence over it.
    ps.hex_mode |= hit->hex_mode;
    value.remove_prefix(n);
  }
  ps.def.integer_items[row.slot] = bit_order | (non_moving ? upper_non_moving : 0);
  return status_ok;
}

// The cost is worked out here, once the code is in the record, and kept for the default of
// minimal_unit in finish_parse.
int parse_code(parse_state &ps, const item_descriptor &row, std::string_view value) {
  int r = compile_code_item(row, value, ps.def, ps.ctx);
  if (r < 0) return r;
  // The code is sound as the compiler built it, so its send cost is never -1.
  ps.send_cost[row.slot] = static_cast<int>(send_cost(std::span<const uint8_t>(
      ps.def.code_items[row.slot], static_cast<size_t>(ps.def.code_lengths[row.slot]))));
  return status_ok;
}

int parse_value(parse_state &ps, size_t index, std::string_view value) {
  const item_descriptor &row = items[index];
  parse_context &ctx = ps.ctx;
  switch (row.kind) {
    case kind_integer:
      return parse_integer_item(row, value, ps.def, ctx);
    case kind_string:
      return parse_string_item(row, value, ps.def, ctx);
    case kind_keywords:
      return parse_keywords(ps, row, value);
    case kind_code:
      return parse_code(ps, row, value);
    case kind_choice: {
      int r = parse_choice_item(row, value, ps.def, ctx);
      // Only encode has a second part. The choice has already moved `value` past its word, so what
      // is left goes through the string parser with the encode_info row, which stores it in its
      // own slot. A line with no further text stores an empty string.
      if (r < 0 || row.slot != slot_encode) return r;
      // The rest of an encode line is the encoding information text.
      if (ps.seen[encode_info_row]) {
        error_line(ctx, "Item `" + std::string(items[encode_info_row].name) +
                            "' is specified twice.\n");
        return status_syntax;
      }
      r = parse_string_item(items[encode_info_row], trim_start(value), ps.def, ctx);
      if (r == 0) ps.seen[encode_info_row] = true;
      return r;
    }
    case kind_end:
      break;
  }
  return status_bad_value;
}

// Splits the line at its first colon, so the value may contain more of them. Space before the
// colon is allowed: "pins : 24" finds the row "pins" and passes on "24".
int parse_item_line(parse_state &ps, std::string_view line) {
  parse_context &ctx = ps.ctx;
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) {
    report_error(ctx.msg, "Character ':' is expected.\n", -1);
    return status_syntax;
  }
  std::string_view name = trim_end(line.substr(0, colon));
  size_t index = 0;
  while (index < row_count && name != items[index].name) ++index;
  if (index == row_count) {
    error_line(ctx, "Unknown item `" + std::string(name) + "'.\n");
    return status_bad_value;
  }
  std::string_view value = trim_start(line.substr(colon + 1));
  // Checked before the value is parsed, so a repeated item cannot overwrite the first value or use
  // up arena space.
  if (ps.seen[index]) {
    error_line(ctx, "Item `" + std::string(name) + "' is specified twice.\n");
    return status_syntax;
  }
  int r = parse_value(ps, index, value);
  if (r < 0) return r;
  // Set only after success. The row is kept as an index because `name` and `value` point into the
  // line buffer, which reading another line overwrites.
  ps.seen[index] = true;
  return status_ok;
}

int place_default_code(parse_state &ps, int slot, std::span<const uint8_t> code) {
  parse_context &ctx = ps.ctx;
  uint8_t *kept = keep_item(ctx, code.data(), code.size());
  if (!kept) return memory_exhausted(ctx);
  ps.def.code_items[slot] = kept;
  // The length leaves out the end byte, as for every code in the record: 4 bytes are stored and
  // the length is 3.
  ps.def.code_lengths[slot] = static_cast<int32_t>(code.size() - 1);
  return status_ok;
}

// The end-of-file checks, the defaults and the defaults report.
int finish_parse(parse_state &ps) {
  parse_context &ctx = ps.ctx;
  printer_definition &def = ps.def;
  // A line that is not greater than 0 is left out of messages; these concern the whole file, not
  // the line read last.
  ctx.msg.line = -1;
  // Every missing item is reported before the parse fails, so one run shows them all. The defaults
  // below can then count on the required items, pins above all.
  bool missing = false;
  for (size_t i = 0; i < row_count; ++i) {
    if (items[i].required && !ps.seen[i]) {
      error_line(ctx, std::string(items[i].name) + " not found.\n");
      missing = true;
    }
  }
  if (missing) return status_bad_value;

  if (!def.code_items[slot_line_feed]) {
    int r = place_default_code(ps, slot_line_feed, default_line_feed);
    if (r < 0) return r;
  }
  if (!def.code_items[slot_form_feed]) {
    int r = place_default_code(ps, slot_form_feed, default_form_feed);
    if (r < 0) return r;
  }
  // One resolution serves both directions unless two different ones were given. A lone y_dpi of
  // 360 moves to dpi and y_dpi becomes undefined again; 180 with 360 keeps both and raises the
  // version to 2; with neither, dpi is 180.
  int32_t &dpi = def.integer_items[slot_dpi];
  int32_t &y_dpi = def.integer_items[slot_y_dpi];
  if (dpi < 0 && y_dpi < 0) {
    dpi = 180;
  } else if (dpi < 0 || y_dpi < 0 || dpi == y_dpi) {
    if (dpi < 0) dpi = y_dpi;
    y_dpi = -1;
  } else {
    def.version = 2;
  }
  // HEX_MODE counts only when there was no encode line; an explicit "encode: NULL" stays 0.
  if (def.integer_items[slot_encode] < 0) def.integer_items[slot_encode] = ps.hex_mode ? 1 : 0;
  if (def.integer_items[slot_maximal_unit] < 0) def.integer_items[slot_maximal_unit] = 32767;
  // The bytes per column are turned back into pins, at least 8, so the division is never by zero.
  // With 24 pins, a row header cost of 4 and other costs adding up to 48, the unit is 4 + 48 / 24
  // = 6. The division drops the remainder, and a result of 0 is raised to 1.
  if (def.integer_items[slot_minimal_unit] < 0) {
    int pins = def.integer_items[slot_pins] * 8;
    int unit = ps.send_cost[slot_bit_row_header] +
               (ps.send_cost[slot_send_bit_image] + ps.send_cost[slot_after_bit_image] +
                ps.send_cost[slot_skip_spaces]) /
                   pins;
    def.integer_items[slot_minimal_unit] = unit == 0 ? 1 : unit;
  }

  // Reports the integer items that have a value although the file gave none, such as a computed
  // minimal_unit. It must come after all defaults are set. An omitted `constant` is still negative
  // here and is skipped.
  for (size_t i = 0; i < row_count; ++i) {
    const item_descriptor &row = items[i];
    if (ps.seen[i] || row.kind != kind_integer || def.integer_items[row.slot] < 0) continue;
    std::string report = std::string(ctx.msg.file_name ? ctx.msg.file_name : "-") + ": " + row.name +
                         ": " + std::to_string(def.integer_items[row.slot]) + "\n";
    emit_text(report.c_str(), static_cast<int>(report.size()));
  }
  return status_ok;
}

// The first failing item ends the parse, with its status as the result. At the end of the file the
// result is that of finish_parse, so a file without any item lines fails there on its missing
// items.
int parse_lines(parse_state &ps) {
  parse_context &ctx = ps.ctx;
  for (;;) {
    std::string_view line;
    line_status status = read_source_line(ctx, line);
    if (status == line_status::end_of_file) return finish_parse(ps);
    if (status == line_status::read_error) return read_error(ctx);
    ctx.msg.line += 1;
    // Only a lowercase letter or an underscore in the first column starts an item, so an indented
    // item line is taken for a comment and ignored without a message.
    bool item_line = !line.empty() && ((line[0] >= 'a' && line[0] <= 'z') || line[0] == '_');
    if (!item_line) continue;  // a comment line; an over-long one was read to its end
    if (status == line_status::too_long) {
      report_error(ctx.msg, "Line too long.\n", -1);
      return status_syntax;
    }
    int r = parse_item_line(ps, line);
    if (r < 0) return r;
  }
}

}  // namespace

// The span leaves out the end row and the encode_info row. It refers to the constant table, so it
// stays valid for the whole run.
std::span<const item_descriptor> source_items() {
  return std::span<const item_descriptor>(items, row_count);
}

// When the file cannot be opened or has no position to return to, `def` is left untouched. After
// that, init_definition empties the arena, so items of an earlier definition kept in the same
// storage are lost. The stream is closed on every return through `f`.
int read_source_file(const char *file_name, printer_definition &def, uint8_t *storage,
                     int storage_size, char *scratch, int scratch_size) {
  parse_state ps{.ctx = make_parse_context(file_name, storage, storage_size, scratch,
                                           scratch_size),
                 .def = def};
  parse_context &ctx = ps.ctx;
  // Binary mode: line ends are handled by the line reader, alike on every build, and file
  // positions taken between lines are exact.
  file_ptr f(std::fopen(file_name, "rb"));
  if (!f) {
    report_error(ctx.msg, "Cannot open.\n", -1);
    return status_cannot_open;
  }
  ctx.stream = f.get();
  // Refused before any line is read, rather than at the first code item.
  std::fpos_t start;
  if (!save_position(ctx, start)) return report_unseekable(ctx);
  // Takes effect only when the caller gave no scratch area; lines are then limited to 1023 bytes
  // rather than source_line_limit.
  ensure_scratch(ctx, 1024);
  init_definition(def, ctx);
  // Set here because init_definition leaves the version alone; finish_parse may still raise it to
  // 2.
  def.version = 1;
  return parse_lines(ps);
}
