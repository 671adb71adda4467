// The source file writer: a printer definition printed as the source text that the parser and
// the code-text compiler read back. Integer, keyword, name and encoding lines come first, then
// each code item, whose literal bytes become plain characters or escapes and whose format
// elements become "\kind width[I],expression" with the expression folded and printed infix.
// Lines of a code item are broken after an escape or an element that leaves the estimated
// column above 64, and before one that would pass the parser's line limit; continuation lines
// start with a tab. A name or encoding text that no source line carries is refused first.
#include "source_writer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "c_source.h"
#include "code_string.h"
#include "messages.h"
#include "output_file.h"
#include "platform.h"
#include "source_lines.h"
#include "source_text.h"

namespace {

// The column estimate of a code item starts here, short of the 20 columns that the padded
// name and the colon really take.
constexpr int first_code_column = 12;
constexpr int break_column = 64;
// The item names of the item lines are padded to this width.
constexpr size_t item_name_width = 18;
// Scratch the writer allocates when the caller gives none (30 expression entries).
constexpr int own_scratch_size = 120;

// True for the bytes of the operator range (assigned or not).
bool operator_byte(uint8_t b) {
  expr_byte kind = classify_expression_byte(b);
  return kind == expr_byte::op || kind == expr_byte::unassigned_operator;
}
// True for the bytes of the variable range (assigned or not).
bool variable_byte(uint8_t b) {
  expr_byte kind = classify_expression_byte(b);
  return kind == expr_byte::variable || kind == expr_byte::unassigned_variable;
}

bool is_operator_entry(uint32_t e) {
  return (e & entry_code) && operator_byte(static_cast<uint8_t>(e & 0xFF));
}

void put_entry(expression_entries &e, size_t index, uint32_t value) {
  std::memcpy(e.area.data() + index * 4, &value, 4);
}

int push_entry(expression_entries &e, uint32_t value, parse_context &ctx) {
  if ((e.count + 1) * 4 > e.area.size()) {
    report_error(ctx.msg, "Not enough work space for the expression.\n");
    return -1;
  }
  put_entry(e, e.count++, value);
  return 0;
}

int invalid_expression(parse_context &ctx) {
  report_error(ctx.msg, "Invalid expression found.\n");
  report_error(ctx.msg, "(The operator has too few operand(s)).\n");
  return -1;
}

// The variable `d` may be written in an expression's text of this item.
bool admits_d(int slot) {
  const code_variable *d = find_variable('d');
  return d && variable_admitted(*d, slot);
}

// The modifier letters after which the compiler turns an element without an expression into
// exactly `expression`: the implicit d, then c * for "M", v * for "T", and a shift right by 1 to
// 3 for as many "D"s. False when the expression has another form.
bool implicit_d_letters(std::span<const uint8_t> expression, std::string &letters) {
  letters.clear();
  if (expression.empty() || expression[0] != var_d) return false;
  std::size_t i = 1;
  auto pair_at = [&](uint8_t first, uint8_t second) {
    return i + 2 <= expression.size() && expression[i] == first && expression[i + 1] == second;
  };
  if (pair_at(var_c, op_mul)) {
    letters += 'M';
    i += 2;
  }
  if (pair_at(var_v, op_mul)) {
    letters += 'T';
    i += 2;
  }
  if (i + 2 <= expression.size() && expression[i] >= 1 && expression[i] <= 3 &&
      expression[i + 1] == op_shr) {
    letters.append(expression[i], 'D');
    i += 2;
  }
  if (i == expression.size()) return true;
  letters.clear();
  return false;
}

// Appends one format element to `out`; returns the new column or -1.
int write_format_element(std::string &out, const code_element &el, int slot, int column,
                         bool &need_space, expression_entries &entries, parse_context &ctx) {
  if (fold_expression(el.expression, entries, ctx) < 0) return -1;

  out += column == 0 ? '\t' : ' ';
  column += 1;

  // An element whose expression is what the compiler makes of the implicit `d` and modifier
  // letters is written as those letters without an expression in an item whose text may not
  // name `d`: it compiles to the same bytes and the parser takes it. Any other expression is
  // written whole and without letters, which would apply a second time. The column counts as
  // if ",d" had been written, so lines break where they always did.
  std::string letters;
  const bool bare = !admits_d(slot) && implicit_d_letters(el.expression, letters);
  const format_kind kind = flags_kind(el.flags);
  if (kind == kind_st) {
    out += "\\st" + letters + ",";
    column += 4 + static_cast<int>(letters.size());
  } else if (kind == kind_none) {
    report_errorf(ctx.msg, "Unknown output format %02X.\n", el.flags & 0x70);
    return -1;
  } else {
    unsigned width = flags_width(el.flags);
    out += '\\';
    out += format_letter(kind);
    out += width == 0 ? '?' : static_cast<char>('0' + width);
    if (flags_has_i(el.flags)) out += 'I';
    out += letters;
    if (!bare) out += ',';
    column += 5 + static_cast<int>(letters.size());
  }

  if (bare) {
    column += 1;
  } else {
    int n = write_expression(entries, 0, entries.count, out, ctx);
    if (n < 0) return -1;
    column += n;
  }

  if (kind == kind_st) {
    out += bare ? "\"" : ",\"";
    column += 1;
    need_space = false;
    for (uint8_t b : el.string) column += write_code_byte(out, b, 1, need_space, true);
    need_space = true;
    out += '"';
    column += 1;
  }

  if (column > break_column) {
    out += '\n';
    column = 0;
  }
  need_space = true;
  return column;
}

// The length of the first line of `piece` (up to its first line end).
size_t first_line_length(const std::string &piece) {
  size_t end = piece.find('\n');
  return end == std::string::npos ? piece.size() : end;
}

// The length of the last line of a code item's text, `prefix` being what stands before the
// text on its first line (the padded item name and the colon).
size_t last_line_length(const std::string &text, size_t prefix) {
  size_t end = text.rfind('\n');
  return end == std::string::npos ? prefix + text.size() : text.size() - end - 1;
}

}  // namespace

