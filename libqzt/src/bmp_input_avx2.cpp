// The colour scan's vector steps, with AVX2: 64 palette bytes, or 32 direct-colour pixels, per
// step. They only pass over what is surely accepted; the word-at-a-time code in bmp_input.cpp
// takes the rest, so both paths give the same flags and indexes. Like the vector encoder, this
// file is assembled for Windows with unaligned moves in place of aligned ones.
#include "bmp_input_avx2.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#define SCAN_AVX2 __attribute__((target("avx2,bmi")))

namespace {

SCAN_AVX2 inline __m256i load32(const uint8_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }

// The four values, each in every byte of a vector.
struct value_set {
  __m256i v0, v1, v2, v3;
};

// Bit k: byte k of x is one of the values (of the first two when Four is false).
template <bool Four>
SCAN_AVX2 inline uint32_t of_set(__m256i x, const value_set &s) {
  __m256i m = _mm256_or_si256(_mm256_cmpeq_epi8(x, s.v0), _mm256_cmpeq_epi8(x, s.v1));
  if (Four) m = _mm256_or_si256(m, _mm256_or_si256(_mm256_cmpeq_epi8(x, s.v2), _mm256_cmpeq_epi8(x, s.v3)));
  return static_cast<uint32_t>(_mm256_movemask_epi8(m));
}

template <bool Four>
SCAN_AVX2 size_t set_run(const uint8_t *p, size_t n, const value_set &s) {
  size_t i = 0;
  for (; n - i >= 64; i += 64) {
    const uint32_t m0 = of_set<Four>(load32(p + i), s), m1 = of_set<Four>(load32(p + i + 32), s);
    if ((m0 & m1) != 0xFFFFFFFFu) {
      const uint64_t m = m0 | uint64_t(m1) << 32;
      return i + static_cast<size_t>(__builtin_ctzll(~m));
    }
  }
  if (n - i >= 32) {
    const uint32_t m = of_set<Four>(load32(p + i), s);
    return i + (m == 0xFFFFFFFFu ? 32 : static_cast<size_t>(__builtin_ctz(~m)));
  }
  return i;
}

// Bit i set when bit i and bit i + 1 of a mask of bytes (bit k: byte k is 255) belong to one
// pixel of `bpp` bytes, for masks that begin at byte `start` of a run of whole pixels.
constexpr uint64_t within_pixels(unsigned bpp, unsigned start) {
  uint64_t m = 0;
  for (unsigned i = 0; i < 64; i++)
    if ((start + i) % bpp != bpp - 1) m |= uint64_t(1) << i;
  return m;
}

// Whether the 32 bytes of v are all 0 or 255; sets mask to the bits of the 255 bytes.
SCAN_AVX2 inline bool black_or_white_bytes(__m256i v, uint32_t &mask) {
  const __m256i ones = _mm256_cmpeq_epi8(v, v);
  const uint32_t white = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, ones)));
  const uint32_t dark = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256())));
  mask = white;
  return (white | dark) == 0xFFFFFFFFu;
}

}  // namespace

SCAN_AVX2 size_t byte_set_run_avx2(const uint8_t *p, size_t n, const uint8_t (&v)[4]) {
  const value_set s{_mm256_set1_epi8(static_cast<char>(v[0])), _mm256_set1_epi8(static_cast<char>(v[1])),
                    _mm256_set1_epi8(static_cast<char>(v[2])), _mm256_set1_epi8(static_cast<char>(v[3]))};
  // 8-bit pixels give the two values twice.
  return v[2] == v[0] && v[3] == v[1] ? set_run<false>(p, n, s) : set_run<true>(p, n, s);
}

SCAN_AVX2 size_t black_white_run_avx2(const uint8_t *p, size_t n, unsigned bpp) {
  size_t i = 0;
  uint32_t m0, m1, m2;
  if (bpp == 2) {
    // 64 bytes: the pixels of both halves begin at even bytes.
    constexpr uint64_t within = within_pixels(2, 0);
    for (; n - i >= 64; i += 64) {
      if (!black_or_white_bytes(load32(p + i), m0) || !black_or_white_bytes(load32(p + i + 32), m1)) break;
      const uint64_t m = m0 | uint64_t(m1) << 32;
      if (((m ^ (m >> 1)) & within) != 0) break;
    }
    return i;
  }
  // 96 bytes: 32 pixels of 3 bytes, as a mask of 64 bits and one of 32 (bytes 64 to 95).
  constexpr uint64_t within_lo = within_pixels(3, 0), within_hi = within_pixels(3, 64) & 0xFFFFFFFFu;
  for (; n - i >= 96; i += 96) {
    if (!black_or_white_bytes(load32(p + i), m0) || !black_or_white_bytes(load32(p + i + 32), m1) ||
        !black_or_white_bytes(load32(p + i + 64), m2))
      break;
    const uint64_t lo = m0 | uint64_t(m1) << 32, hi = m2;
    if (((lo ^ ((lo >> 1) | hi << 63)) & within_lo) != 0 || ((hi ^ (hi >> 1)) & within_hi) != 0) break;
  }
  return i;
}

#else

size_t byte_set_run_avx2(const uint8_t *, size_t, const uint8_t (&)[4]) { return 0; }
size_t black_white_run_avx2(const uint8_t *, size_t, unsigned) { return 0; }

#endif
