// Helpers that the QZT codec's tests share: the encoder in memory, streaming and on threads, the
// decoder with a guard byte, and pictures of many shapes. CTest runs the QztCodec cases twice:
// on the encoder that the processor gets, and with QZT_CODEC_PLAIN set, on the plain one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <random>

#include "qzt_codec.h"
#include "reference_codec.h"

namespace ct {

using ref::bytes;

struct encoded {
  bool coded = false;
  bytes stream;
  uint8_t escape = 0;
};

struct streamed {
  encode_result result = encode_result::no_memory;
  bytes stream;
  uint8_t escape = 0;
  uint64_t size = 0;
  size_t views = 0, blocks = 0, after_failure = 0;
};

// qzt_encode_stream in windows of `limit` bytes and blocks of `block`; view number view_fail and
// block number block_fail (from 0) are refused.
streamed encode_stream(const bytes &p, size_t rb, size_t h, size_t limit, size_t block = 256 << 10,
                       size_t view_fail = SIZE_MAX, size_t block_fail = SIZE_MAX);

// The in-memory encoder; every picture but the largest (of 16 MB) also goes through the
// streaming one, in one view with one block and in narrow windows (the narrowest the encoder
// takes, or for long rows three rows each) with blocks of a few bytes, which must give the same.
encoded encode(const bytes &p, size_t rb, size_t h);

bytes decode(const bytes &s, size_t rb, size_t h, uint8_t escape, int *result = nullptr);

// Rows whose transform is t.
bytes rows_of(const bytes &t, size_t rb);

bytes cat(std::initializer_list<bytes> parts);

// Rows of many shapes: random bytes, sparse line art, rows repeating with small changes, long
// runs that cross rows, bytes of every high nibble.
bytes structured(std::mt19937 &rng, size_t n, int kind, size_t rb);

}  // namespace ct
