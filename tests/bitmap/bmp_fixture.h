// Small BMP files built from their fields, for the tests of qzt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fx {

struct bmp_spec {
  int32_t width = 8;
  int32_t height = 2;
  uint16_t bit_count = 1;
  uint32_t compression = 0;
  uint32_t colors_used = 0;
  uint32_t header_size = 40;       // 12 writes a core header
  int32_t x_ppm = 2835;            // resolution in pixels per metre
  int32_t y_ppm = 2835;
  std::vector<uint32_t> palette;   // 0x00RRGGBB
  std::string rows;                // the pixel rows as stored
  std::string gap;                 // bytes between the palette and the rows
  std::string trailer;             // bytes after the rows
  int32_t file_size = -1;          // -1: the real size
};

std::string make_bmp(const bmp_spec &s);
// Length of one stored row.
uint32_t row_bytes(int32_t width, int bit_count);

// n bytes of noise (rows that do not compress), the same for the same seed.
std::string random_bytes(size_t n, unsigned seed);

// The 8 x 2 1-bit picture of the format's worked example: black then white palette, both rows
// FF 00 00 00 (70 bytes).
std::string a_bmp();

}  // namespace fx
