// Fuzz target: the source writer on records whose printer codes come from the input. The input
// is cut into the eight codes in slot order, each a 16-bit little-endian length (0xFFFF leaves
// the slot undefined) and that many bytes; a length past the end takes what is left. Each code
// lives in a heap block of exactly its length and the end byte, so reading past it is caught.
// A damaged code must be refused, and what the writer prints that parses must be stable.
#include <cstring>
#include <memory>
#include <vector>

#include "definition_fuzz.h"
#include "fuzz_targets.h"

int fuzz_source_writer(fuzz_bytes input) {
  const char *target = "source_writer";
  printer_definition def{};
  for (int &v : def.integer_items) v = -1;
  def.version = 1;
  def.integer_items[slot_pins] = 3;
  def.integer_items[slot_dpi] = 180;
  def.integer_items[slot_upper_position] = 0x20;
  def.integer_items[slot_encode] = 1;
  def.string_items[slot_name] = "fuzz";
  def.string_items[slot_encode_info] = "info";

  std::vector<std::unique_ptr<uint8_t[]>> blocks;
  size_t at = 0;
  for (int s = 0; s < CODE_SLOTS && at + 2 <= input.size(); ++s) {
    size_t length = size_t(input[at]) | size_t(input[at + 1]) << 8;
    at += 2;
    if (length == 0xFFFF) continue;
    if (length > input.size() - at) length = input.size() - at;
    blocks.emplace_back(new uint8_t[length + 1]);
    if (length) std::memcpy(blocks.back().get(), input.data() + at, length);
    blocks.back()[length] = 0;
    def.code_items[s] = blocks.back().get();
    def.code_lengths[s] = int32_t(length);
    at += length;
  }
  check_source_round_trip(target, def);
  return 0;
}
