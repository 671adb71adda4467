// The QZT encoder and decoder. Both work on the pixel rows in place of a transformed copy: a
// transformed byte is p[i] ^ p[i - d], with d = 1 in the first row and d = row_bytes after it,
// so runs are found by comparing blocks of the rows with the blocks one distance back, and the
// decoder rebuilds the rows directly (a zero run is a copy of the row above).
//
// On 64-bit x86 processors with AVX2 (chosen at run time) the encoder scans 32 or 64 bytes at a time:
// one pass bounds the stream's length from below, so that most pictures that do not compress
// are stored after it; otherwise a first pass counts the high nibbles and the runs (which alone
// can prove that coding does not pay), data made mostly of short runs then has the exact length
// of its stream counted from bit masks, and the coding pass visits only the blocks where a run
// starts. The plain encoder, in
// machine words, serves elsewhere. The decoder tests eight stream bytes at a time for items
// other than literals, and copies short zero runs in blocks of 16 and 32 bytes.
#include "qzt_codec.h"

#include <algorithm>
#include <bit>
#include <cstring>

// The vector encoder is built for 64-bit x86 only. The 32-bit Win32 build keeps the plain
// encoder: under Wine its codec tests failed now and then with the vector encoder (once with a
// crash), for a reason we could not pin down, and lost vector state would corrupt a picture
// without a word.
#if defined(__x86_64__)
#include <immintrin.h>
#define QZT_CODEC_AVX2 1
#endif