int write_code_byte(std::string &out, uint8_t byte, int column, bool &need_space,
                    bool in_string) {
  if (column == 0) out += '\t';

  // A continuation line whose first character is a semicolon would read as a comment, and a
  // double quote would end an st string.
  bool plain = byte >= 0x21 && byte <= 0x7E && byte != '\\' && !(byte == ';' && column == 0) &&
               !(in_string && byte == '"');
  if (plain) {
    if (need_space && column != 0) {
      out += ' ';
      column += 1;
    }
    out += static_cast<char>(byte);
    need_space = false;
    return column + 1;
  }

  if (column != 0) {
    out += ' ';
    column += 1;
  }
  out += '\\';
  column += 2;
  switch (byte) {
    case 0x09: out += 't'; break;
    case 0x0A:
      out += 'n';
      // A line feed ends the line in code text; inside an st string the line must go on,
      // because a string cannot continue on the next line.
      if (!in_string) {
        out += '\n';
        column = 0;
      }
      break;
    case 0x0C: out += 'f'; break;
    case 0x0D: out += 'r'; break;
    case 0x1B: out += 'e'; break;
    case 0x20: out += 's'; break;
    case 0x5C: out += ' '; break;
    default: {
      char hex[4];
      std::snprintf(hex, sizeof hex, "x%02X", byte);
      out += hex;
      column += 2;
      break;
    }
  }
  need_space = true;
  if (column > break_column) {
    out += '\n';
    need_space = false;
    return 0;
  }
  return column;
}

uint32_t entry_at(const expression_entries &e, size_t index) {
  uint32_t v;
  std::memcpy(&v, e.area.data() + index * 4, 4);
  return v;
}

