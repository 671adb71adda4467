// Builds old-generation binary definition files from their fields for the tests, and the
// example file of the README demo (examples/old_24pin.cfg).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace old_fixture {

struct header_fields {
  std::string name = "OLD PRINTER";  // up to 16 bytes are stored, 0-padded
  uint8_t flags = 0x03;              // pins 3, no hexadecimal, upper_position 0
  uint8_t marker = 0xFF;
  uint8_t code_offset = 30;
  uint8_t constant = 0;
  uint16_t minimal_unit = 1;
  uint16_t maximal_unit = 1000;
  uint16_t dpi = 360;
};

// One block of a code: continuation byte, position of the field, field format, data bytes.
struct block {
  uint8_t continuation;
  uint8_t position;
  uint8_t field;
  std::vector<uint8_t> data;
};

// The 30-byte header, 0-filled up to the code offset, then the codes' blocks one after the
// other (in the file's code order).
inline std::string old_file(char letter, const header_fields &h,
                            const std::vector<std::vector<block>> &codes) {
  std::string f(16, '\0');
  for (size_t i = 0; i < h.name.size() && i < 16; ++i) f[i] = h.name[i];
  f += letter;
  f += static_cast<char>(h.flags);
  f += static_cast<char>(h.marker);
  f += static_cast<char>(h.code_offset);
  f += static_cast<char>(h.constant);
  ts::put_le16(f, 0);
  ts::put_le16(f, h.minimal_unit);
  ts::put_le16(f, h.maximal_unit);
  ts::put_le16(f, h.dpi);
  f += '\0';
  if (f.size() < h.code_offset) f.resize(h.code_offset, '\0');
  for (const std::vector<block> &code : codes)
    for (const block &b : code) {
      if (b.data.size() > 255) ADD_FAILURE() << "a block holds at most 255 data bytes";
      f += static_cast<char>(b.data.size());
      f += static_cast<char>(b.continuation);
      f += static_cast<char>(b.position);
      f += static_cast<char>(b.field);
      f.append(b.data.begin(), b.data.end());
    }
  return f;
}

// The demo's example: a 24-pin printer of the "R" generation with a code in every slot.
inline std::string example_file() {
  header_fields h;
  h.name = "ESC/P 24 (old)";
  h.flags = 0x03;  // 3 bytes per column, HIGH_BIT
  h.constant = 2;
  h.minimal_unit = 30;
  h.maximal_unit = 1800;
  h.dpi = 180;
  const std::vector<std::vector<block>> codes = {
      // bit_image_mode: ESC * 39 and the column count in two binary bytes.
      {{0, 3, 0x01, {0x1B, 0x2A, 0x27, 0x00, 0x00}}},
      // normal_mode: ESC @
      {{0, 0, 0x00, {0x1B, 0x40}}},
      // send_bit_image: empty.
      {{0, 0, 0x00, {}}},
      // skip_spaces: ESC \ with the distance times v, halved.
      {{0, 2, 0x91, {0x1B, 0x5C, 0x00, 0x00}}},
      // line_feed: CR, then ESC J with the distance in d3 (two blocks).
      {{0x80, 9, 0x00, {0x0D}}, {0, 2, 0x03, {0x1B, 0x4A, 0x30, 0x30, 0x30}}},
      // form_feed: FF
      {{0, 0, 0x00, {0x0C}}},
      // after_bit_image: CR
      {{0, 0, 0x00, {0x0D}}},
      // bit_row_header: ESC $ with the position, shifted by 3 and times c, in B2.
      {{0, 2, 0x3A, {0x1B, 0x24, 0x00, 0x00}}},
  };
  return old_file('R', h, codes);
}

}  // namespace old_fixture