namespace {

using word = uintptr_t;
constexpr size_t W = sizeof(word);
constexpr word ones = ~word(0) / 0xFF;  // 0x0101...01

inline word load(const uint8_t *p) {
  word w;
  std::memcpy(&w, p, W);
  return w;
}
inline void store(uint8_t *p, word w) { std::memcpy(p, &w, W); }

// Index within a word of its first non-zero byte in memory order (w != 0).
inline size_t first_byte(word w) {
  if constexpr (std::endian::native == std::endian::little)
    return static_cast<size_t>(std::countr_zero(w)) / 8;
  else
    return static_cast<size_t>(std::countl_zero(w)) / 8;
}

// ---- encoder ----

struct rows_view {
  const uint8_t *p;
  size_t rb;  // row bytes
  size_t n;   // all bytes
};

inline uint8_t transformed(const rows_view &r, size_t i) {
  if (i == 0) return r.p[0];
  return static_cast<uint8_t>(r.p[i] ^ r.p[i < r.rb ? i - 1 : i - r.rb]);
}

// Adds the high nibbles of the transformed bytes [from, to) at distance d to the histograms.
// Zero words are passed over whole: nibble 0 never becomes the escape, so its count does not
// matter. The bytes of other words go to two tables in turn, without branches on their values.
void count_nibbles(const uint8_t *p, size_t from, size_t to, size_t d, uint32_t (&hist)[2][16]) {
  size_t i = from;
  auto add = [&hist](word w) {
    for (size_t k = 0; k < W; k++) hist[k & 1][(w >> (8 * k + 4)) & 0xF]++;
  };
  for (; i + 4 * W <= to; i += 4 * W) {
    word a = load(p + i) ^ load(p + i - d), b = load(p + i + W) ^ load(p + i + W - d);
    word c = load(p + i + 2 * W) ^ load(p + i + 2 * W - d), e = load(p + i + 3 * W) ^ load(p + i + 3 * W - d);
    if ((a | b | c | e) == 0) continue;
    if (a) add(a);
    if (b) add(b);
    if (c) add(c);
    if (e) add(e);
  }
  for (; i + W <= to; i += W) {
    word w = load(p + i) ^ load(p + i - d);
    if (w) add(w);
  }
  for (; i < to; i++) hist[0][(p[i] ^ p[i - d]) >> 4]++;
}

// The end of the run of transformed bytes equal to v that continues at j (the byte before j
// is part of it), found a machine word at a time.
__attribute__((noinline)) size_t run_end(const rows_view &r, size_t j, uint8_t v) {
  const word pat = ones * v;
  const uint8_t *p = r.p;
  if (j < r.rb) {
    size_t lim = std::min(r.rb, r.n);
    for (; j + W <= lim; j += W) {
      word w = load(p + j) ^ load(p + j - 1) ^ pat;
      if (w) return j + first_byte(w);
    }
    for (; j < lim; j++)
      if ((p[j] ^ p[j - 1]) != v) return j;
    if (j >= r.n) return r.n;
  }
  const size_t d = r.rb;
  if (j + W <= r.n) {
    word w = load(p + j) ^ load(p + j - d) ^ pat;
    if (w) return j + first_byte(w);
    j += W;
  }
  for (; j + 4 * W <= r.n; j += 4 * W) {
    word a = load(p + j) ^ load(p + j - d) ^ pat;
    word b = load(p + j + W) ^ load(p + j + W - d) ^ pat;
    word c = load(p + j + 2 * W) ^ load(p + j + 2 * W - d) ^ pat;
    word e = load(p + j + 3 * W) ^ load(p + j + 3 * W - d) ^ pat;
    if (a | b | c | e) {
      if (a) return j + first_byte(a);
      if (b) return j + W + first_byte(b);
      if (c) return j + 2 * W + first_byte(c);
      return j + 3 * W + first_byte(e);
    }
  }
  for (; j + W <= r.n; j += W) {
    word w = load(p + j) ^ load(p + j - d) ^ pat;
    if (w) return j + first_byte(w);
  }
  for (; j < r.n; j++)
    if ((p[j] ^ p[j - d]) != v) return j;
  return r.n;
}

// Runs of bytes other than 0 are mostly short: look at a few bytes one by one before going over
// to whole words.
inline size_t short_run_end(const rows_view &r, size_t j, uint8_t v) {
  for (size_t lim = std::min(j + 7, r.n); j < lim; j++)
    if (transformed(r, j) != v) return j;
  return j < r.n ? run_end(r, j, v) : r.n;
}

// Appends a count of `bytes` bytes, most significant first.
inline uint8_t *put_count(uint8_t *o, size_t c, int bytes) {
  for (int k = bytes - 1; k >= 0; k--) *o++ = static_cast<uint8_t>(c >> (8 * k));
  return o;
}

inline uint8_t *put_literal(uint8_t *o, uint8_t v, unsigned e, uint8_t esc) {
  if ((v >> 4) == e) {
    *o++ = esc;
    *o++ = v & 0x0F;
  } else {
    *o++ = v;
  }
  return o;
}

// The items of one run of r bytes v: at most 8 bytes.
inline uint8_t *put_run(uint8_t *o, uint8_t v, size_t r, unsigned e, uint8_t esc) {
  if (v != 0) {
    o = put_literal(o, v, e, esc);
    if (r == 2) return put_literal(o, v, e, esc);
    if (r < 3) return o;
    size_t m = r - 2;
    *o++ = esc;
    if (m <= 24) {
      *o++ = static_cast<uint8_t>(0xE0 + m);
    } else if (m <= 0xFF) {
      *o++ = 0xFC;
      o = put_count(o, m, 1);
    } else if (m <= 0xFFFF) {
      *o++ = 0xFB;
      o = put_count(o, m, 2);
    } else if (m <= 0xFFFFFF) {
      *o++ = 0xFA;
      o = put_count(o, m, 3);
    } else {
      *o++ = 0xF9;
      o = put_count(o, m, 4);
    }
    return o;
  }
  if (r == 1) {
    *o++ = 0x00;
    return o;
  }
  size_t n = r - 1;
  if (n <= 15) {
    *o++ = static_cast<uint8_t>(esc + n);
    return o;
  }
  *o++ = esc;
  if (n <= 224) {
    *o++ = static_cast<uint8_t>(n);
  } else if (n <= 0xFFFF) {
    *o++ = 0xFF;
    o = put_count(o, n, 2);
  } else if (n <= 0xFFFFFF) {
    *o++ = 0xFE;
    o = put_count(o, n, 3);
  } else {
    *o++ = 0xFD;
    o = put_count(o, n, 4);
  }
  return o;
}

// The escape nibble: the rarest of 1 to 15, the lowest of equals.
template <class T>
unsigned rarest_nibble(const T (&hist)[16]) {
  unsigned e = 1;
  for (unsigned k = 2; k < 16; k++)
    if (hist[k] < hist[e]) e = k;
  return e;
}

}  // namespace

