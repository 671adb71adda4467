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

// The N = row_bytes x height bytes of the pixel rows, read through views. view(ctx, lo, hi), for
// lo < hi <= N and hi - lo <= limit, gives p with p[i] = row byte i for every lo <= i < hi, or
// null when those bytes cannot be read. p may be biased (the window's address minus lo, worked
// out through uintptr_t); it stays valid until the next call. The encoder asks for windows of
// at most `limit` bytes (SIZE_MAX: all rows in one view), each pass from the first byte to the
// last, and each window after the first starts at least row_bytes + 1 bytes before the first
// position it is asked for, so that the row above is in it.
struct row_source {
  size_t limit;
  const uint8_t *(*view)(void *ctx, size_t lo, size_t hi);
  void *ctx;
};

// Receives the coded stream, in order, in blocks; put returns false when writing failed.
struct stream_sink {
  bool (*put)(void *ctx, const uint8_t *bytes, size_t len);
  void *ctx;
};

// coded: the sink got exactly the stream, of `size` bytes, and `escape` is set. stored: the
// stream would not be shorter than N (or there are no rows); the sink may have had up to N - 1
// bytes of it, which the caller throws away. no_memory: the encoder's buffer could not be had,
// or `limit` cannot hold a row and a block of 128 bytes besides (the rows are then stored).
// unreadable: a view was null. write_failed: the sink refused a block (nothing is written
// after it).
enum class encode_result { coded, stored, no_memory, unreadable, write_failed };

// Codes the rows from `rows` into `sink` as qzt_encode does, with the same bytes, in memory
// that does not grow with N: the rows are read a window at a time and the stream is written in
// blocks of about qzt_encode_block bytes.
encode_result qzt_encode_stream(const row_source &rows, uint32_t row_bytes, uint32_t height,
                                const stream_sink &sink, uint8_t &escape, uint64_t &size);

// The bytes of stream after which qzt_encode_stream hands a block to the sink: 256 KiB by
// default; the tests set small ones (at least 1) to put block ends everywhere.
void qzt_encode_block(size_t bytes);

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