int fold_expression(std::span<const uint8_t> expression, expression_entries &entries,
                    parse_context &ctx) {
  entries.count = 0;
  for (uint8_t b : expression) {
    if (variable_byte(b)) {
      if (push_entry(entries, entry_code | b, ctx) < 0) return -1;
    } else if (operator_byte(b)) {
      if (entries.count < 2 || (entry_at(entries, entries.count - 1) & entry_code) ||
          (entry_at(entries, entries.count - 2) & entry_code)) {
        if (push_entry(entries, entry_code | b, ctx) < 0) return -1;
        continue;
      }
      uint16_t left = static_cast<uint16_t>(entry_at(entries, entries.count - 2));
      uint16_t right = static_cast<uint16_t>(entry_at(entries, entries.count - 1));
      uint16_t result = 0;
      switch (eval_operator(b, left, right, result)) {
        case eval_status::ok: break;
        case eval_status::divided_by_zero:
          report_error(ctx.msg, "Divided by zero while evaluating the expression.\n");
          return -1;
        default:
          report_errorf(ctx.msg, "Unknown operator %02X.\n", b);
          return -1;
      }
      entries.count -= 2;
      put_entry(entries, entries.count++, result);
    } else {
      if (push_entry(entries, b, ctx) < 0) return -1;
    }
  }
  return 0;
}

int write_expression(const expression_entries &entries, size_t first, size_t count,
                     std::string &out, parse_context &ctx) {
  if (count == 0) return invalid_expression(ctx);

  if (count == 1) {
    uint32_t e = entry_at(entries, first);
    if (!(e & entry_code)) {
      char digits[8];
      int n = std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(e & 0xFFFF));
      out += digits;
      return n;
    }
    if (is_operator_entry(e)) return invalid_expression(ctx);
    const code_variable *v = variable_for_code(static_cast<uint8_t>(e));
    if (!v) {
      report_errorf(ctx.msg, "\nUnknown value %02X.\n", static_cast<unsigned>(e & 0xFF));
      return -1;
    }
    out += v->letter;
    return 1;
  }

  // The last entry is the operator; an expression that ends in an operand has operands left
  // over and is invalid too.
  uint32_t op = entry_at(entries, first + count - 1);
  if (!is_operator_entry(op)) return invalid_expression(ctx);

  // The right operand: the shortest run ending before the operator in which the operands
  // outnumber the operators by one.
  size_t start = count - 1;
  int balance = 0;
  while (start > 0 && balance != 1) {
    --start;
    balance += is_operator_entry(entry_at(entries, first + start)) ? -1 : 1;
  }
  if (balance != 1 || start == 0) return invalid_expression(ctx);

  int left = write_expression(entries, first, start, out, ctx);
  if (left < 0) return -1;
  const code_operator *o = operator_for_code(static_cast<uint8_t>(op));
  if (!o) {
    report_errorf(ctx.msg, "Unknown operator %02X.\n", static_cast<unsigned>(op & 0xFF));
    return -1;
  }
  out += o->symbol;

  size_t right_count = count - 1 - start;
  if (right_count == 1) {
    int right = write_expression(entries, first + start, 1, out, ctx);
    return right < 0 ? -1 : left + right;
  }
  out += '(';
  int right = write_expression(entries, first + start, right_count, out, ctx);
  if (right < 0) return -1;
  out += ')';
  return left + right + 2;
}

