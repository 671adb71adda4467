// The QZT encoder and decoder. Both work on the pixel rows in place of a transformed copy: a
// transformed byte is p[i] ^ p[i - d], with d = 1 in the first row and d = row_bytes after it,
// so runs are found by comparing whole machine words of the rows with the words one distance
// back, and the decoder rebuilds the rows directly (a zero run is a copy of the row above).
#include "qzt_codec.h"

#include <algorithm>
#include <bit>
#include <cstring>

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

}  // namespace

bool qzt_encode(const uint8_t *rows, uint32_t row_bytes, uint32_t height, coded_stream &out) {
  const rows_view r{rows, row_bytes, size_t(row_bytes) * height};
  if (r.n == 0) return false;

  uint32_t two[2][16] = {};
  two[0][rows[0] >> 4]++;
  count_nibbles(rows, 1, std::min(r.rb, r.n), 1, two);
  if (r.n > r.rb) count_nibbles(rows, r.rb, r.n, r.rb, two);
  uint32_t hist[16];
  for (unsigned k = 0; k < 16; k++) hist[k] = two[0][k] + two[1][k];
  unsigned e = 1;
  for (unsigned k = 2; k < 16; k++)
    if (hist[k] < hist[e]) e = k;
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

}  // namespace

int qzt_decode(std::span<const uint8_t> stream, uint8_t *rows, uint32_t row_bytes, uint32_t height,
               uint8_t escape) {
  rows_out r{rows, row_bytes, size_t(row_bytes) * height};
  const unsigned e = escape >> 4;
  const auto esc = static_cast<uint8_t>(e << 4);
  const uint8_t *s = stream.data();
  const size_t len = stream.size();
  size_t k = 0;
  while (r.i < r.n) {
    if (k >= len) return decode_short;
    uint8_t b = s[k++];
    if ((b >> 4) != e) {
      put_byte(r, b);
      continue;
    }
    if (b != esc) {
      put_zeros(r, uint64_t(b & 0x0F) + 1);
      continue;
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
  }
  return decode_ok;
}
