// What the two halves of the QZT encoder with AVX2 share: the vector helpers (internal to each
// file, as the codec's other shared parts are) and the counting half's entry points, which
// qzt_codec_avx2.cpp, the coding half, calls.
#pragma once

#include <immintrin.h>

#include "qzt_codec_threads.h"

#define QZT_AVX2 __attribute__((target("avx2,popcnt,bmi")))
// The passes stay out of line, each with the registers to itself.
#define QZT_PASS QZT_AVX2 __attribute__((noinline))

namespace qzt_codec_parts {

// The one-pass proof (qzt_codec_avx2_count.cpp): false when a view cannot be had; `stored` is set
// when the stream surely takes n bytes or more.
QZT_AVX2 bool avx2_surely_stored(const rows_walk &w, bool &stored);
// Counts the nibbles and the runs on this thread and chooses: coded with the escape nibble e,
// stored, or unreadable.
QZT_AVX2 encode_result avx2_count_and_choose(const rows_walk &w, unsigned &e);
// The counting kernels of the threaded passes.
QZT_AVX2 void avx2_count_kernel(const uint8_t *p, size_t rb, size_t from, size_t to, block_counts &c);
QZT_AVX2 encode_result avx2_choose_kernel(const rows_walk &w, const uint8_t *p, size_t blocks_end,
                                          const block_counts &c, unsigned &e);

}  // namespace qzt_codec_parts

namespace {

// ---- vector helpers ----

QZT_AVX2 inline __m256i transformed32(const uint8_t *p, size_t i, size_t rb) {
  return _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i)),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i - rb)));
}

QZT_AVX2 inline uint64_t sum_bytes(__m256i acc) {
  uint64_t part[4];
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(part), _mm256_sad_epu8(acc, _mm256_setzero_si256()));
  return part[0] + part[1] + part[2] + part[3];
}

// Bit k of the result: the top bit of byte k of the 64 bytes a, b.
QZT_AVX2 inline uint64_t top_bits(__m256i a, __m256i b) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(a)) | uint64_t(static_cast<uint32_t>(_mm256_movemask_epi8(b))) << 32;
}

// Bit k: byte k of v equals the byte before it (run starts are the bits that are clear).
QZT_AVX2 inline uint32_t same_as_before(const uint8_t *p, size_t i, size_t rb, __m256i v) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, transformed32(p, i - 1, rb))));
}

// The 32 bytes one position before those of v: the last byte of `before`, then v's first 31.
QZT_AVX2 inline __m256i one_back(__m256i before, __m256i v) {
  return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(before, v, 0x21), 15);
}

// Adds to with[s], for every s from 1 to 15, the bytes among the 64 of t0, t1 whose high nibble
// has every bit of s set, from the four bit planes of the high nibbles.
QZT_AVX2 __attribute__((always_inline)) inline void add_nibble_planes(uint64_t (&with)[16], __m256i t0, __m256i t1) {
  const uint64_t b7 = top_bits(t0, t1);
  const uint64_t b6 = top_bits(_mm256_slli_epi16(t0, 1), _mm256_slli_epi16(t1, 1));
  const uint64_t b5 = top_bits(_mm256_slli_epi16(t0, 2), _mm256_slli_epi16(t1, 2));
  const uint64_t b4 = top_bits(_mm256_slli_epi16(t0, 3), _mm256_slli_epi16(t1, 3));
  const uint64_t b45 = b4 & b5, b46 = b4 & b6, b56 = b5 & b6, b456 = b45 & b6;
  with[1] += std::popcount(b4);
  with[2] += std::popcount(b5);
  with[3] += std::popcount(b45);
  with[4] += std::popcount(b6);
  with[5] += std::popcount(b46);
  with[6] += std::popcount(b56);
  with[7] += std::popcount(b456);
  with[8] += std::popcount(b7);
  with[9] += std::popcount(b4 & b7);
  with[10] += std::popcount(b5 & b7);
  with[11] += std::popcount(b45 & b7);
  with[12] += std::popcount(b6 & b7);
  with[13] += std::popcount(b46 & b7);
  with[14] += std::popcount(b56 & b7);
  with[15] += std::popcount(b456 & b7);
}

// The bytes whose high nibble is k (1 to 15), from the counts of add_nibble_planes, by
// inclusion and exclusion.
inline uint64_t nibble_count(const uint64_t (&with)[16], unsigned k) {
  int64_t exact = 0;
  for (unsigned s = k; s < 16; s = (s + 1) | k)  // every s that has all bits of k
    exact += std::popcount(s ^ k) % 2 ? -int64_t(with[s]) : int64_t(with[s]);
  return static_cast<uint64_t>(exact);
}

}  // namespace
