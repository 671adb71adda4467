// Compiler of printer-code text into code_strings: the tokeniser with its stop and special
// lists, the digit scanners, the code-item loop with continuation lines and `st` strings, and the
// recursive expression compiler. Bytes go into the arena through a code_builder, which never
// writes past the arena's end.
#include "code_compiler.h"

#include <cstring>
#include <string>

#include "messages.h"
#include "source_lines.h"
#include "source_text.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool in_list(std::string_view list, char c) { return list.find(c) != std::string_view::npos; }

// Any other character gets 99, which is above every base in use, so the test against the base in
// scan_digits ends the number there. An 8 ends an octal number in the same way.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

uint32_t scan_digits(std::string_view text, size_t &stop, int base) {
  // The value is at most UINT32_MAX before each step, so multiplying by 16 and adding a digit
  // cannot overflow 64 bits. Larger numbers stay at UINT32_MAX instead of wrapping to a small
  // value that would pass the callers' range checks.
  uint64_t value = 0;
  size_t i = 0;
  for (; i < text.size(); ++i) {
    int d = digit_value(text[i]);
    if (d >= base) break;
    value = value * base + d;
    if (value > UINT32_MAX) value = UINT32_MAX;
  }
  // Equals text.size() only when every character was a digit of the base; callers compare the two
  // to reject trailing characters.
  stop = i;
  return static_cast<uint32_t>(value);
}

void token_error(const msg_context &ctx, std::string_view text, int code) {
  report_token_error(ctx, text.data(), static_cast<int>(text.size()), code);
}

std::string_view span_text(const char *from, const char *to) {
  return std::string_view(from, static_cast<size_t>(to - from));
}

// The byte of a number escape: `digits` (part of `escape`) must all be digits of `base` and
// their value below 256; otherwise the escape is reported.
int number_escape(const msg_context &ctx, std::string_view escape, std::string_view digits,
                  int base) {
  size_t stop = 0;
  uint32_t value = base == 16 ? scan_hex(digits, stop)
                   : base == 8 ? scan_octal(digits, stop)
                               : scan_decimal(digits, stop);
  // In \08 the leading 0 selects octal, the scan stops at the 8 (stop 1, size 2), and the escape
  // is an invalid value.
  if (stop != digits.size()) {
    token_error(ctx, escape, err_invalid_value);
    return token_failed;
  }
  if (value > 255) {
    token_error(ctx, escape, err_out_of_range);
    return token_failed;
  }
  return static_cast<int>(value);
}

// The state of one code item being compiled: where its text stands and where the file resumes.
struct item_state {
  const item_descriptor &row;
  parse_context &ctx;
  code_builder code;
  // pos and end delimit what is left of the current line only; next_continuation points them at
  // the next line's text.
  const char *pos;
  const char *end;
  std::fpos_t resume;  // the start of the line after the last line of the item
};

// What next_continuation found besides a failure status.
constexpr int continuation_line = 1;  // the next line's text is in the item state
// Neither value is negative, because compile_code_item takes a negative result as a failure status
// and passes it on.
constexpr int continuation_end = 0;   // the item ends here

// Reads continuation lines, passing over comment lines. Returns continuation_line with the next
// line's text, continuation_end when the item ends (at the end of the file, or at a line that is
// not a continuation line, which is given back), status_syntax for an over-long line or
// status_cannot_open when the file cannot be read or cannot go back to the line it gives back.
int next_continuation(item_state &s) {
  parse_context &ctx = s.ctx;
  for (;;) {
    std::string_view line;
    line_status status = read_source_line(ctx, line);
    if (status == line_status::end_of_file) return continuation_end;
    if (status == line_status::read_error) {
      report_error(ctx.msg, "Read error.\n", -1);
      return status_cannot_open;
    }
    // Text in the first column belongs to whatever follows the item. This test comes before the
    // length test, so an over-long line that is not part of the item is given back without an
    // error here.
    if (!line.empty() && !is_space(line[0]) && line[0] != ';') {
      if (!restore_position(ctx, s.resume)) return report_unseekable(ctx);
      return continuation_end;
    }
    // An empty line (only its line end) is a blank continuation line.
    if (!save_position(ctx, s.resume)) return report_unseekable(ctx);
    // Counted only once the line is known to belong to the item; a line that is given back leaves
    // the number as it was.
    ctx.msg.line += 1;
    size_t i = 0;
    while (i < line.size() && is_space(line[i])) ++i;
    // A comment is passed over before the length test, so an over-long comment line is no error.
    if (i < line.size() && line[i] == ';') continue;
    if (status == line_status::too_long) {
      report_error(ctx.msg, "Line too long.\n", -1);
      return status_syntax;
    }
    // A blank line leaves pos equal to end, and compile_code_item then simply asks for another
    // line.
    s.pos = line.data() + i;
    s.end = line.data() + line.size();
    return continuation_line;
  }
}