bool qzt_encode_plain(const uint8_t *rows, uint32_t row_bytes, uint32_t height, coded_stream &out) {
  const rows_view r{rows, row_bytes, size_t(row_bytes) * height};
  if (r.n == 0) return false;

  uint32_t two[2][16] = {};
  two[0][rows[0] >> 4]++;
  count_nibbles(rows, 1, std::min(r.rb, r.n), 1, two);
  if (r.n > r.rb) count_nibbles(rows, r.rb, r.n, r.rb, two);
  uint32_t hist[16];
  for (unsigned k = 0; k < 16; k++) hist[k] = two[0][k] + two[1][k];
  const unsigned e = rarest_nibble(hist);
  const auto esc = static_cast<uint8_t>(e << 4);

  // Coding stops once the output holds N bytes; one run adds at most 8, so N + 16 bytes never
  // overflow.
  std::unique_ptr<uint8_t[], mem_deleter> buf(static_cast<uint8_t *>(mem_alloc(r.n + 16)));
  if (!buf) return false;
  uint8_t *const start = buf.get();
  uint8_t *o = start;
  size_t i = 0;
  while (i < r.n && i < r.rb) {  // runs that begin in the first row
    uint8_t v = transformed(r, i);
    size_t j = v == 0 ? run_end(r, i + 1, 0) : short_run_end(r, i + 1, v);
    o = put_run(o, v, j - i, e, esc);
    if (static_cast<size_t>(o - start) >= r.n) return false;
    i = j;
  }
  // Later rows: the transformed byte is the byte XOR the byte above. Most runs in line art are
  // a zero run or a single byte; both are tried first, inline.
  const uint8_t *p = rows;
  const size_t d = r.rb, n = r.n;
  while (i < n) {
    const uint8_t v = p[i] ^ p[i - d];
    size_t j = i + 1;
    if (v == 0) {
      if (j + W <= n) {
        word w = load(p + j) ^ load(p + j - d);
        j = w ? j + first_byte(w) : run_end(r, j + W, 0);
      } else {
        j = run_end(r, j, 0);
      }
    } else if (j < n && (p[j] ^ p[j - d]) == v) {
      j = short_run_end(r, j + 1, v);
    }
    o = put_run(o, v, j - i, e, esc);
    if (static_cast<size_t>(o - start) >= n) return false;
    i = j;
  }
  out.bytes = std::move(buf);
  out.size = static_cast<size_t>(o - start);
  out.escape = esc;
  return true;
}

// ---- encoder with AVX2 ----

#ifdef QZT_CODEC_AVX2
namespace {

// The items of the commonest runs of line art, single bytes and zero runs of up to 225 bytes,
// looked up rather than worked out: each entry holds up to two item bytes and their count in
// bits 16 to 23; the entry of a single byte v holds in its top byte the largest n (a run of
// n + 1 bytes) that the tables cover for v: 224 for 0, whose runs are zero runs, 0 for others.
struct item_tables {
  uint32_t single[256];  // the literal of byte v (an escaped one is E, low nibble)
  uint32_t zeros[225];   // a zero run of n + 1 bytes (0 for n = 0: the single 00 is a literal)
};

void make_item_tables(item_tables &tb, unsigned e, uint8_t esc) {
  for (unsigned v = 0; v < 256; v++)
    tb.single[v] = (v >> 4) == e ? (esc | (v & 0x0F) << 8 | 2u << 16) : (v | 1u << 16);
  tb.single[0] |= 224u << 24;
  tb.zeros[0] = 0;
  for (unsigned n = 1; n < 225; n++) tb.zeros[n] = n <= 15 ? (esc + n) | 1u << 16 : (esc | n << 8 | 2u << 16);
}

// The items of a run: a table entry written as one 2-byte store, chosen with a mask rather
// than a branch (the alternation of literals and zero runs would mispredict); rarer runs take
// put_run.
inline uint8_t *emit(uint8_t *o, uint8_t v, size_t r, const item_tables &tb, unsigned e, uint8_t esc) {
  const size_t n = r - 1;
  const uint32_t single = tb.single[v];
  if (n > single >> 24) [[unlikely]]
    return put_run(o, v, r, e, esc);
  const uint32_t item = tb.zeros[n] | (single & (0u - uint32_t(n == 0)));
  o[0] = static_cast<uint8_t>(item);
  o[1] = static_cast<uint8_t>(item >> 8);
  return o + ((item >> 16) & 0xFF);
}

// Coding stops at the first check that finds N bytes or more; between checks one block adds at
// most 32 runs of at most 8 bytes.
constexpr size_t slack = 32 * 8 + 16;

#define QZT_AVX2 __attribute__((target("avx2,popcnt,bmi")))

QZT_AVX2 inline __m256i transformed32(const uint8_t *p, size_t i, size_t rb) {
  return _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i)),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i - rb)));
}

