// Reading a BMP file for compression: the figures the encoder needs and the colour analysis
// stored in the QZT header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "qzt_shared.h"
#include "qzt_status.h"

// kind: 2 = 1 bit, 3 = 4 bits, 4 = 8 bits, 6 = 16 bits, 5 = 24 bits, 7 = 32 bits, 0 = other.
// flags: bit 0 only pure black and white (the indexes are valid), bit 1 found by scanning all
// the pixel data, bit 2 at most 16 effective palette colours.
struct color_info {
  int kind = 0;
  int flags = 0;
  int32_t black_index = 0;
  int32_t white_index = 0;
  int32_t polarity = 0;
};

// The figures of the headers. They are kept in 64 bits so that the caller can refuse values
// that do not fit the 32-bit fields of the QZT header.
struct bmp_figures {
  uint32_t bits_offset = 0;  // offset of the pixel data, as stored
  int64_t row_bytes = 0;     // one stored row, padded to a multiple of 4
  int64_t height = 0;        // absolute value of the stored height
  int64_t width = 0;         // as stored
  uint32_t header_size = 0;  // size of the information header
};

// Reads the headers of the BMP file in `file` and analyses its colours. Returns ok, not_bmp (no
// "BM") or compressed_bmp (a compression method other than none).
qzt_status read_bmp(std::span<const uint8_t> file, bmp_figures &fig, color_info &colors);

// A whole BMP file in memory.
struct bmp_file {
  std::unique_ptr<uint8_t[], mem_deleter> bytes;
  size_t size = 0;
  bmp_figures fig;
  color_info colors;
};

// Reads the whole file in one block and runs read_bmp on it: cannot_read when the file cannot
// be opened or read, no_memory, or the status of read_bmp.
qzt_status open_bmp(const char *name, bmp_file &bmp);
