// The C source export: the record as the brace-enclosed initialiser of its fields, in field
// order, with a comment per item; and the generated-file comment writer shared with the
// source writer.
#include <string>

#include "c_source.h"
#include "messages.h"
#include "output_file.h"
#include "platform.h"

namespace {

bool printable(int c) { return c >= 0x20 && c <= 0x7E; }
bool hex_digit(int c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A string item as a valid C string literal: '"', '\' and a '?' after a '?' (which could
// start a trigraph in strict ISO C) get a backslash, bytes outside 0x20-0x7E become
// hexadecimal escapes, and the literal is split where a hexadecimal digit would follow such an
// escape. Other printable text is written unchanged.
void write_c_string(const char *text, FILE *out) {
  std::fputc('"', out);
  bool after_hex = false;
  for (const char *p = text; *p; ++p) {
    int c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || (c == '?' && p != text && p[-1] == '?')) {
      std::fputc('\\', out);
      std::fputc(c, out);
      after_hex = false;
    } else if (printable(c)) {
      if (after_hex && hex_digit(c)) std::fputs("\" \"", out);
      std::fputc(c, out);
      after_hex = false;
    } else {
      std::fprintf(out, "\\x%02x", unsigned(c));
      after_hex = true;
    }
  }
  std::fputc('"', out);
}

// The comment text with every "*/" broken, so that a file name cannot end the C comment early.
std::string c_comment_text(const char *comment) {
  std::string text;
  for (const char *p = comment; *p; ++p) {
    text.push_back(*p);
    if (p[0] == '*' && p[1] == '/') text.push_back(' ');
  }
  return text;
}

}  // namespace

void write_comment_block(const char *text, const char *opening, const char *closing,
                         FILE *out) {
  if (!text) return;
  bool line_start = true;
  for (const char *p = text; *p; ++p) {
    if (line_start) {
      std::fputs(opening, out);
      line_start = false;
    }
    if (*p == '\n') {
      std::fputs(closing, out);
      std::fputc('\n', out);
      line_start = true;
    } else {
      std::fputc(*p, out);
    }
  }
  if (!line_start) {
    std::fputs(closing, out);
    std::fputc('\n', out);
  }
}

void write_c_code_item(const printer_definition &def, int slot, const char *indent, FILE *out) {
  const uint8_t *code = def.code_items[slot];
  const char *name = code_item_names[slot];
  int n = code && def.code_lengths[slot] > 0 ? def.code_lengths[slot] : 0;

  std::fputs(indent, out);
  std::fputc('"', out);
  int column = 0;
  bool after_hex = false, broken = false;
  for (int i = 0; i < n; ++i) {
    int b = code[i];
    if (b == '"' || b == '\\' || (b == '?' && i > 0 && code[i - 1] == '?')) {
      std::fputc('\\', out);
      std::fputc(b, out);
      column += 2;
      after_hex = false;
    } else if (b >= 0x21 && b <= 0x7E) {
      if (after_hex) {
        // End the literal so that the byte cannot be read as a digit of the escape before it.
        std::fputc('"', out);
        ++column;
        if (!broken && column > 20) {
          std::fprintf(out, "\t\t/* %s */\n\t", name);
          std::fputs(indent, out);
          column = 0;
          broken = true;
        } else if (column > 40) {
          std::fputs("\n\t", out);
          std::fputs(indent, out);
          column = 0;
        } else {
          std::fputc(' ', out);
          ++column;
        }
        std::fputc('"', out);
        ++column;
      }
      std::fputc(b, out);
      ++column;
      after_hex = false;
    } else {
      std::fprintf(out, "\\x%02x", unsigned(b));
      column += 4;
      after_hex = true;
    }
  }
  std::fputs("\",", out);
  if (!broken) std::fprintf(out, "\t\t/* %s */", name);
  std::fputc('\n', out);
}

int write_c_source(const char *file_name, const char *comment, const printer_definition &def,
                   char *, int) {
  msg_context ctx;
  ctx.file_name = file_name;
  ctx.line = -1;
  output_file file;
  if (!open_output(file, file_name, true)) {
    report_error(ctx, "Cannot open.\n");
    return status_cannot_open;
  }
  FILE *out = file.stream;

  if (comment) write_comment_block(c_comment_text(comment).c_str(), "/* ", " */", out);
  std::fputs("{\n", out);
  std::fprintf(out, "\t%d, /* version */\n", int(def.version));

  std::fputs("\t{\n", out);
  for (int s = 0; s < INTEGER_SLOTS; ++s) {
    long value = def.integer_items[s];
    std::fprintf(out, "\t\t%ld,\t/* %s (", value, integer_item_names[s]);
    if (value < 0)
      std::fputs("undefined", out);
    else
      std::fprintf(out, "%04lx in hex", value);
    std::fputs(") */\n", out);
  }

  std::fputs("\t},\n\t{\n", out);
  for (int s = 0; s < STRING_SLOTS; ++s) {
    std::fputs("\t\t", out);
    if (def.string_items[s])
      write_c_string(def.string_items[s], out);
    else
      std::fputs("NULL", out);
    std::fprintf(out, ",\t/* %s %s*/\n", string_item_names[s],
                 def.string_items[s] ? "" : "(undefined) ");
  }

  std::fputs("\t},\n\t{\n", out);
  for (int s = 0; s < CODE_SLOTS; ++s) {
    if (def.code_items[s])
      write_c_code_item(def, s, "\t\t", out);
    else
      std::fprintf(out, "\t\tNULL,\t/* %s (undefined) */\n", code_item_names[s]);
  }

  std::fputs("\t},\n\t{\n\t\t", out);
  for (int s = 0; s < CODE_SLOTS; ++s)
    std::fprintf(out, "%d, ", def.code_items[s] ? int(def.code_lengths[s]) : 0);
  std::fputs("\n\t},\n}\n", out);

  if (!commit_output(file)) {
    report_error(ctx, "Write error.\n");
    return status_cannot_open;
  }
  return status_ok;
}