QZT_AVX2 inline uint64_t sum_bytes(__m256i acc) {
  alignas(32) uint64_t part[4];
  _mm256_store_si256(reinterpret_cast<__m256i *>(part), _mm256_sad_epu8(acc, _mm256_setzero_si256()));
  return part[0] + part[1] + part[2] + part[3];
}

// Bit k of the result: the top bit of byte k of the 64 bytes a, b.
QZT_AVX2 inline uint64_t top_bits(__m256i a, __m256i b) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(a)) | uint64_t(static_cast<uint32_t>(_mm256_movemask_epi8(b))) << 32;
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

// Counts the high nibbles of all transformed bytes and the runs. Bytes before rb + 1 (where the
// byte before is not yet one row back) and the last partial block are taken one by one; the
// rest goes 64 bytes at a time, passing over zero blocks. A non-zero block gives the four bit
// planes of its high nibbles, and the counts of bytes having each combination of those bits;
// the count of each nibble value follows from these by inclusion and exclusion.
QZT_AVX2 void analyse_avx2(const uint8_t *p, size_t rb, size_t n, uint64_t (&hist)[16], size_t &runs_out) {
  uint8_t prev = 0;
  size_t i = 0, runs = 0;
  const size_t head = std::min(n, rb + 1);
  for (; i < head; i++) {
    const uint8_t t = transformed({p, rb, n}, i);
    hist[t >> 4]++;
    runs += i == 0 || t != prev;
    prev = t;
  }
  uint64_t with[16] = {};  // with[s]: bytes whose high nibble has every bit of s set
  for (; i + 64 <= n; i += 64) {
    const __m256i t0 = transformed32(p, i, rb), t1 = transformed32(p, i + 32, rb);
    const __m256i any = _mm256_or_si256(t0, t1);
    if (_mm256_testz_si256(any, any)) {
      runs += prev != 0;
      prev = 0;
      continue;
    }
    const uint64_t same = top_bits(_mm256_cmpeq_epi8(t0, transformed32(p, i - 1, rb)),
                                   _mm256_cmpeq_epi8(t1, transformed32(p, i + 31, rb)));
    runs += 64 - static_cast<size_t>(std::popcount(same));
    prev = static_cast<uint8_t>(_mm256_extract_epi8(t1, 31));
    add_nibble_planes(with, t0, t1);
  }
  for (unsigned k = 1; k < 16; k++) hist[k] += nibble_count(with, k);
  for (; i < n; i++) {
    const uint8_t t = static_cast<uint8_t>(p[i] ^ p[i - rb]);
    hist[t >> 4]++;
    runs += t != prev;
    prev = t;
  }
  runs_out = runs;
}

// Codes the runs into o; false as soon as the output holds n bytes or more.
QZT_AVX2 bool code_avx2(const uint8_t *p, size_t rb, size_t n, unsigned e, uint8_t esc, uint8_t *start,
                        size_t &size) {
  const rows_view r{p, rb, n};
  item_tables tb;
  make_item_tables(tb, e, esc);
  uint8_t *o = start;
  uint8_t v = p[0];
  size_t from = 0;  // start of the current run
  size_t i = 1;
  const size_t head = std::min(n, rb + 1);
  for (; i < head; i++) {
    const uint8_t t = transformed(r, i);
    if (t == v) continue;
    o = emit(o, v, i - from, tb, e, esc);
    if (static_cast<size_t>(o - start) >= n) return false;
    v = t;
    from = i;
  }
  alignas(32) uint8_t block[32];
  for (; i + 32 <= n; i += 32) {
    const __m256i t = transformed32(p, i, rb);
    if (v == 0 && _mm256_testz_si256(t, t)) continue;
    const __m256i tp = transformed32(p, i - 1, rb);
    auto starts = ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(t, tp)));
    if (!starts) continue;
    _mm256_store_si256(reinterpret_cast<__m256i *>(block), t);
    do {
      const unsigned j = static_cast<unsigned>(std::countr_zero(starts));
      starts &= starts - 1;
      o = emit(o, v, i + j - from, tb, e, esc);
      v = block[j];
      from = i + j;
    } while (starts);
    if (static_cast<size_t>(o - start) >= n) return false;
  }
  for (; i < n; i++) {
    const uint8_t t = static_cast<uint8_t>(p[i] ^ p[i - rb]);
    if (t == v) continue;
    o = emit(o, v, i - from, tb, e, esc);
    if (static_cast<size_t>(o - start) >= n) return false;
    v = t;
    from = i;
  }
  o = emit(o, v, n - from, tb, e, esc);
  size = static_cast<size_t>(o - start);
  return size < n;
}