int write_code_text(std::span<const uint8_t> code, int slot, parse_context &ctx) {
  // The item's text is put together first and measured, so that no line grows past what the
  // parser reads: a byte or an element that would not fit the current line begins the next one.
  // Whatever was made when the writing stops goes out too, as far as it got.
  const size_t prefix = std::max<size_t>(item_name_width, std::strlen(code_item_names[slot])) + 2;
  std::string text, piece;
  auto flush = [&](int status) {
    text += piece;
    std::fputs(text.c_str(), ctx.stream);
    return status;
  };
  int column = first_code_column;
  bool need_space = true;
  expression_entries entries{
      std::span<uint8_t>(reinterpret_cast<uint8_t *>(ctx.scratch),
                         ctx.scratch ? static_cast<size_t>(ctx.scratch_size) : 0)};

  code_walker w = walk_code(code);
  code_element el;
  for (;;) {
    walk_status s = next_element(w, el);
    if (s == walk_status::end) {
      if (column != 0) text += '\n';
      return flush(status_ok);
    }
    if (s == walk_status::damaged) {
      report_errorf(ctx.msg, "Damaged printer code in %s.\n", code_item_names[slot]);
      return flush(status_bad_content);
    }
    if (el.type == element_type::literal_run) {
      for (uint8_t b : el.literal) {
        const bool space_before = need_space;
        piece.clear();
        int next = write_code_byte(piece, b, column, need_space, false);
        if (column != 0 && last_line_length(text, prefix) + first_line_length(piece) >
                               source_line_limit) {
          text += '\n';
          need_space = space_before;
          piece.clear();
          next = write_code_byte(piece, b, 0, need_space, false);
        }
        text += piece;
        piece.clear();
        column = next;
      }
      continue;
    }
    const bool space_before = need_space;
    piece.clear();
    int next = write_format_element(piece, el, slot, column, need_space, entries, ctx);
    if (next < 0) return flush(status_bad_content);
    if (column != 0 &&
        last_line_length(text, prefix) + first_line_length(piece) > source_line_limit) {
      text += '\n';
      need_space = space_before;
      piece.clear();
      next = write_format_element(piece, el, slot, 0, need_space, entries, ctx);
    }
    if (first_line_length(piece) > source_line_limit) {
      piece.clear();
      report_errorf(ctx.msg, "Item `%s' holds an element longer than a source line.\n",
                    code_item_names[slot]);
      return flush(status_bad_content);
    }
    text += piece;
    piece.clear();
    column = next;
  }
}

