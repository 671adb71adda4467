// Fuzz target: the binary definition reader (current and old generation) on a file made from
// the input, once with the driver's buffers and once with buffers of its own; what reads must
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
  owned_definition own;
  int r_own = read_binary_definition(path.c_str(), own.def, nullptr, 0, nullptr, 0);

  FUZZ_CHECK(target, r_arena == 0 || r_arena == -1 || r_arena == -7,
             "reader returned " + std::to_string(r_arena));
  // Either buffer can run out (the arena holds every item, a reader's own storage one code of
  // at most 1023 bytes at a time): apart from that the same file reads alike.
  if (r_arena != -7 && r_own != -7)
    FUZZ_CHECK(target, r_arena == r_own,
               "driver buffers: " + std::to_string(r_arena) +
                   ", own buffers: " + std::to_string(r_own));
  if (r_arena != 0 || r_own != 0) return 0;
  std::string diff = definition_difference(in_arena, own.def);
  FUZZ_CHECK(target, diff.empty(), "arena and heap records differ: " + diff);

  // The heap record's items are blocks of exactly their size: a writer that reads past a
  // code's end is caught there.
  check_writers(target, own.def);
  return 0;
}
