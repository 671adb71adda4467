// The QZT file layout: a 32-byte header, the stored base name with its zero byte, the BMP's
// headers copied unchanged, then the pixel rows, coded or stored. Header fields are 32-bit
// little-endian; the counts inside the coded stream are big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "qzt.h"

constexpr size_t qzt_header_size = 32;
// The stored name is read up to and including its zero byte, at most this many bytes.
constexpr size_t qzt_name_limit = 256;

struct qzt_header {
  uint8_t stored = 0;          // bit 0: the rows are stored uncompressed
  uint8_t escape = 0;          // escape nibble x 16; 0 when stored
  uint32_t header_offset = 0;  // 33 + length of the name
  uint32_t bits_offset = 0;    // length of the copied BMP headers
  uint32_t row_bytes = 0;
  uint32_t height = 0;
  uint32_t width = 0;
  uint32_t body_size = 0;      // bits_offset + length of the pixel data
  uint8_t format = 0;          // flags x 16 + kind of the colour analysis
  uint8_t polarity = 0;
  uint8_t white_index = 0;
  uint8_t black_index = 0;
};

void put_qzt_header(const qzt_header &h, uint8_t (&out)[qzt_header_size]);
// Reads the header from the first 32 bytes; false when there are fewer or no "BC".
bool get_qzt_header(std::span<const uint8_t> bytes, qzt_header &h);
// The header offset (bytes 4 to 7) from the first bytes of a file, however few: a byte past
// their end reads as -1, so a header cut there points past the end of any file.
uint32_t qzt_header_offset(std::span<const uint8_t> bytes);

// Whether the body the header describes lies within a file of file_size bytes: header_past_end,
// header_larger_than_body, stored_rows_do_not_fit, or ok.
qzt_result qzt_body_status(const qzt_header &h, uint64_t file_size);
