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

// The encoder that qzt_encode runs: the vector one where the processor and the system support
// AVX2, else the plain one, which also runs when the environment variable QZT_CODEC_PLAIN is set
// (to anything but "" or "0") or after qzt_codec_force_plain(true). Both give the same bytes;
// the switch lets the tests and the benchmark run the plain path on any machine.
enum class codec_path { plain, avx2 };
codec_path qzt_codec_path();
void qzt_codec_force_plain(bool on);

// Results of qzt_decode.
constexpr int decode_ok = 0;
constexpr int decode_short = -1;            // the stream ends before the rows are complete
constexpr int decode_repeat_at_start = -2;  // a repeat item with no byte before it

// Fills the row_bytes x height bytes at `rows` from the coded stream, undoing the row
// transform. Reads stop at the end of the stream and writes at the end of the rows.
int qzt_decode(std::span<const uint8_t> stream, uint8_t *rows, uint32_t row_bytes, uint32_t height,
               uint8_t escape);
