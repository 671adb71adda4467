// Helpers of the vandro fuzz targets: the driver's buffers (an item arena and a comment buffer
// of the driver's sizes, each a heap block of its own so that an overrun is caught), a copy of a
// record in heap items of exact size, record comparison, and the round trips through every
// writer that a definition read back must survive.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "printer_definition.h"

struct driver_buffers {
  std::unique_ptr<uint8_t[]> arena{new uint8_t[STORAGE_SIZE]};
  std::unique_ptr<char[]> comment{new char[COMMENT_BUFFER_SIZE]};
};

// A copy of a record whose every item is a heap block of exactly its length and end byte, so
// that a writer that reads past an item's end is caught (the arena would hide it).
struct exact_copy {
  printer_definition def{};
  std::vector<std::unique_ptr<uint8_t[]>> blocks;
  explicit exact_copy(const printer_definition &from);
};

// The driver's call of a reader with its arena but without a scratch area (the reader then
// makes one of its own).
int read_without_scratch(int (*reader)(const char *, printer_definition &, uint8_t *, int, char *,
                                       int),
                         const std::string &path, printer_definition &def,
                         driver_buffers &buffers);

// An empty text when the two records hold the same items, else what differs.
std::string definition_difference(const printer_definition &a, const printer_definition &b);
// An empty text when every defined code ends with its end byte and has a length the binary
// format can hold, else what is wrong.
std::string definition_flaws(const printer_definition &def);

// The driver's call of a reader: arena and comment buffer of the driver's sizes.
using reader_function = int (*)(const char *, printer_definition &, uint8_t *, int, char *, int);
int read_like_driver(reader_function reader, const std::string &path, printer_definition &def,
                     driver_buffers &buffers);

// Writes `def` with the writer the way the driver calls it: the generated-file comment at the
// start of a comment buffer, the rest of the buffer as scratch.
using writer_function = int (*)(const char *, const char *, const printer_definition &, char *,
                                int);
int write_like_driver(writer_function writer, const std::string &path,
                      const printer_definition &def);

// The promises every definition that was read must keep, checked with every writer: the binary
// writer succeeds and its file reads back into the same record; the C writer succeeds; the
// source writer succeeds or reports a code it cannot write (never for a sound one it can), and
// a source file it wrote that parses again is a fixed point after one normalising round.
void check_writers(const char *target, const printer_definition &def);

// The source round trip alone (also used on records made up by a target): write `def` as
// source; returns the writer's result after checking the fixed point when it wrote the file.
int check_source_round_trip(const char *target, const printer_definition &def);

// True while the source parser is a stand-in that reads nothing (it answers -1, which the real
// parser never returns).
bool source_parser_missing();
