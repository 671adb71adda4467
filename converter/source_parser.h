// Source file parser: reads a printer definition in the source language (item lines, comment
// lines, continuation lines of code items) into the definition record, checks the required
// items, fills in the defaults and reports the integer defaults it chose.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "printer_definition.h"

// The value syntax of a source item.
enum item_kind : uint8_t {
  kind_integer = 0,
  kind_string = 1,
  kind_code = 2,
  kind_choice = 3,
  kind_keywords = 4,
  kind_end = 0xFF,
};

// One row of the static item table that drives the parser and the code compiler.
struct item_descriptor {
  const char *name;
  item_kind kind;
  uint8_t slot;        // index among the record's integer, string or code items, by kind
  bool required;
  int32_t minimum;     // kind_integer: the range (a negative bound: 0, or 65535 for the maximum)
  int32_t maximum;
  std::span<const char *const> choices;  // kind_choice: the value names, numbered from 0
};

// The rows that item lines may name, in table order (the order of the missing-item messages
// and of the defaults report).
std::span<const item_descriptor> source_items();

// The definition_reader of the default and -c modes: parses the source file `file_name`.
// Returns status_ok, status_syntax, status_bad_value (also a missing item), status_cannot_open
// (cannot open or read) or status_no_memory.
int read_source_file(const char *file_name, printer_definition &def, uint8_t *storage,
                     int storage_size, char *scratch, int scratch_size);
