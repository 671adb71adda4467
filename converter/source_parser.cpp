// Source file parser: the static item table, item and comment lines, integer, string, choice and
// keyword values, the end-of-file checks, the defaults and the defaults report. The values of
// code items go to the code compiler, which also reads their continuation lines.
#include "source_parser.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "code_compiler.h"
#include "messages.h"
#include "source_lines.h"

namespace {


// The rows in table order, the end row, and behind it the row of `encode_info`, which only an
// `encode` line reaches.
constexpr item_descriptor integer_row(integer_slot slot, bool required, int32_t minimum,
                                      int32_t maximum) {
  return {integer_item_names[slot], kind_integer, static_cast<uint8_t>(slot), required, minimum,
          maximum, {}};
}
constexpr item_descriptor code_row(code_slot slot, bool required) {
  return {code_item_names[slot], kind_code, static_cast<uint8_t>(slot), required, -1, -1, {}};
}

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
constexpr size_t row_count = std::size(items) - 2;
constexpr size_t encode_info_row = row_count + 1;

struct keyword {
  const char *word;
  int bit_order;  // the value of bits 7 and 6, or -1
  bool non_moving;
  bool hex_mode;
};
constexpr keyword keywords[] = {
    {"HIGH_BIT", 0x00, false, false},    {"LOW_BIT", 0x80, false, false},
    {"LEFT_IS_HIGH", 0x40, false, false}, {"LEFT_IS_LOW", 0xC0, false, false},
    {"NON_MOVING", -1, true, false},     {"HEX_MODE", -1, false, true},
};

constexpr uint8_t default_line_feed[] = {0x02, 0x0D, 0x0A, 0x00};
constexpr uint8_t default_form_feed[] = {0x02, 0x0D, 0x0C, 0x00};


bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trim_end(std::string_view s) {
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}
std::string_view trim_start(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  return s;
}

// The state of one parse.
struct parse_state {
  msg_context ctx{};
  printer_definition &def;
  std::array<bool, std::size(items)> seen{};
  std::array<int, 8> send_cost{};
  bool hex_mode = false;
};

void error_line(msg_context &ctx, const std::string &text) {
  report_error(ctx, text.c_str(), static_cast<int>(text.size()));
}

int memory_exhausted(msg_context &ctx) {
  report_error(ctx, "Memory exhausted.\n", -1);
  return -7;
}

int read_error(msg_context &ctx) {
  report_error(ctx, "Read error.\n", -1);
  return -5;
}

// Places `size` bytes in the arena (or, when the parser works in its own storage, in a heap block
// of their own) and returns where they now are, or null after reporting that memory ran out.
uint8_t *keep_item(msg_context &ctx, const uint8_t *bytes, size_t size) {
  if (ctx.storage_owned) {
    // Items were built at the start of the parser's own storage; each goes to the caller's heap.
    auto *block = static_cast<uint8_t *>(std::malloc(size));
    if (!block) return nullptr;
    std::memcpy(block, bytes, size);
    ctx.storage_next = ctx.storage;
    return block;
  }
  uint8_t *at = ctx.storage_next;
  if (bytes != at) {
    size_t room = static_cast<size_t>(ctx.storage + ctx.storage_size - at);
    if (size > room) return nullptr;
    std::memmove(at, bytes, size);
  }
  ctx.storage_next = at + size;
  return at;
}

int parse_integer_item(const item_descriptor &row, std::string_view value, printer_definition &def,
                       msg_context &ctx) {
  uint32_t minimum = row.minimum < 0 ? 0 : static_cast<uint32_t>(row.minimum);
  uint32_t maximum = row.maximum < 0 ? 65535 : static_cast<uint32_t>(row.maximum);
  if (value.empty()) {
    report_error(ctx, "No value.\n", -1);
    return -2;
  }
  auto invalid = [&] {
    report_token_error(ctx, value.data(), static_cast<int>(value.size()), err_invalid_value);
    return -3;
  };
  auto out_of_range = [&] {
    report_token_error(ctx, value.data(), static_cast<int>(value.size()), err_out_of_range);
    error_line(ctx, "(" + std::to_string(minimum) + " <= value <= " + std::to_string(maximum) +
                        ").\n");
    return -3;
  };
  uint32_t number = 0;
  size_t i = 0;
  for (; i < value.size() && !is_space(value[i]); ++i) {
    char c = value[i];
    if (c < '0' || c > '9') return invalid();
    number = number * 10 + static_cast<uint32_t>(c - '0');
    if (number > maximum) return out_of_range();
  }
  if (number < minimum) return out_of_range();
  if (!trim_start(value.substr(i)).empty()) return invalid();
  if (row.slot == slot_pins) {
    if (number % 8 != 0) {
      report_error(ctx, "Value must be a multiple of 8.\n", -1);
      return -3;
    }
    number /= 8;
  }
  def.integer_items[row.slot] = static_cast<int32_t>(number);
  return 0;
}

int parse_string_item(const item_descriptor &row, std::string_view value, printer_definition &def,
                      msg_context &ctx) {
  value = trim_end(value);
  if (value.size() >= 32768) {
    report_error(ctx, "Too long strings.\n", -1);
    return -3;
  }
  // The record holds a string as NUL-terminated text: a 0 byte would silently cut it.
  if (value.find('\0') != std::string_view::npos) {
    report_error(ctx, "A 0 byte is not allowed in a text.\n", -1);
    return -3;
  }
  // The text may lie in the line buffer or anywhere; it is copied with its terminating zero.
  uint8_t *start = ctx.storage_owned ? ctx.storage : ctx.storage_next;
  size_t room = static_cast<size_t>(ctx.storage + ctx.storage_size - start);
  if (value.size() + 1 > room) return memory_exhausted(ctx);
  std::memcpy(start, value.data(), value.size());
  start[value.size()] = 0;
  uint8_t *kept = keep_item(ctx, start, value.size() + 1);
  if (!kept) return memory_exhausted(ctx);
  def.string_items[row.slot] = reinterpret_cast<const char *>(kept);
  return 0;
}

// Takes the first word of `value` as one of the row's choices; `value` moves past it.
int parse_choice_item(const item_descriptor &row, std::string_view &value, printer_definition &def,
                      msg_context &ctx) {
  if (value.empty()) {
    report_error(ctx, "No value.\n", -1);
    return -2;
  }
  size_t n = 0;
  while (n < value.size() && !is_space(value[n])) ++n;
  std::string_view word = value.substr(0, n);
  for (size_t k = 0; k < row.choices.size(); ++k) {
    if (word == row.choices[k]) {
      def.integer_items[row.slot] = static_cast<int32_t>(k);
      value.remove_prefix(n);
      return 0;
    }
  }
  report_token_error(ctx, word.data(), static_cast<int>(word.size()), err_unknown_value);
  return -3;
}

int parse_keywords(parse_state &ps, const item_descriptor &row, std::string_view value) {
  msg_context &ctx = ps.ctx;
  if (value.empty()) {
    report_error(ctx, "No value.\n", -1);
    return -2;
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
      report_token_error(ctx, word.data(), static_cast<int>(word.size()), err_unknown_value);
      return -3;
    }
    if (hit->bit_order >= 0) bit_order = hit->bit_order;
    non_moving |= hit->non_moving;
    ps.hex_mode |= hit->hex_mode;
    value.remove_prefix(n);
  }
  ps.def.integer_items[row.slot] = bit_order | (non_moving ? 0x20 : 0);
  return 0;
}

