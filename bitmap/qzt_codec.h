// The QZT codec: the row transform (each byte XOR the byte to its left in the first row, the
// byte above it in later rows) and the run-length code with a per-file escape byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "qzt_shared.h"

struct coded_stream {
  std::unique_ptr<uint8_t[], mem_deleter> bytes;
  size_t size = 0;
  uint8_t escape = 0;  // the escape nibble times 16
};

// Codes the row_bytes x height bytes at `rows`. True with the stream when it is shorter than
// the rows; false when it is not (the rows are then stored), when there are no rows, or when
// the stream's buffer cannot be allocated.
bool qzt_encode(const uint8_t *rows, uint32_t row_bytes, uint32_t height, coded_stream &out);
// The same coding in plain machine words: what qzt_encode runs on processors without AVX2, kept
// callable so that the tests check it on every machine.
bool qzt_encode_plain(const uint8_t *rows, uint32_t row_bytes, uint32_t height, coded_stream &out);

// Results of qzt_decode.
constexpr int decode_ok = 0;
constexpr int decode_short = -1;            // the stream ends before the rows are complete
constexpr int decode_repeat_at_start = -2;  // a repeat item with no byte before it

// Fills the row_bytes x height bytes at `rows` from the coded stream, undoing the row
// transform. Reads stop at the end of the stream and writes at the end of the rows.
int qzt_decode(std::span<const uint8_t> stream, uint8_t *rows, uint32_t row_bytes, uint32_t height,
               uint8_t escape);