// Bytes of the items of one run, as put_run writes them.
inline size_t run_bytes(uint8_t v, size_t r, unsigned e, uint8_t esc) {
  uint8_t scratch[8];
  return static_cast<size_t>(put_run(scratch, v, r, e, esc) - scratch);
}

// The runs counted one by one (the first row, the last blocks, and long runs): the run that is
// open, and the bytes of the runs closed so far.
struct size_count {
  unsigned e;
  uint8_t esc;
  uint64_t total = 0;
  bool open = false;
  uint8_t v = 0;
  size_t from = 0;
  void close(size_t at) {
    if (open) total += run_bytes(v, at - from, e, esc);
    open = false;
  }
  void begin(uint8_t value, size_t at) {
    open = true;
    v = value;
    from = at;
  }
};

// The exact length of the coded stream with escape nibble e, or n as soon as it reaches n:
// the test whether coding pays, made without writing the stream. Runs of one or two bytes, the
// bulk of data that does not compress, are counted from bit masks 32 bytes at a time; longer
// runs one by one.
QZT_AVX2 uint64_t coded_size_avx2(const uint8_t *p, size_t rb, size_t n, unsigned e, uint8_t esc) {
  const rows_view r{p, rb, n};
  size_count c{e, esc};
  c.begin(p[0], 0);
  uint8_t prev = p[0];
  size_t i = 1;
  const size_t head = std::min(n, rb + 1);
  for (; i < head; i++) {
    const uint8_t t = transformed(r, i);
    if (t == prev) continue;
    c.close(i);
    c.begin(t, i);
    prev = t;
  }
  const __m256i low = _mm256_set1_epi8(0x0F), zero = _mm256_setzero_si256();
  const __m256i nibble = _mm256_set1_epi8(static_cast<char>(e));
  alignas(32) uint8_t block[32];
  uint64_t short_bytes = 0;
  if (i + 64 <= n) {
    __m256i t = transformed32(p, i, rb);
    auto starts = ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(t, transformed32(p, i - 1, rb))));
    for (; i + 64 <= n; i += 32) {
      const __m256i tn = transformed32(p, i + 32, rb);
      const auto starts_next = ~static_cast<uint32_t>(
          _mm256_movemask_epi8(_mm256_cmpeq_epi8(tn, transformed32(p, i + 31, rb))));
      const uint64_t both = starts | uint64_t(starts_next) << 32;
      if (starts) {
        if (c.open) c.close(i + static_cast<size_t>(std::countr_zero(starts)));
        const auto s1 = static_cast<uint32_t>(both >> 1), s2 = static_cast<uint32_t>(both >> 2);
        const uint32_t one = starts & s1, two = starts & ~s1 & s2, longer = starts & ~s1 & ~s2;
        const auto nonzero = ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(t, zero)));
        const auto escaped = static_cast<uint32_t>(_mm256_movemask_epi8(
            _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_srli_epi16(t, 4), low), nibble)));
        // One byte: its literal. Two bytes: two literals, or one zero item.
        short_bytes += static_cast<uint64_t>(std::popcount(one) + std::popcount(one & escaped) +
                                             std::popcount(two & ~nonzero) + 2 * std::popcount(two & nonzero) +
                                             2 * std::popcount(two & escaped));
        if (longer) {
          _mm256_store_si256(reinterpret_cast<__m256i *>(block), t);
          for (uint32_t m = longer; m; m &= m - 1) {
            const unsigned q = static_cast<unsigned>(std::countr_zero(m));
            const uint64_t after = both & (~uint64_t(0) << (q + 1));
            c.begin(block[q], i + q);
            if (after) c.close(i + static_cast<size_t>(std::countr_zero(after)));
          }
        }
        if (c.total + short_bytes >= n) return n;
      }
      t = tn;
      starts = starts_next;
    }
  }
  prev = transformed(r, i - 1);
  for (; i < n; i++) {
    const uint8_t t = static_cast<uint8_t>(p[i] ^ p[i - rb]);
    if (t == prev) continue;
    c.close(i);
    c.begin(t, i);
    prev = t;
  }
  c.close(n);
  return std::min<uint64_t>(c.total + short_bytes, n);
}