int parse_code(parse_state &ps, const item_descriptor &row, std::string_view value) {
  msg_context &ctx = ps.ctx;
  if (ctx.storage_owned) ctx.storage_next = ctx.storage;
  int cost = compile_code_item(row, value, ps.def, ctx);
  if (cost < 0) return cost;
  if (ctx.storage_owned) {
    uint8_t *kept = keep_item(ctx, ps.def.code_items[row.slot],
                              static_cast<size_t>(ps.def.code_lengths[row.slot]) + 1);
    ps.def.code_items[row.slot] = nullptr;
    if (!kept) return memory_exhausted(ctx);
    ps.def.code_items[row.slot] = kept;
  }
  ps.send_cost[row.slot] = cost;
  return 0;
}

int parse_value(parse_state &ps, size_t index, std::string_view value) {
  const item_descriptor &row = items[index];
  msg_context &ctx = ps.ctx;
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
      if (r < 0 || row.slot != slot_encode) return r;
      // The rest of an encode line is the encoding information text.
      if (ps.seen[encode_info_row]) {
        error_line(ctx, "Item `" + std::string(items[encode_info_row].name) +
                            "' is specified twice.\n");
        return -2;
      }
      r = parse_string_item(items[encode_info_row], trim_start(value), ps.def, ctx);
      if (r == 0) ps.seen[encode_info_row] = true;
      return r;
    }
    case kind_end:
      break;
  }
  return -3;
}

int parse_item_line(parse_state &ps, std::string_view line) {
  msg_context &ctx = ps.ctx;
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) {
    report_error(ctx, "Character ':' is expected.\n", -1);
    return -2;
  }
  std::string_view name = trim_end(line.substr(0, colon));
  size_t index = 0;
  while (index < row_count && name != items[index].name) ++index;
  if (index == row_count) {
    error_line(ctx, "Unknown item `" + std::string(name) + "'.\n");
    return -3;
  }
  std::string_view value = trim_start(line.substr(colon + 1));
  if (ps.seen[index]) {
    error_line(ctx, "Item `" + std::string(name) + "' is specified twice.\n");
    return -2;
  }
  int r = parse_value(ps, index, value);
  if (r < 0) return r;
  ps.seen[index] = true;
  return 0;
}

