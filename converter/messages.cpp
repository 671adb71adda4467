// The message stream and the functions through which the driver, readers and writers report.
// Every piece of text is flushed as soon as it is written.
#include <cstdarg>
#include <string>

#include "messages.h"

namespace {

// Funnels all message text through emit_text, which looks up the stream at each call. The
// formatted variants first build their whole text with format_text, and the report functions write
// prefix, marker and text as separate pieces. The stream is shared by all callers, so a switch
// affects every later message.
FILE *current_stream = nullptr;  // null: standard error

std::string format_text(const char *format, va_list args) {
  // The measuring vsnprintf uses up args, so the second pass needs its own copy.
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  std::string s;
  if (n > 0) {
    // The extra byte holds the NUL that vsnprintf writes; the last resize drops it.
    s.resize(std::size_t(n) + 1);
    std::vsnprintf(s.data(), s.size(), format, again);
    s.resize(std::size_t(n));
  }
  va_end(again);
  return s;
}

// Indexed by source_error_code, so the order must match that enum.
constexpr const char *code_messages[SOURCE_ERROR_CODES] = {
    "Unknown value.\n",
    "Unknown format.\n",
    "Unknown escape sequence.\n",
    "Out of range.\n",
    "Invalid value.\n",
    "Too complicated expression.\n",
    "Incomplete specification.\n",
};

}  // namespace

void set_message_stream(FILE *stream) { current_stream = stream; }

FILE *message_stream() { return current_stream ? current_stream : stderr; }

void emit_text(const char *text, int length) {
  if (!text) return;
  FILE *out = message_stream();
  if (length < 0)
    std::fputs(text, out);
  else
    std::fwrite(text, 1, std::size_t(length), out);
  std::fflush(out);
}

void emit_format(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = format_text(format, args);
  va_end(args);
  // Passing the length keeps text after a NUL produced by %c.
  emit_text(s.data(), int(s.size()));
}

void emit_prefix(const msg_context &ctx) {
  emit_text(ctx.file_name ? ctx.file_name : "-");
  emit_text(": ");
  if (ctx.line > 0) emit_format("%d: ", ctx.line);
}

void error_text(const char *text, int length) {
  emit_text("*ERROR* ");
  emit_text(text, length);
}

void report_error(const msg_context &ctx, const char *text, int length) {
  emit_prefix(ctx);
  error_text(text, length);
}

void report_errorf(const msg_context &ctx, const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = format_text(format, args);
  va_end(args);
  report_error(ctx, s.data(), int(s.size()));
}

void report_warning(const msg_context &ctx, const char *text, int length) {
  emit_prefix(ctx);
  emit_text("*WARNING* ");
  emit_text(text, length);
}

void report_token_error(const msg_context &ctx, const char *token, int length, int code) {
  report_error(ctx, token, length);
  emit_text("\n");
  if (const char *m = error_code_message(code)) report_error(ctx, m);
}

const char *error_code_message(int code) {
  if (code < 0 || code >= SOURCE_ERROR_CODES) return nullptr;
  return code_messages[code];
}