// A proof, in one pass, that the coded stream is at least n bytes long, so that pictures that do
// not compress are stored without counting their nibbles exactly or coding them. Every run
// costs at least one byte for each of its bytes, except that a zero run costs at least one byte
// in all (its bytes after the first are free) and a run of another byte at least three (its
// bytes after the second are free); a run of a byte whose high nibble is the escape nibble costs
// at least one byte more. The free bytes are counted from bit masks: byte i is free when it
// equals byte i - 1 and is 0 or byte i - 1 equals byte i - 2. The escape nibble is not known
// before all nibbles are counted, so the extra bytes are bounded by the smallest, over the
// nibbles 1 to 15, of the run starts with that nibble among a sample: the first row, and the
// first 64 bytes of every 1,024. True when that bound reaches n; false when it cannot prove it,
// or when the rows seen so far look compressible (the exact path then decides).
struct store_proof {
  uint64_t with[16] = {};  // sampled run starts whose high nibble has every bit of the index
  uint64_t head[16] = {};  // run starts of the first row by nibble
  uint64_t free_bytes = 0;
  uint64_t fewest_extra() const {
    uint64_t least = ~uint64_t(0);
    for (unsigned k = 1; k < 16; k++) least = std::min(least, head[k] + nibble_count(with, k));
    return least;
  }
};

QZT_AVX2 bool surely_stored_avx2(const uint8_t *p, size_t rb, size_t n) {
  store_proof sp;
  // The first row and the first byte of the second, where the byte before is not one row back.
  const size_t head = std::min(n, rb + 1);
  uint8_t prev = 0;
  bool same_before = false;  // byte i - 1 equals byte i - 2
  for (size_t i = 0; i < head; i++) {
    const uint8_t t = transformed({p, rb, n}, i);
    const bool same = i > 0 && t == prev;
    if (!same) sp.head[t >> 4]++;
    sp.free_bytes += same && (t == 0 || same_before);
    same_before = same;
    prev = t;
  }
  // 64 bytes a step, the bytes one back taken from the vectors before rather than loaded again;
  // free bytes are counted in byte lanes, added up after each round of 128 steps (8 KiB).
  size_t i = head;
  const __m256i zero = _mm256_setzero_si256();
  __m256i last_t = _mm256_set1_epi8(static_cast<char>(prev));
  __m256i last_same = _mm256_set1_epi8(same_before ? -1 : 0);
  while (i + 64 <= n) {
    __m256i free0 = _mm256_setzero_si256(), free1 = free0;
    for (unsigned step = 0; step < 128 && i + 64 <= n; step++, i += 64) {
      const __m256i t0 = transformed32(p, i, rb), t1 = transformed32(p, i + 32, rb);
      const __m256i same0 = _mm256_cmpeq_epi8(t0, one_back(last_t, t0));
      const __m256i same1 = _mm256_cmpeq_epi8(t1, one_back(t0, t1));
      free0 = _mm256_sub_epi8(free0, _mm256_and_si256(same0, _mm256_or_si256(_mm256_cmpeq_epi8(t0, zero), one_back(last_same, same0))));
      free1 = _mm256_sub_epi8(free1, _mm256_and_si256(same1, _mm256_or_si256(_mm256_cmpeq_epi8(t1, zero), one_back(same0, same1))));
      last_t = t1;
      last_same = same1;
      if (step % 16 == 0) add_nibble_planes(sp.with, _mm256_andnot_si256(same0, t0), _mm256_andnot_si256(same1, t1));
    }
    sp.free_bytes += sum_bytes(free0) + sum_bytes(free1);
    // Give up when the bytes so far do not reach their own length.
    const uint64_t bound = i - sp.free_bytes + sp.fewest_extra();
    if (bound + i / 512 < i) return false;
  }
  if (i < n) {
    prev = transformed({p, rb, n}, i - 1);
    same_before = i >= 2 && prev == transformed({p, rb, n}, i - 2);
    for (; i < n; i++) {
      const uint8_t t = static_cast<uint8_t>(p[i] ^ p[i - rb]);
      const bool same = t == prev;
      sp.free_bytes += same && (t == 0 || same_before);
      same_before = same;
      prev = t;
    }
  }
  return n - sp.free_bytes + sp.fewest_extra() >= n;
}

bool have_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
         __builtin_cpu_supports("bmi");
}

}  // namespace
#endif

