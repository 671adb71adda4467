// The colour scan's vector steps (AVX2). They are called only where qzt_codec_path() is avx2;
// elsewhere (or on another processor) they return 0.
#pragma once

#include <cstddef>
#include <cstdint>

// How many of the n bytes at p, from the first, equal one of the four values v (which may
// repeat): the exact count when a byte of none of them lies within the whole blocks of 32 bytes,
// else the bytes of those blocks.
size_t byte_set_run_avx2(const uint8_t *p, size_t n, const uint8_t (&v)[4]);

// How many of the n bytes at p (which begin a pixel of bpp bytes, 2 or 3) form pure black or
// pure white pixels, counted in blocks of 32 pixels: a whole number of blocks, short of the
// exact count by less than one block.
size_t black_white_run_avx2(const uint8_t *p, size_t n, unsigned bpp);
