// Line input of source files, shared by the source parser and the code-text compiler.
//
// A line is read into the context's scratch buffer, without its line end. LF and CR LF both end
// a line (a CR before the LF is dropped), so a file reads alike on every build whichever line
// ends it has. A line longer than source_line_limit, or than the buffer holds (its size minus
// one), is consumed whole and reported as too long; the buffer then holds its first part. A stream that fails (a folder
// opened as a file, an input error) is reported as such, never taken for the end of the file,
// so that a source is never parsed from part of its lines. File positions taken between
// lines let the compiler give a line back to the parser.
#pragma once

#include <cstdio>
#include <string_view>

#include "printer_definition.h"

// The longest line of a source file, line end not counted: what the driver's line buffer holds
// (its size minus one). The parser refuses a longer line ("Line too long.") and the source writer
// never writes one.
inline constexpr size_t source_line_limit = COMMENT_BUFFER_SIZE - 1;

enum class line_status { ok, end_of_file, too_long, read_error };

// Reads the next line of ctx.stream into ctx.scratch; `text` is the line without its end.
// end_of_file: nothing was left to read. read_error: the stream failed.
line_status read_source_line(parse_context &ctx, std::string_view &text);

// The position of the next byte to read, and going back to one.
bool save_position(const parse_context &ctx, std::fpos_t &position);
bool restore_position(parse_context &ctx, const std::fpos_t &position);

// A code item gives back the line that ends it, so a source must be a file that can go back to
// a position; a pipe cannot, and its lines would be lost. Reports that and returns
// status_cannot_open.
int report_unseekable(parse_context &ctx);