// Reads the string of an `st` element after its opening quote. Returns status_ok, status_syntax
// or status_bad_value.
int compile_string(item_state &s, size_t length_at) {
  parse_context &ctx = s.ctx;
  unsigned count = 0;
  for (;;) {
    token_span span;
    // The quote is a stop, so that it ends an escape standing right before it, and a special, so
    // that it comes back as token_text_end + '"'. A quote written as \x22 comes back as plain 34
    // and is stored. Blanks are skipped between tokens, so a space in the string has to be written
    // \s or \SP.
    int t = next_token(ctx.msg, span, s.pos, s.end, "\"", "\"");
    if (t == token_failed) return status_syntax;
    if (t == token_text_end) {
      report_error(ctx.msg, "Strings must be enclosed with double quotations (\").\n", -1);
      return status_syntax;
    }
    std::string_view token = span_text(span.start, span.end);
    s.pos = token.data() + token.size();
    if (t == token_text_end + '"') break;
    if (t == token_format) {
      error_line(ctx, "The format " + std::string(token) + " cannot to be specified here.\n");
      return status_syntax;
    }
    // The length is stored in one byte, so the 256th character is refused.
    if (++count > 255) {
      report_error(ctx.msg, "Too long strings.\n", -1);
      return status_bad_value;
    }
    append_code_byte(s.code, static_cast<uint8_t>(t));
  }
  // After an overflow the length byte may never have got a place in the buffer, so it is not
  // written; compile_format reports the lack of memory.
  if (!s.code.overflow) s.code.space[length_at] = static_cast<uint8_t>(count);
  return status_ok;
}

