// The QZT decoder. It rebuilds the rows directly rather than a transformed copy: a zero run is a
// copy of the row above (of the byte to the left in the first row), a literal is XORed with the
// byte it was differenced against. It tests eight stream bytes at a time for items other than
// literals, and copies short zero runs in blocks of 16 and 32 bytes.
//
// One engine serves both forms: the whole rows in one buffer (qzt_decode), and a window of a
// few rows that the stream is fed into piece by piece (qzt_decoder). A window keeps the row
// above the byte it produces next; when it is full its new bytes go to the sink and its last
// row moves to its front. A run that does not fit the window, and an item cut by the end of a
// piece, carry over to the next window or piece.
#include "qzt_codec_items.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

struct rows_out {
  uint8_t *p;
  size_t rb;
  size_t n;              // end of the bytes that may be produced: the rows' or the window's
  size_t i = 0;          // bytes produced
  uint8_t last = 0;      // the last transformed byte produced
  uint64_t rest = 0;     // bytes of the last run cut at n (set only when one is cut)
  bool rest_repeats = false;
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
  if (count > n) {
    r.rest = count - n;
    r.rest_repeats = false;
  }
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
  const uint8_t v = r.last;
  if (v == 0) {
    put_zeros(r, count);
    return;
  }
  size_t n = static_cast<size_t>(std::min<uint64_t>(count, r.n - r.i));
  if (count > n) {
    r.rest = count - n;
    r.rest_repeats = true;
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

// One item of the stream at s[q] that is not a literal, past the first row, with rows of 32
// bytes or more: short zero runs with 16- and 32-byte copies of the row above, short repeats
// with 32 bytes of the row above XOR the repeated byte. A store may write past the bytes
// produced; the next items overwrite that, and every source lies at least one row back, in
// bytes already final. False at a long item, which is left to decode_item.
__attribute__((always_inline)) inline bool fast_item(uint8_t *p, size_t rb, size_t &i, const uint8_t *s, size_t &q,
                                                     uint8_t esc) {
  constexpr uint64_t lane = 0x0101010101010101u;
  const uint8_t b = s[q];
  if (b != esc) {  // up to 16 zeros
    std::memcpy(p + i, p + i - rb, 16);
    i += (b & 0x0F) + 1u;
    q++;
    return true;
  }
  const uint8_t d = s[q + 1];
  if (d < 0x10) {
    p[i] = static_cast<uint8_t>((esc + d) ^ p[i - rb]);
    i++;
  } else if (d <= 0xE0) {  // up to 225 zeros
    for (size_t c = 0; c <= d; c += 32) std::memcpy(p + i + c, p + i + c - rb, 32);
    i += d + 1u;
  } else if (d <= 0xF8) {  // 2 to 25 copies of the last transformed byte, 32 bytes at once
    const uint64_t v = lane * static_cast<uint8_t>(p[i - 1] ^ p[i - 1 - rb]);
    for (size_t c = 0; c < 32; c += 8) {
      const uint64_t o = load64(p + i + c - rb) ^ v;
      std::memcpy(p + i + c, &o, 8);
    }
    i += d - 0xE0 + 1u;
  } else {
    return false;
  }
  q += 2;
  return true;
}

// The commonest items past the first row, with rows of 32 bytes or more: eight stream bytes are
// tested at once for the escape nibble, and the literals among them written with one 8-byte
// store; the other items go to fast_item. Returns at a long item, or when fewer than 288 bytes
// of rows or 16 bytes of stream are left, for decode_item to go on exactly.
void decode_fast(rows_out &r, const uint8_t *s, size_t len, size_t &k, uint8_t esc) {
  constexpr uint64_t lane = 0x0101010101010101u;
  const uint64_t e8 = lane * esc;
  const size_t rb = r.rb;
  uint8_t *const p = r.p;
  // Locals, since the stores to the rows might otherwise be taken to change r.
  const size_t n = r.n;
  size_t i = r.i, q = k;
  // Low nibble of each byte: its high nibble XOR the escape's, 0 where it is an escape. The
  // lowest 0x80 of the result marks the first escape byte (the carries can only mark bytes
  // after it).
  auto escapes = [&](uint64_t w) {
    const uint64_t x = ((w ^ e8) >> 4) & (lane * 0x0F);
    return (x - lane) & ~x & (lane * 0x80);
  };
  while (n - i >= 288 && len - q >= 16) {
    const uint64_t w = load64(s + q);
    const uint64_t z = escapes(w);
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
    if (!fast_item(p, rb, i, s, q, esc)) break;
  }
  r.i = i;
  k = q;
  r.last = static_cast<uint8_t>(p[i - 1] ^ p[i - 1 - rb]);
}

#if defined(__x86_64__) || defined(__i386__)
#define QZT_DECODE_AVX2 1
// decode_fast with 32 stream bytes tested at once and their literals written with one 32-byte
// store: in data that does not compress well, most literal stretches between two items then
// take one step. It stops where 40 bytes of stream are left.
__attribute__((target("avx2,bmi"))) void decode_fast_avx2(rows_out &r, const uint8_t *s, size_t len, size_t &k,
                                                          uint8_t esc) {
  const size_t rb = r.rb;
  uint8_t *const p = r.p;
  const size_t n = r.n;
  size_t i = r.i, q = k;
  const __m256i high = _mm256_set1_epi8(static_cast<char>(0xF0)), escape = _mm256_set1_epi8(static_cast<char>(esc));
  while (n - i >= 288 && len - q >= 40) {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + q));
    const auto z = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(w, high), escape)));
    const __m256i above = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i - rb));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p + i), _mm256_xor_si256(w, above));
    if (!z) {
      i += 32;
      q += 32;
      continue;
    }
    const auto lits = static_cast<size_t>(std::countr_zero(z));
    i += lits;
    q += lits;
    if (!fast_item(p, rb, i, s, q, esc)) break;
  }
  r.i = i;
  k = q;
  r.last = static_cast<uint8_t>(p[i - 1] ^ p[i - 1 - rb]);
}
#endif