bool qzt_encode(const uint8_t *rows, uint32_t row_bytes, uint32_t height, coded_stream &out) {
#ifdef QZT_CODEC_AVX2
  static const bool avx2 = have_avx2();
  if (!avx2) return qzt_encode_plain(rows, row_bytes, height, out);
  const size_t rb = row_bytes, n = rb * height;
  if (n == 0) return false;
  if (surely_stored_avx2(rows, rb, n)) return false;
  uint64_t hist[16] = {};
  size_t runs = 0;
  analyse_avx2(rows, rb, n, hist, runs);
  const unsigned e = rarest_nibble(hist);
  const auto esc = static_cast<uint8_t>(e << 4);
  // Every run costs a byte, and every run of a byte with the escape nibble one more. Such runs
  // hold all hist[e] bytes of that nibble; at most n - runs bytes are not the first of a run.
  const uint64_t escaped_runs = hist[e] > n - runs ? hist[e] - (n - runs) : 0;
  if (runs + escaped_runs >= n) return false;
  // Data with runs in most bytes may well not pay: find out before writing anything.
  if (runs > n / 2 && coded_size_avx2(rows, rb, n, e, esc) >= n) return false;

  std::unique_ptr<uint8_t[], mem_deleter> buf(static_cast<uint8_t *>(mem_alloc(n + slack)));
  if (!buf) return false;
  size_t size = 0;
  if (!code_avx2(rows, rb, n, e, esc, buf.get(), size)) return false;
  out.bytes = std::move(buf);
  out.size = size;
  out.escape = esc;
  return true;
#else
  return qzt_encode_plain(rows, row_bytes, height, out);
#endif
}

// ---- decoder ----