int place_default_code(parse_state &ps, int slot, std::span<const uint8_t> code) {
  msg_context &ctx = ps.ctx;
  uint8_t *start = ctx.storage_owned ? ctx.storage : ctx.storage_next;
  size_t room = static_cast<size_t>(ctx.storage + ctx.storage_size - start);
  if (code.size() > room) return memory_exhausted(ctx);
  std::memcpy(start, code.data(), code.size());
  uint8_t *kept = keep_item(ctx, start, code.size());
  if (!kept) return memory_exhausted(ctx);
  ps.def.code_items[slot] = kept;
  ps.def.code_lengths[slot] = static_cast<int32_t>(code.size() - 1);
  return 0;
}

// The end-of-file checks, the defaults and the defaults report.
int finish_parse(parse_state &ps) {
  msg_context &ctx = ps.ctx;
  printer_definition &def = ps.def;
  ctx.line = -1;
  bool missing = false;
  for (size_t i = 0; i < row_count; ++i) {
    if (items[i].required && !ps.seen[i]) {
      error_line(ctx, std::string(items[i].name) + " not found.\n");
      missing = true;
    }
  }
  if (missing) return -3;

  if (!def.code_items[slot_line_feed]) {
    int r = place_default_code(ps, slot_line_feed, default_line_feed);
    if (r < 0) return r;
  }
  if (!def.code_items[slot_form_feed]) {
    int r = place_default_code(ps, slot_form_feed, default_form_feed);
    if (r < 0) return r;
  }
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
  if (def.integer_items[slot_encode] < 0) def.integer_items[slot_encode] = ps.hex_mode ? 1 : 0;
  if (def.integer_items[slot_maximal_unit] < 0) def.integer_items[slot_maximal_unit] = 32767;
  if (def.integer_items[slot_minimal_unit] < 0) {
    int pins = def.integer_items[slot_pins] * 8;
    int unit = ps.send_cost[slot_bit_row_header] +
               (ps.send_cost[slot_send_bit_image] + ps.send_cost[slot_after_bit_image] +
                ps.send_cost[slot_skip_spaces]) /
                   pins;
    def.integer_items[slot_minimal_unit] = unit == 0 ? 1 : unit;
  }

  for (size_t i = 0; i < row_count; ++i) {
    const item_descriptor &row = items[i];
    if (ps.seen[i] || row.kind != kind_integer || def.integer_items[row.slot] < 0) continue;
    std::string report = std::string(ctx.file_name ? ctx.file_name : "-") + ": " + row.name +
                         ": " + std::to_string(def.integer_items[row.slot]) + "\n";
    emit_text(report.c_str(), static_cast<int>(report.size()));
  }
  return 0;
}

int parse_lines(parse_state &ps) {
  msg_context &ctx = ps.ctx;
  for (;;) {
    std::string_view line;
    line_status status = read_source_line(ctx, line);
    if (status == line_status::end_of_file) return finish_parse(ps);
    if (status == line_status::read_error) return read_error(ctx);
    ctx.line += 1;
    bool item_line = !line.empty() && ((line[0] >= 'a' && line[0] <= 'z') || line[0] == '_');
    if (!item_line) continue;  // a comment line; an over-long one was read to its end
    if (status == line_status::too_long) {
      report_error(ctx, "Line too long.\n", -1);
      return -2;
    }
    int r = parse_item_line(ps, line);
    if (r < 0) return r;
  }
}

}  // namespace

std::span<const item_descriptor> source_items() {
  return std::span<const item_descriptor>(items, row_count);
}

int read_source_file(const char *file_name, printer_definition &def, uint8_t *storage,
                     int storage_size, char *scratch, int scratch_size) {
  parse_state ps{.def = def};
  msg_context &ctx = ps.ctx;
  ctx.file_name = file_name;
  ctx.line = -1;
  ctx.storage = storage;
  ctx.storage_size = storage_size;
  ctx.scratch = scratch;
  ctx.scratch_size = scratch_size;
  // Binary mode: line ends are handled by the line reader, alike on every build, and file
  // positions taken between lines are exact.
  std::FILE *f = std::fopen(file_name, "rb");
  if (!f) {
    report_error(ctx, "Cannot open.\n", -1);
    return -5;
  }
  ctx.stream = f;
  // Refused before any line is read, rather than at the first code item.
  std::fpos_t start;
  if (!save_position(ctx, start)) {
    std::fclose(f);
    return report_unseekable(ctx);
  }
  int r = prepare_buffers(ctx, 1024, 1024);
  if (r == 0) {
    init_definition(def, ctx);
    def.version = 1;
    r = parse_lines(ps);
    release_buffers(ctx);
  }
  std::fclose(f);
  return r;
}