// Compiles the format element whose specification is the token [ts, te). Returns status_ok,
// status_syntax, status_bad_value or status_no_memory.
int compile_format(item_state &s, const char *ts, const char *te) {
  parse_context &ctx = s.ctx;
  std::string_view escape = span_text(ts, te);
  // escape[0] is the backslash. next_token gives token_format only for two or more characters
  // after it, so reading escape[1] needs no check.
  size_t i = 1;
  char letter = escape[i++];
  int kind;
  if (letter == 's') {
    if (i >= escape.size() || escape[i] != 't') {
      token_error(ctx.msg, escape, err_unknown_format);
      return status_syntax;
    }
    ++i;
    kind = kind_st;
  } else {
    kind = kind_from_letter(letter);
    if (kind < 0) {
      token_error(ctx.msg, escape, err_unknown_format);
      return status_syntax;
    }
  }
  unsigned width = 0;
  if (kind != kind_st) {
    // 8 stands for a missing or unknown width character, and the test below turns it down before
    // width_allowed is asked. '?' is stored as width 0.
    char w = i < escape.size() ? escape[i] : '\0';
    if (w == '?')
      width = 0;
    else if (w >= '1' && w <= '7')
      width = static_cast<unsigned>(w - '0');
    else
      width = 8;
    if (width > 7 || !width_allowed(static_cast<format_kind>(kind), width)) {
      token_error(ctx.msg, escape, err_unknown_format);
      return status_syntax;
    }
    ++i;
  }
  int shifts = 0;
  bool flag_i_seen = false, times_c = false, times_v = false;
  for (; i < escape.size(); ++i) {
    char m = escape[i];
    // I, M and T may each appear once and D up to three times, in any order; any other character
    // makes the format unknown.
    bool *once = m == 'I' ? &flag_i_seen : m == 'M' ? &times_c : m == 'T' ? &times_v : nullptr;
    bool ok;
    if (m == 'D') {
      ok = ++shifts <= 3;
    } else if (once) {
      ok = !*once;
      *once = true;
    } else {
      ok = false;
    }
    if (!ok) {
      token_error(ctx.msg, escape.substr(0, i), err_unknown_format);
      return status_syntax;
    }
  }

  // Everything appended from here until end_expression is the element's expression in postfix
  // order; length_at tells end_expression which element to complete.
  size_t length_at = begin_format_element(
      s.code, make_format_flags(static_cast<format_kind>(kind), width, flag_i_seen));
  const char *p = te;
  // A comma followed by a quote introduces the string of an st element, not an expression. An
  // expression runs to the next comma, backslash or blank, so it cannot contain blanks.
  if (p < s.end && *p == ',' && !(p + 1 < s.end && p[1] == '"')) {
    const char *es = p + 1, *ee = es;
    while (ee < s.end && *ee != ',' && *ee != '\\' && !is_space(*ee)) ++ee;
    if (ee == es) {
      error_line(ctx, "No expression is specified in " + std::string(span_text(ts, es)) + ".\n");
      return status_syntax;
    }
    int r = compile_expression(s.row, span_text(es, ee), s.code, ctx);
    if (r < 0) return r;
    p = ee;
  } else {
    append_code_byte(s.code, var_d);  // an element written without one
  }
  // The modifiers work on the finished expression in a fixed order, however they were written.
  // With DDM the bytes after the expression are var_c, op_mul, 2, op_shr: the product is formed
  // first and then shifted by 2.
  if (times_c) {
    append_code_byte(s.code, var_c);
    append_code_byte(s.code, op_mul);
  }
  if (times_v) {
    append_code_byte(s.code, var_v);
    append_code_byte(s.code, op_mul);
  }
  if (shifts > 0) {
    append_code_byte(s.code, static_cast<uint8_t>(shifts));
    append_code_byte(s.code, op_shr);
  }
  // Tested before end_expression, so that a full arena is reported as such and not as a too
  // complicated expression.
  if (s.code.overflow) return memory_exhausted(ctx);
  if (!end_expression(s.code, length_at)) {
    token_error(ctx.msg, span_text(ts, p), err_too_complicated);
    return status_bad_value;
  }
  s.pos = p;

  if (kind == kind_st) {
    // The string's length byte is reserved as 0 here and filled in by compile_string once the
    // closing quote is found.
    size_t string_at = s.code.size;
    append_code_byte(s.code, 0);
    if (!(p + 1 < s.end && p[0] == ',' && p[1] == '"')) {
      error_line(ctx, "No strings specified in " + std::string(span_text(ts, p)) + ".\n");
      return status_syntax;
    }
    s.pos = p + 2;
    int r = compile_string(s, string_at);
    if (r < 0) return r;
  }
  // The append calls only set the overflow flag, so the string's bytes need this second check.
  if (s.code.overflow) return memory_exhausted(ctx);
  break_run(s.code);
  return status_ok;
}

