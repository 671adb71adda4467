// Scanning and reporting helpers of the source language, shared by its parser and its
// code-text compiler.
#include "source_text.h"

#include "messages.h"

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trim_start(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view trim_end(std::string_view s) {
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

void error_line(parse_context &ctx, const std::string &text) {
  report_error(ctx.msg, text.c_str(), static_cast<int>(text.size()));
}

int memory_exhausted(parse_context &ctx) {
  report_error(ctx.msg, "Memory exhausted.\n", -1);
  return status_no_memory;
}
