// The converter's message functions. Every reader, writer and the driver report through them:
// errors and warnings go to the message stream (standard error unless switched), each piece
// flushed at once, in the form "file: line: *ERROR* text" (the line only when greater than 0).
#pragma once

#include <cstdio>

#include "printer_definition.h"

// Later messages go to `stream` (standard error from the start of the run).
void set_message_stream(FILE *stream);
FILE *message_stream();

// Writes `text`: the whole NUL-terminated text when `length` is negative, else exactly `length`
// bytes. Nothing for a null text.
void emit_text(const char *text, int length = -1);
// printf-style emit_text of the formatted text (never truncated).
void emit_format(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The context's file name (or "-"), ": ", and "%d: " with the line when it is greater than 0.
void emit_prefix(const msg_context &ctx);
// "*ERROR* " and the text as emit_text writes it.
void error_text(const char *text, int length = -1);
// emit_prefix, then error_text.
void report_error(const msg_context &ctx, const char *text, int length = -1);
// report_error with a printf-style formatted text (never truncated).
void report_errorf(const msg_context &ctx, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
// emit_prefix, "*WARNING* ", then the text.
void report_warning(const msg_context &ctx, const char *text, int length = -1);
// report_error with the first `length` bytes of `token` and "\n"; then, when `code` has a
// message (error_code_message), report_error with that message.
void report_token_error(const msg_context &ctx, const char *token, int length, int code);

// Source error codes of the parser and the compiler.
enum source_error_code : int {
  err_unknown_value = 0,       // "Unknown value.\n"
  err_unknown_format = 1,      // "Unknown format.\n"
  err_unknown_escape = 2,      // "Unknown escape sequence.\n"
  err_out_of_range = 3,        // "Out of range.\n"
  err_invalid_value = 4,       // "Invalid value.\n"
  err_too_complicated = 5,     // "Too complicated expression.\n"
  err_incomplete = 6,          // "Incomplete specification.\n"
};
inline constexpr int SOURCE_ERROR_CODES = 7;

// The message of a source error code, or null when the code has none.
const char *error_code_message(int code);