namespace {

// The item lines and the code items; returns status_ok or status_bad_content (reported).
int write_items(const printer_definition &def, parse_context &ctx) {
  FILE *out = ctx.stream;
  static constexpr int plain_integers[] = {slot_pins,     slot_minimal_unit, slot_maximal_unit,
                                           slot_dpi,      slot_constant,     slot_y_dpi};
  for (int slot : plain_integers) {
    int32_t v = def.integer_items[slot];
    if (v < 0) continue;
    // The record holds bytes per column; the source gives the pin count.
    uint32_t shown = slot == slot_pins ? static_cast<uint32_t>(v) * 8 : static_cast<uint32_t>(v);
    std::fprintf(out, "%-18s : %u\n", integer_item_names[slot], static_cast<unsigned>(shown));
  }

  int32_t upper = def.integer_items[slot_upper_position];
  if (upper < 0) upper = 0;
  std::fprintf(out, "%-18s : %s", integer_item_names[slot_upper_position],
               bit_order_names[(upper & upper_order_mask) >> 6]);
  if (upper & upper_non_moving) std::fprintf(out, " %s", non_moving_name);
  // HEX without an encode_info is what HEX_MODE gives; an encode line would add an empty one.
  int32_t encode = def.integer_items[slot_encode];
  const bool hex_mode = encode == encode_hex && !def.string_items[slot_encode_info];
  if (hex_mode) std::fprintf(out, " %s", hex_mode_name);
  std::fputc('\n', out);

  if (const char *name = def.string_items[slot_name])
    std::fprintf(out, "%-18s : %s\n", string_item_names[slot_name], name);

  // NULL needs no line unless an encode_info goes with it ("encode : NULL text"), which only
  // an encode line can give; without an encode the parser would make it NULL too.
  const char *info = def.string_items[slot_encode_info];
  if (encode < 0 && info) encode = encode_null;
  if ((encode > 0 && !hex_mode) || (encode == encode_null && info)) {
    // A binary file may hold any 16-bit value; one without a name would be lost, so it is
    // refused.
    if (encode >= ENCODE_TYPES) {
      report_errorf(ctx.msg, "Unknown encoding type %d.\n", static_cast<int>(encode));
      return status_bad_content;
    }
    std::fprintf(out, "%-18s : %s", integer_item_names[slot_encode], encode_type_names[encode]);
    if (info && *info) std::fprintf(out, " %s", info);
    std::fputc('\n', out);
  }

  for (int slot = 0; slot < CODE_SLOTS; ++slot) {
    const uint8_t *code = def.code_items[slot];
    if (!code) continue;
    std::fprintf(out, "%-18s :", code_item_names[slot]);
    size_t length = def.code_lengths[slot] > 0 ? static_cast<size_t>(def.code_lengths[slot]) : 0;
    if (write_code_text(std::span<const uint8_t>(code, length), slot, ctx) < 0)
      return status_bad_content;
  }
  return status_ok;
}

// A text item that no source line can carry as it stands is refused before anything is written:
// a line feed would end its line, white space at its start or end is dropped by the parser, and
// its line must fit what the parser reads. `line_length` is the length of its whole item line.
int check_text_item(const char *item, const char *text, size_t line_length, parse_context &ctx) {
  std::string_view t(text);
  const char *why = nullptr;
  if (t.find('\n') != std::string_view::npos)
    why = "holds a line feed, which would end its source line";
  else if (!t.empty() && (is_space(t.front()) || is_space(t.back())))
    why = "begins or ends with white space, which a source line does not keep";
  if (why) {
    report_errorf(ctx.msg, "Item `%s' cannot be written: it %s.\n", item, why);
    return status_bad_content;
  }
  if (line_length > source_line_limit) {
    report_errorf(ctx.msg, "Item `%s' cannot be written: its line would be longer than %d "
                  "characters.\n", item, static_cast<int>(source_line_limit));
    return status_bad_content;
  }
  return status_ok;
}

int check_text_items(const printer_definition &def, parse_context &ctx) {
  // Each item line is the padded name, " : " and the value.
  const size_t head = item_name_width + 3;
  if (const char *name = def.string_items[slot_name])
    if (check_text_item(string_item_names[slot_name], name, head + std::strlen(name), ctx) < 0)
      return status_bad_content;
  if (const char *info = def.string_items[slot_encode_info]) {
    // The longest encoding type name stands before the text.
    size_t longest = 0;
    for (const char *type : encode_type_names) longest = std::max(longest, std::strlen(type));
    int32_t encode = def.integer_items[slot_encode];
    size_t type = encode >= 0 && encode < ENCODE_TYPES ? std::strlen(encode_type_names[encode])
                                                       : longest;
    if (check_text_item(integer_item_names[slot_encode], info,
                        head + type + 1 + std::strlen(info), ctx) < 0)
      return status_bad_content;
  }
  return status_ok;
}

}  // namespace

int write_source_file(const char *file_name, const char *comment, const printer_definition &def,
                      char *scratch, int scratch_size) {
  parse_context ctx = make_parse_context(file_name, nullptr, 0, scratch, scratch_size);
  ensure_scratch(ctx, own_scratch_size);
  if (check_text_items(def, ctx) < 0) return status_bad_content;

  output_file file;
  if (file_name) {
    if (!open_output(file, file_name, true)) {
      report_error(ctx.msg, "Cannot open.\n");
      return status_cannot_open;
    }
    ctx.stream = file.stream;
  } else {
    ctx.stream = stdout;
  }

  write_comment_block(comment, "; ", "", ctx.stream);
  int result = write_items(def, ctx);

  // A code item that cannot be written leaves the lines before it, but only in a file that does
  // not take the place of an older one.
  if (result < 0) {
    if (file_name) keep_partial_output(file);
    return result;
  }
  bool closed = file_name ? commit_output(file)
                          : std::fflush(stdout) == 0 && !std::ferror(stdout);
  if (!closed) {
    report_error(ctx.msg, "Write error.\n");
    return status_cannot_open;
  }
  return result;
}
