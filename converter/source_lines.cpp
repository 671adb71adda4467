// Line input of source files: lines into the scratch buffer, LF or CR LF ends, over-long lines
// consumed whole, and file positions between lines.
#include "source_lines.h"

#include <algorithm>

#include "messages.h"

// A last line without a line end still counts, because any byte read sets `any`, and an empty line
// is ok with an empty `text`. `text` points into the scratch buffer, so the next read overwrites
// it.
line_status read_source_line(parse_context &ctx, std::string_view &text) {
  std::FILE *f = ctx.stream;
  char *buffer = ctx.scratch;
  size_t capacity = ctx.scratch_size > 0 ? static_cast<size_t>(ctx.scratch_size) - 1 : 0;
  capacity = std::min(capacity, source_line_limit);
  size_t n = 0;
  bool any = false, too_long = false;
  for (;;) {
    int c = std::getc(f);
    if (c == EOF) break;
    any = true;
    if (c == '\n') break;
    // Only a CR directly before an LF is dropped; any other CR stays in the line, and the byte
    // read after it is pushed back.
    if (c == '\r') {
      int next = std::getc(f);
      if (next == '\n') break;
      if (next != EOF) std::ungetc(next, f);
    }
    if (n < capacity)
      buffer[n++] = static_cast<char>(c);
    else
      too_long = true;
  }
  text = std::string_view(buffer, n);
  // Tested first, since getc also returns EOF on a failure, when part of a line may already be in
  // the buffer.
  if (std::ferror(f)) return line_status::read_error;
  if (!any) return line_status::end_of_file;
  return too_long ? line_status::too_long : line_status::ok;
}

bool save_position(const parse_context &ctx, std::fpos_t &position) {
  return std::fgetpos(ctx.stream, &position) == 0;
}

bool restore_position(parse_context &ctx, const std::fpos_t &position) {
  return std::fsetpos(ctx.stream, &position) == 0;
}

int report_unseekable(parse_context &ctx) {
  report_error(ctx.msg, "Cannot seek in this file (a source must be a regular file).\n", -1);
  return status_cannot_open;
}