// An operand: a constant or a variable letter.
int compile_operand(const item_descriptor &row, std::string_view text, code_builder &code,
                    parse_context &ctx) {
  // An operator with nothing on one side leads here: -5 is split into an empty left side and 5, so
  // there are no signed constants.
  if (text.empty()) {
    token_error(ctx.msg, text, err_unknown_value);
    return status_bad_value;
  }
  char first = text[0];
  // A lone x is not a number and is looked up as a variable letter.
  bool hex = text.size() >= 2 && (first == 'x' || first == 'X');
  if (is_digit(first) || hex) {
    size_t stop = 0;
    std::string_view digits = hex ? text.substr(1) : text;
    // The prefix selects the base: 10 is ten, 010 is eight and x10 is sixteen.
    uint32_t value = hex ? scan_hex(digits, stop)
                     : first == '0' ? scan_octal(digits, stop)
                                    : scan_decimal(digits, stop);
    if (stop != digits.size()) {
      token_error(ctx.msg, text, err_unknown_value);
      return status_bad_value;
    }
    // Constants are 16 bits wide. Since the scan saturates, a number beyond 32 bits also ends
    // here.
    if (value > 65535) {
      token_error(ctx.msg, text, err_out_of_range);
      return status_bad_value;
    }
    append_constant(code, static_cast<uint16_t>(value));
    return status_ok;
  }
  const code_variable *v = text.size() == 1 ? find_variable(first) : nullptr;
  if (!v) {
    token_error(ctx.msg, text, err_unknown_value);
    return status_bad_value;
  }
  if (!variable_admitted(*v, row.slot)) {
    error_line(ctx, std::string("Variable `") + first + "' in " + std::string(text) +
                        " cannot be used in " + row.name + ".\n");
    return status_bad_value;
  }
  append_code_byte(code, v->code);
  return status_ok;
}

}  // namespace

uint32_t scan_decimal(std::string_view text, size_t &stop) { return scan_digits(text, stop, 10); }
uint32_t scan_octal(std::string_view text, size_t &stop) { return scan_digits(text, stop, 8); }
uint32_t scan_hex(std::string_view text, size_t &stop) { return scan_digits(text, stop, 16); }

// Skips blanks and reads one token. A result from 0 to 255 is a byte to store; a character in
// `specials` comes back as token_text_end plus its code, so it differs from the same byte written
// as an escape. `stops` only limits how far an escape reaches.
int next_token(const msg_context &ctx, token_span &token, const char *start, const char *end,
               std::string_view stops, std::string_view specials) {
  const char *p = start;
  while (p < end && is_space(*p)) ++p;
  token.start = p;
  if (p >= end) {
    token.end = token.start;
    return token_text_end;
  }
  char c = *p;
  if (in_list(specials, c) || c != '\\') {
    token.end = p + 1;
    int byte = static_cast<unsigned char>(c);
    return in_list(specials, c) ? token_text_end + byte : byte;
  }
  // An escape takes every character up to a blank, a backslash or a stop. So \x41B is read as the
  // number 41B and is out of range, while \x41 B gives two bytes.
  const char *q = p + 1;
  while (q < end && !is_space(*q) && *q != '\\' && !in_list(stops, *q)) ++q;
  token.end = q;
  std::string_view escape = span_text(p, q);
  std::string_view body = escape.substr(1);
  if (body.empty()) return '\\';
  if (body.size() == 1) {
    char e = body[0];
    // A single digit is its own value, so \8 is 8 and never meets the octal rule below.
    if (is_digit(e)) return e - '0';
    static constexpr char letters[] = "efnrstv";
    static constexpr uint8_t bytes[] = {0x1B, 0x0C, 0x0A, 0x0D, 0x20, 0x09, 0x0B};
    // strchr would match a zero character with the end of `letters`, giving an index past the end
    // of `bytes`.
    const char *hit = e ? std::strchr(letters, e) : nullptr;
    if (hit) return bytes[hit - letters];
    token_error(ctx, escape, err_unknown_escape);
    return token_failed;
  }
  // These two names must be recognised before the end of the function, where any remaining word is
  // taken for a format.
  if (body == "SP") return 0x20;
  if (body == "ESC") return 0x1B;
  char first = body[0];
  if (first == '0') return number_escape(ctx, escape, body, 8);
  if (is_digit(first)) return number_escape(ctx, escape, body, 10);
  if (first == 'x' || first == 'X') return number_escape(ctx, escape, body.substr(1), 16);
  // Nothing has been checked yet; compile_format decides whether the word is a valid format.
  return token_format;
}

