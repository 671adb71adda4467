// Test helper: the printer definition whose C export the compile test builds into a program,
// shared by the program that writes the .c file at build time and the test that checks it.
#pragma once

#include "printer_definition.h"

// Codes full of '"', '\', 0x00 and high bytes (every byte value once, alternations that break
// lines), names with quotes and backslashes; items undefined, empty and defined.
printer_definition c_fixture_definition();
// A generated-file comment with two lines and a "*/" inside.
extern const char c_fixture_comment[];
