// Fuzz target: the binary definition reader (current and old generation) on a file made from
// the input, once with the driver's buffers and once without a scratch area; what reads must
// read alike both ways and then pass every writer's round trip.
#include "binary_definition.h"
#include "definition_fuzz.h"
#include "fuzz_targets.h"

int fuzz_binary_definition(fuzz_bytes input) {
  const char *target = "binary_definition";
  const std::string path = fuzz_path("in.cfg");
  if (!write_whole_file(path, input)) return 0;

  driver_buffers buffers;
  printer_definition in_arena{};
  int r_arena = read_like_driver(read_binary_definition, path, in_arena, buffers);
  FUZZ_CHECK(target, r_arena == 0 || r_arena == -1 || r_arena == -7,
             "reader returned " + std::to_string(r_arena));
  if (r_arena != 0) return 0;
  exact_copy first(in_arena);

  driver_buffers again;
  printer_definition own_scratch{};
  int r_own = read_without_scratch(read_binary_definition, path, own_scratch, again);
  FUZZ_CHECK(target, r_own == r_arena,
             "driver buffers: 0, own scratch: " + std::to_string(r_own));
  std::string diff = definition_difference(first.def, own_scratch);
  FUZZ_CHECK(target, diff.empty(), "records with and without scratch differ: " + diff);

  // The copy's items are blocks of exactly their size: a writer that reads past a code's end
  // is caught there.
  check_writers(target, first.def);
  return 0;
}
