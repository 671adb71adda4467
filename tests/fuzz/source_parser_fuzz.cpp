// Fuzz target: the source parser and the code-text compiler on a source file made from the
// input, with the driver's buffers and with buffers of its own; a file that parses must read
// alike both ways, write as a binary file that reads back equal, and pass the other writers.
#include "definition_fuzz.h"
#include "fuzz_targets.h"
#include "source_parser.h"

int fuzz_source_parser(fuzz_bytes input) {
  const char *target = "source_parser";
  const std::string path = fuzz_path("in.src");
  if (!write_whole_file(path, input)) return 0;

  driver_buffers buffers;
  printer_definition in_arena{};
  int r_arena = read_like_driver(read_source_file, path, in_arena, buffers);
  if (source_parser_missing()) return 0;
  FUZZ_CHECK(target, r_arena == 0 || r_arena == -2 || r_arena == -3 || r_arena == -7,
             "parser returned " + std::to_string(r_arena));
  owned_definition own;
  int r_own = read_source_file(path.c_str(), own.def, nullptr, 0, nullptr, 0);
  FUZZ_CHECK(target, r_own == 0 || r_own == -2 || r_own == -3 || r_own == -7,
             "parser without buffers returned " + std::to_string(r_own));
  if (r_arena != 0) return 0;
  FUZZ_CHECK(target, definition_flaws(in_arena).empty(), definition_flaws(in_arena));
  // Its own buffers are smaller (an item must fit 1024 bytes); otherwise the result is the same.
  if (r_own == 0) {
    std::string diff = definition_difference(in_arena, own.def);
    FUZZ_CHECK(target, diff.empty(), "arena and heap records differ: " + diff);
    check_writers(target, own.def);
  } else {
    check_writers(target, in_arena);
  }
  return 0;
}
