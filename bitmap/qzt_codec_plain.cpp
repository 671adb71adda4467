// The QZT encoder in plain machine words, for every processor. It works on the pixel rows in
// place of a transformed copy: a transformed byte is p[i] ^ p[i - d], with d = 1 in the first
// row and d = row_bytes after it, so runs are found by comparing words of the rows with the
// words one distance back. One pass counts the high nibbles, a second codes the runs.
#include <memory>

#include "qzt_codec_items.h"

namespace {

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

}  // namespace

bool qzt_encode_plain(const uint8_t *rows, size_t rb, size_t n, coded_stream &out) {
  const rows_view r{rows, rb, n};
  uint32_t two[2][16] = {};
  two[0][rows[0] >> 4]++;
  count_nibbles(rows, 1, std::min(rb, n), 1, two);
  if (n > rb) count_nibbles(rows, rb, n, rb, two);
  uint32_t hist[16];
  for (unsigned k = 0; k < 16; k++) hist[k] = two[0][k] + two[1][k];
  const unsigned e = rarest_nibble(hist);
  const auto esc = static_cast<uint8_t>(e << 4);

  // Coding stops once the output holds N bytes, checked after every run.
  std::unique_ptr<uint8_t[], mem_deleter> buf(static_cast<uint8_t *>(mem_alloc(n + 2 * max_run_bytes)));
  if (!buf) return false;
  uint8_t *const start = buf.get();
  uint8_t *o = start;
  auto put = [&](uint8_t v, size_t from, size_t end) {
    o = put_run(o, v, end - from, e, esc);
    return static_cast<size_t>(o - start) < n;
  };
  // The head byte by byte; the run open at its end may go on far into the rows.
  open_run s;
  if (!scan_head(r, s, put)) return false;
  size_t i = run_end(r, head_end(r), s.v);
  if (!put(s.v, s.from, i)) return false;
  // Later rows: the transformed byte is the byte XOR the byte above. Most runs in line art are
  // a zero run or a single byte; both are tried first, inline.
  const uint8_t *p = rows;
  const size_t d = rb;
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
    if (!put(v, i, j)) return false;
    i = j;
  }
  out.bytes = std::move(buf);
  out.size = static_cast<size_t>(o - start);
  out.escape = esc;
  return true;
}