int compile_code_item(const item_descriptor &row, std::string_view text, printer_definition &def,
                      parse_context &ctx) {
  // The code is built directly in the free part of the arena, which is only taken once the item is
  // complete. Nothing else may take from the arena in between, and an item that fails takes
  // nothing.
  size_t room = static_cast<size_t>(arena_left(ctx.arena));
  item_state s{row, ctx, start_code(std::span<uint8_t>(ctx.arena.next, room)), text.data(),
               text.data() + text.size(), {}};
  // If the very next line is not a continuation line, this is the position the file goes back to.
  if (!save_position(ctx, s.resume)) return report_unseekable(ctx);
  for (;;) {
    if (s.pos >= s.end) {
      int r = next_continuation(s);
      if (r < 0) return r;
      if (r == continuation_end) break;
    }
    token_span span;
    // The comma ends a format so that its expression can follow. It is not a special, so a comma
    // elsewhere in the text is stored as an ordinary byte.
    int t = next_token(ctx.msg, span, s.pos, s.end, ",", "");
    if (t == token_failed) return status_syntax;
    if (t == token_text_end) {
      // Only blanks were left on the line; moving to its end makes the next pass look for a
      // continuation line.
      s.pos = s.end;
      continue;
    }
    const char *ts = span.start;
    const char *te = span.end;
    if (t < 256) {
      append_literal(s.code, static_cast<uint8_t>(t));
      if (s.code.overflow) return memory_exhausted(ctx);
      s.pos = te;
      continue;
    }
    int r = compile_format(s, ts, te);
    if (r < 0) return r;
  }
  if (!finish_code(s.code)) return memory_exhausted(ctx);
  def.code_items[row.slot] = arena_take(ctx.arena, static_cast<int>(s.code.size));
  // The finished code occupies one byte more than the length recorded for it.
  def.code_lengths[row.slot] = static_cast<int32_t>(s.code.size - 1);
  return status_ok;
}

// Writes the expression in postfix order by splitting it at its last operator outside parentheses
// and compiling both sides first. Operators therefore have no precedence and group from the left:
// 2+3*4 is split at the *, is stored as 2 3 + 4 *, and means 20. Parentheses are needed for any
// other grouping.
int compile_expression(const item_descriptor &row, std::string_view text, code_builder &code,
                       parse_context &ctx) {
  size_t split = std::string_view::npos;
  for (;;) {
    int depth = 0;
    split = std::string_view::npos;
    for (size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (c == '(')
        ++depth;
      else if (c == ')')
        --depth;
      else if (depth == 0 && !is_digit(c) && !is_letter(c))
        split = i;
    }
    if (depth != 0) {
      token_error(ctx.msg, text, err_incomplete);
      return status_syntax;
    }
    if (split != std::string_view::npos || text.empty() || text[0] != '(') break;
    // With the parentheses balanced, a text starting with '(' has at least two characters, so the
    // subtraction cannot wrap. Each pass removes one pair, and the shorter text is scanned again
    // for an operator.
    text = text.substr(1, text.size() - 2);
  }
  if (split == std::string_view::npos) return compile_operand(row, text, code, ctx);

  int r = compile_expression(row, text.substr(0, split), code, ctx);
  if (r < 0) return r;
  // Marks where the right operand's bytes begin, so that they can be evaluated alone below.
  const size_t right_at = code.size;
  r = compile_expression(row, text.substr(split + 1), code, ctx);
  if (r < 0) return r;
  // Looked up after both sides are compiled, so an error inside an operand is reported before an
  // unknown operator.
  const code_operator *op = find_operator(text[split]);
  if (!op) {
    error_line(ctx, std::string("Unknown operator ") + text[split] + " in " + std::string(text) +
                        ".\n");
    return status_syntax;
  }
  // A right operand that is a constant 0 would divide by zero whenever the code is sent.
  uint16_t right = 0;
  // The right side is evaluated from its compiled bytes, so a zero that results from a calculation
  // is found as well as a written 0. After an overflow those bytes may be incomplete, and the test
  // is skipped because the caller reports the lack of memory.
  if ((op->code == op_div || op->code == op_mod) && !code.overflow &&
      eval_expression(std::span<const uint8_t>(code.space.data() + right_at,
                                               code.size - right_at),
                      right) == eval_status::ok &&
      right == 0) {
    report_error(ctx.msg, "Divided by zero while evaluating the expression.\n");
    return status_bad_value;
  }
  append_code_byte(code, op->code);
  return status_ok;
}
