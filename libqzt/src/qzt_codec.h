// The QZT codec: the row transform (each byte XOR the byte to its left in the first row, the
// byte above it in later rows) and the run-length code with a per-file escape byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "format_bytes.h"

struct coded_stream {
  std::unique_ptr<uint8_t[], mem_deleter> bytes;
  size_t size = 0;
  uint8_t escape = 0;  // the escape nibble times 16
};

// The thread count of an encoder call that takes the one qzt_encode_threads set.
constexpr unsigned qzt_threads_as_set = ~0u;

// Codes the row_bytes x height bytes at `rows`. True with the stream when it is shorter than
// the rows; false when it is not (the rows are then stored), when there are no rows, or when
// the stream's buffer cannot be allocated.
// `threads`: as for qzt_encode_threads, for this call alone.
bool qzt_encode(const uint8_t *rows, uint32_t row_bytes, uint32_t height, coded_stream &out,
                unsigned threads = qzt_threads_as_set);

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

// Receives bytes in order, in blocks (the coded stream from the encoder, the rows from the
// decoder); put returns false when writing failed.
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
                                const stream_sink &sink, uint8_t &escape, uint64_t &size,
                                unsigned threads = qzt_threads_as_set);

// The bytes of stream after which qzt_encode_stream hands a block to the sink: 256 KiB by
// default; the tests set small ones (at least 1) to put block ends everywhere.
void qzt_encode_block(size_t bytes);

// The vector encoder codes the rows on several threads when they are held in one view (all of
// qzt_encode's; qzt_encode_stream's when the source's limit holds them all) and come to at least
// two segments: `threads` workers (0: one for each processor the process may run on, at most
// 4; 1: no threads) taking segments of `segment` bytes of rows (0: 256 KiB; at least a row and a block
// more). The bytes are those of one thread. The tests set small segments to put segment ends
// everywhere.
void qzt_encode_threads(unsigned threads, size_t segment);

// The encoder that qzt_encode runs, and the literal scan of the decoder: the vector ones where
// the processor and the system support AVX2, else the plain ones, which also run when the
// environment variable QZT_CODEC_PLAIN is set (to anything but "" or "0") or after
// qzt_codec_force_plain(true). Both give the same bytes; the switch lets the tests and the
// benchmark run the plain path on any machine.
enum class codec_path { plain, avx2 };
codec_path qzt_codec_path();
void qzt_codec_force_plain(bool on);

// Results of qzt_decode.
constexpr int decode_ok = 0;
constexpr int decode_short = -1;            // the stream ends before the rows are complete
constexpr int decode_repeat_at_start = -2;  // a repeat item with no byte before it
constexpr int decode_write_failed = -3;     // the sink refused rows (qzt_decoder_feed)

// Fills the row_bytes x height bytes at `rows` from the coded stream, undoing the row
// transform. Reads stop at the end of the stream and writes at the end of the rows. With
// `produced`, *produced is set to the bytes of the rows written, all of them exact, also when
// the stream is damaged.
int qzt_decode(std::span<const uint8_t> stream, uint8_t *rows, uint32_t row_bytes, uint32_t height,
               uint8_t escape, size_t *produced = nullptr);

// The decoder that takes the coded stream in pieces of any size and hands the rows on in
// blocks, keeping only a window of them: at least a row and a byte, `window` bytes when that is
// more, never more than the rows. It gives the bytes and the results of qzt_decode.
struct qzt_decoder {
  std::unique_ptr<uint8_t[], mem_deleter> window;
  size_t size = 0;            // bytes of the window
  size_t row_bytes = 0;
  uint64_t left = 0;          // bytes of the rows still to produce
  size_t at = 0;              // where the window's next byte goes
  size_t sent = 0;            // the window's bytes before this were handed on
  uint64_t run = 0;           // bytes of a run still to produce in the next window
  bool run_repeats = false;   // that run repeats the last byte (else zeros)
  uint8_t last = 0;           // the last transformed byte produced
  uint8_t escape = 0;
  uint8_t carry[8] = {};      // the first bytes of an item cut by the end of a piece
  size_t carried = 0;
};

// Prepares the decoder for the rows of row_bytes x height bytes; false when the window cannot
// be allocated.
bool qzt_decoder_start(qzt_decoder &d, uint32_t row_bytes, uint32_t height, uint8_t escape, size_t window);
// Decodes the next `len` bytes of the stream; every full window goes to `out`, and so do the
// last rows once all are produced (the bytes after that are not read). decode_ok,
// decode_repeat_at_start, or decode_write_failed when `out` refused rows. With `used`, it
// stops once it has handed on one window and sets *used to the bytes of the piece it took:
// the caller feeds the rest again later (the bytes after the last rows count as taken).
int qzt_decoder_feed(qzt_decoder &d, const uint8_t *bytes, size_t len, const stream_sink &out,
                     size_t *used = nullptr);
// After the last piece: decode_ok when all the rows were produced, else decode_short.
int qzt_decoder_finish(const qzt_decoder &d);