// Items from s[k, len) into the rows until r.n bytes are produced. decode_more when the bytes
// left do not hold a whole item (k is then at its first byte, and fewer than max_item bytes
// are left); else decode_ok or the failure.
constexpr int decode_more = 1;
constexpr size_t max_item = 6;  // E, 0xFD and a 4-byte count

int decode_span(rows_out &r, const uint8_t *s, size_t len, size_t &k, uint8_t escape) {
  const unsigned e = escape >> 4;
  const auto esc = static_cast<uint8_t>(e << 4);
  const bool fast = std::endian::native == std::endian::little && r.rb >= 32;
  void (*fast_step)(rows_out &, const uint8_t *, size_t, size_t &, uint8_t) = decode_fast;
#ifdef QZT_DECODE_AVX2
  if (qzt_codec_path() == codec_path::avx2) fast_step = decode_fast_avx2;
#endif
  while (r.i < r.n) {
    // The fast step needs a whole row before it and leaves r.last set for the exact items.
    if (fast && r.i > r.rb) fast_step(r, s, len, k, esc);
    if (r.i >= r.n) break;
    const size_t start = k;
    if (int res = decode_item(r, s, len, k, e, esc)) {
      if (res != decode_short) return res;
      k = start;
      return decode_more;
    }
  }
  return decode_ok;
}

}  // namespace

int qzt_decode(std::span<const uint8_t> stream, uint8_t *rows, uint32_t row_bytes, uint32_t height,
               uint8_t escape, size_t *produced) {
  rows_out r{rows, row_bytes, size_t(row_bytes) * height};
  size_t k = 0;
  const int res = decode_span(r, stream.data(), stream.size(), k, escape);
  if (produced) *produced = r.i;
  return res == decode_more ? decode_short : res;
}

bool qzt_decoder_start(qzt_decoder &d, uint32_t row_bytes, uint32_t height, uint8_t escape, size_t window) {
  d = qzt_decoder{};
  d.row_bytes = row_bytes;
  d.escape = escape;
  d.left = uint64_t(row_bytes) * height;
  // At least one row and a byte, so that each window adds bytes; never more than the rows.
  const uint64_t size = std::min<uint64_t>(d.left, std::max<uint64_t>(window, uint64_t(row_bytes) + 1));
  if (size > SIZE_MAX) return false;
  d.size = static_cast<size_t>(size);
  d.window.reset(static_cast<uint8_t *>(mem_alloc(d.size)));
  return d.window != nullptr;
}

int qzt_decoder_feed(qzt_decoder &d, const uint8_t *s, size_t len, const stream_sink &out, size_t *used) {
  size_t k = 0;
  if (used) *used = len;
  while (d.left > 0) {
    rows_out r{d.window.get(), d.row_bytes, d.at + static_cast<size_t>(std::min<uint64_t>(d.size - d.at, d.left)),
               d.at, d.last};
    bool more = false;
    if (d.run > 0) {
      // The run that filled the last window goes on.
      if (d.run_repeats)
        put_repeat(r, d.run);
      else
        put_zeros(r, d.run);
    } else if (d.carried > 0) {
      // The item cut by the end of the last piece, completed from this one's first bytes.
      uint8_t item[2 * max_item];
      const size_t take = std::min(len - k, sizeof item - d.carried);
      std::memcpy(item, d.carry, d.carried);
      std::memcpy(item + d.carried, s + k, take);
      size_t q = 0;
      int res = decode_span(r, item, d.carried + take, q, d.escape);
      if (res < 0) return res;
      if (q <= d.carried) {  // still cut: the item is longer than what it has and this piece
        std::memcpy(d.carry + d.carried, s + k, take);
        d.carried += take;
        return decode_ok;
      }
      // The bytes of `item` decoded past the carried ones are this piece's; the rest of it is
      // read again from the piece.
      k += q - d.carried;
      d.carried = 0;
    } else {
      if (k == len) return decode_ok;
      int res = decode_span(r, s, len, k, d.escape);
      if (res < 0) return res;
      if (res == decode_more) {
        std::memcpy(d.carry, s + k, len - k);
        d.carried = len - k;
        k = len;
        more = true;
      }
    }
    d.run = r.rest;
    d.run_repeats = r.rest_repeats;
    d.left -= r.i - d.at;
    d.at = r.i;
    d.last = r.last;
    if (more) return decode_ok;
    if (d.at < r.n) continue;
    // The window is full, or the rows are complete: its new bytes go out.
    if (!out.put(out.ctx, d.window.get() + d.sent, d.at - d.sent)) return decode_write_failed;
    d.sent = d.at;
    if (d.left == 0) break;
    std::memmove(d.window.get(), d.window.get() + d.at - d.row_bytes, d.row_bytes);
    d.at = d.sent = d.row_bytes;
    if (used) {
      // One window handed on: the rest of the piece (and any run still open) waits.
      *used = k;
      return decode_ok;
    }
  }
  if (used) *used = k;
  d.run = 0;
  return decode_ok;
}

int qzt_decoder_finish(const qzt_decoder &d) { return d.left == 0 ? decode_ok : decode_short; }
