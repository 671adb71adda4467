// Scanning and reporting helpers shared by the source parser and the code-text compiler: the
// white space of the source language, trimming it, and the error lines both report.
#pragma once

#include <string>
#include <string_view>

#include "printer_definition.h"

// The C locale's space class: blank, tab, line feed, vertical tab, form feed, carriage return.
bool is_space(char c);

// The text without its leading, or its trailing, white space.
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

// Reports `text` (a whole message with its line end) as one error line.
void error_line(parse_context &ctx, const std::string &text);

// Reports "Memory exhausted." and returns status_no_memory.
int memory_exhausted(parse_context &ctx);
