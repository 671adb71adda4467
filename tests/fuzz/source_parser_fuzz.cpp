// Fuzz target: the source parser and the code-text compiler on a source file made from the
// input, with the driver's buffers and without a scratch area; a file that parses must read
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
  if (r_arena != 0) return 0;
  FUZZ_CHECK(target, definition_flaws(in_arena).empty(), definition_flaws(in_arena));
  exact_copy first(in_arena);

  // Its own line buffer is smaller (1024 bytes against the driver's 2048): a longer line may
  // fail there; otherwise the result is the same.
  driver_buffers again;
  printer_definition own_scratch{};
  int r_own = read_without_scratch(read_source_file, path, own_scratch, again);
  FUZZ_CHECK(target, r_own == 0 || r_own == -2,
             "parser without scratch returned " + std::to_string(r_own));
  if (r_own == 0) {
    std::string diff = definition_difference(first.def, own_scratch);
    FUZZ_CHECK(target, diff.empty(), "records with and without scratch differ: " + diff);
  }
  check_writers(target, first.def);
  return 0;
}