namespace {

struct rows_out {
  uint8_t *p;
  size_t rb;
  size_t n;
  size_t i = 0;      // bytes produced
  uint8_t last = 0;  // the last transformed byte produced
};

inline void put_byte(rows_out &r, uint8_t t) {
  size_t i = r.i;
  r.p[i] = i == 0 ? t : static_cast<uint8_t>(t ^ r.p[i < r.rb ? i - 1 : i - r.rb]);
  r.last = t;
  r.i = i + 1;
}

// n transformed zeros: in the first row the byte to the left again, later the row above.
void put_zeros(rows_out &r, uint64_t count) {
  size_t n = static_cast<size_t>(std::min<uint64_t>(count, r.n - r.i));
  size_t i = r.i;
  // Short runs below the first row, the common case of line art: copy 16 bytes of the row above
  // at once. Bytes past the run get their bytes of the row above too, and are written again by
  // the items that follow.
  if (n <= 2 * W && i >= r.rb && r.rb >= 2 * W && r.n - i >= 2 * W) {
    uint8_t *d = r.p + i;
    word a = load(d - r.rb), b = load(d - r.rb + W);
    store(d, a);
    store(d + W, b);
    r.i = i + n;
    r.last = 0;
    return;
  }
  if (n && i == 0) {
    r.p[0] = 0;
    i++;
    n--;
  }
  if (n && i < r.rb) {
    size_t a = std::min(n, r.rb - i);
    std::memset(r.p + i, r.p[i - 1], a);
    i += a;
    n -= a;
  }
  // The run repeats the row above; once part of it is written, the written part and the row
  // above it repeat with the row length, so each copy can double in size.
  uint8_t *d = r.p + i;
  for (size_t f = 0; f < n;) {
    size_t period = (f + r.rb) / r.rb * r.rb;
    size_t c = std::min(period, n - f);
    std::memcpy(d + f, d + f - period, c);
    f += c;
  }
  r.i = i + n;
  r.last = 0;
}

// n copies of the last transformed byte.
void put_repeat(rows_out &r, uint64_t count) {
  size_t n = static_cast<size_t>(std::min<uint64_t>(count, r.n - r.i));
  const uint8_t v = r.last;
  if (v == 0) {
    put_zeros(r, n);
    return;
  }
  size_t i = r.i, end = i + n;
  for (; i < end && i < r.rb; i++) r.p[i] = static_cast<uint8_t>(v ^ r.p[i - 1]);
  if (r.rb >= W) {
    const word pat = ones * v;
    for (; i + W <= end; i += W) store(r.p + i, load(r.p + i - r.rb) ^ pat);
  }
  for (; i < end; i++) r.p[i] = static_cast<uint8_t>(v ^ r.p[i - r.rb]);
  r.i = end;
}

// One item of the stream at k: its bytes go to the rows. 0, or the failure.
inline int decode_item(rows_out &r, const uint8_t *s, size_t len, size_t &k, unsigned e, uint8_t esc) {
  if (k >= len) return decode_short;
  uint8_t b = s[k++];
  if ((b >> 4) != e) {
    put_byte(r, b);
    return decode_ok;
  }
  if (b != esc) {
    put_zeros(r, uint64_t(b & 0x0F) + 1);
    return decode_ok;
  }
  if (k >= len) return decode_short;
  uint8_t d = s[k++];
  if (d < 0x10) {
    put_byte(r, static_cast<uint8_t>(esc + d));
  } else if (d <= 0xE0) {
    put_zeros(r, uint64_t(d) + 1);
  } else if (d <= 0xF8) {
    if (r.i == 0) return decode_repeat_at_start;
    put_repeat(r, uint64_t(d) - 0xE0 + 1);
  } else {
    size_t bytes = d <= 0xFC ? 0xFDu - d : 0x101u - d;
    if (len - k < bytes) return decode_short;
    uint64_t c = 0;
    for (size_t q = 0; q < bytes; q++) c = c << 8 | s[k++];
    if (d <= 0xFC) {
      if (r.i == 0) return decode_repeat_at_start;
      put_repeat(r, c + 1);
    } else {
      put_zeros(r, c + 1);
    }
  }
  return decode_ok;
}

inline uint64_t load64(const uint8_t *p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// The commonest items past the first row, with rows of 32 bytes or more: eight stream bytes are
// tested at once for the escape nibble, and the literals among them written with one 8-byte
// store, short zero runs with 16- and 32-byte copies of the row above. A store may write past
// the bytes produced; the next items overwrite that, and every source lies at least one row
// back, in bytes already final. Returns at a long item, or when fewer than 288 bytes of rows or
// 16 bytes of stream are left, for decode_item to go on exactly.
void decode_fast(rows_out &r, const uint8_t *s, size_t len, size_t &k, uint8_t esc) {
  constexpr uint64_t lane = 0x0101010101010101u;
  const uint64_t e8 = lane * esc;
  const size_t rb = r.rb;
  uint8_t *const p = r.p;
  size_t i = r.i, q = k;
  while (i + 288 <= r.n && q + 16 <= len) {
    const uint64_t w = load64(s + q);
    // Low nibble of each byte: its high nibble XOR the escape's, 0 where it is an escape.
    const uint64_t x = ((w ^ e8) >> 4) & (lane * 0x0F);
    // The lowest 0x80 marks the first escape byte (the carries can only mark bytes after it).
    const uint64_t z = (x - lane) & ~x & (lane * 0x80);
    const uint64_t out = w ^ load64(p + i - rb);
    std::memcpy(p + i, &out, 8);
    if (!z) {
      i += 8;
      q += 8;
      continue;
    }
    const size_t lits = static_cast<size_t>(std::countr_zero(z)) / 8;
    i += lits;
    q += lits;
    const uint8_t b = s[q];
    if (b != esc) {  // up to 16 zeros
      std::memcpy(p + i, p + i - rb, 16);
      i += (b & 0x0F) + 1u;
      q++;
      continue;
    }
    const uint8_t d = s[q + 1];
    if (d < 0x10) {
      p[i] = static_cast<uint8_t>((esc + d) ^ p[i - rb]);
      i++;
      q += 2;
    } else if (d <= 0xE0) {  // up to 225 zeros
      for (size_t c = 0; c <= d; c += 32) std::memcpy(p + i + c, p + i + c - rb, 32);
      i += d + 1u;
      q += 2;
    } else {
      break;
    }
  }
  r.i = i;
  k = q;
  r.last = static_cast<uint8_t>(p[i - 1] ^ p[i - 1 - rb]);
}

}  // namespace

int qzt_decode(std::span<const uint8_t> stream, uint8_t *rows, uint32_t row_bytes, uint32_t height,
               uint8_t escape) {
  rows_out r{rows, row_bytes, size_t(row_bytes) * height};
  const unsigned e = escape >> 4;
  const auto esc = static_cast<uint8_t>(e << 4);
  const uint8_t *s = stream.data();
  const size_t len = stream.size();
  const bool fast = std::endian::native == std::endian::little && r.rb >= 32;
  size_t k = 0;
  while (r.i < r.n) {
    // decode_fast needs a whole row before it and leaves r.last set for the exact items.
    if (fast && r.i > r.rb) decode_fast(r, s, len, k, esc);
    if (r.i >= r.n) break;
    if (int res = decode_item(r, s, len, k, e, esc)) return res;
  }
  return decode_ok;
}
