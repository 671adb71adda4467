// The QZT encoder in plain machine words, for every processor. It works on the pixel rows in
// place of a transformed copy: a transformed byte is p[i] ^ p[i - d], with d = 1 in the first
// row and d = row_bytes after it, so runs are found by comparing words of the rows with the
// words one distance back. One pass counts the high nibbles, a second codes the runs; each reads
// the rows a window at a time, the second keeping open the run that reaches a window's end.
#include <memory>

#include "qzt_codec_threads.h"

namespace {

// Adds the high nibbles of the transformed bytes [from, to) at distance d to the histograms.
// Zero words are passed over whole: nibble 0 never becomes the escape, so its count does not
// matter. The bytes of other words go to two tables in turn, without branches on their values.
void count_nibbles(const uint8_t *p, size_t from, size_t to, size_t d, uint32_t (&hist)[2][16]) {
  size_t i = from;
  auto add = [&hist](word w) {
    for (size_t k = 0; k < W; k++) hist[k & 1][(w >> (8 * k + 4)) & 0xF]++;
  };
  for (; to - i >= 4 * W; i += 4 * W) {
    word a = load(p + i) ^ load(p + i - d), b = load(p + i + W) ^ load(p + i + W - d);
    word c = load(p + i + 2 * W) ^ load(p + i + 2 * W - d), e = load(p + i + 3 * W) ^ load(p + i + 3 * W - d);
    if ((a | b | c | e) == 0) continue;
    if (a) add(a);
    if (b) add(b);
    if (c) add(c);
    if (e) add(e);
  }
  for (; to - i >= W; i += W) {
    word w = load(p + i) ^ load(p + i - d);
    if (w) add(w);
  }
  for (; i < to; i++) hist[0][(p[i] ^ p[i - d]) >> 4]++;
}

// The same into 64-bit counts, a slice at a time so that the 32-bit tables cannot overflow.
void count_nibbles(const uint8_t *p, size_t from, size_t to, size_t d, uint64_t (&hist)[16]) {
  constexpr size_t slice = size_t(1) << 30;
  while (from < to) {
    const size_t end = to - from > slice ? from + slice : to;
    uint32_t two[2][16] = {};
    count_nibbles(p, from, end, d, two);
    for (unsigned k = 0; k < 16; k++) hist[k] += uint64_t(two[0][k]) + two[1][k];
    from = end;
  }
}

// The end, at most `to`, of the run of transformed bytes equal to v that continues at j (j is
// past the head and not past `to`; the byte before j is part of the run), found a machine word
// at a time.
__attribute__((noinline)) size_t run_end(const rows_view &r, size_t j, size_t to, uint8_t v) {
  const word pat = ones * v;
  const uint8_t *p = r.p;
  const size_t d = r.rb;
  if (to - j >= W) {
    word w = load(p + j) ^ load(p + j - d) ^ pat;
    if (w) return j + first_byte(w);
    j += W;
  }
  for (; to - j >= 4 * W; j += 4 * W) {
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
  for (; to - j >= W; j += W) {
    word w = load(p + j) ^ load(p + j - d) ^ pat;
    if (w) return j + first_byte(w);
  }
  for (; j < to; j++)
    if ((p[j] ^ p[j - d]) != v) return j;
  return to;
}

// Runs of bytes other than 0 are mostly short: look at a few bytes one by one before going over
// to whole words.
inline size_t short_run_end(const rows_view &r, size_t j, size_t to, uint8_t v) {
  for (size_t lim = to - j > 7 ? j + 7 : to; j < lim; j++)
    if ((r.p[j] ^ r.p[j - r.rb]) != v) return j;
  return j < to ? run_end(r, j, to, v) : to;
}

// The end, at most `to`, of the run of v = transformed byte i (i past the head, i < to).
inline size_t next_run_end(const rows_view &r, size_t i, size_t to, uint8_t v) {
  const uint8_t *p = r.p;
  const size_t d = r.rb;
  const size_t j = i + 1;
  if (v == 0) {
    if (to - j >= W) {
      const word wd = load(p + j) ^ load(p + j - d);
      return wd ? j + first_byte(wd) : run_end(r, j + W, to, 0);
    }
    return run_end(r, j, to, 0);
  }
  if (j < to && (p[j] ^ p[j - d]) == v) return short_run_end(r, j + 1, to, v);
  return j;
}

// Codes the runs into the output, window by window; stopped as soon as the output holds n bytes
// or more, or the sink fails.
encode_result code(const rows_walk &w, unsigned e, uint8_t esc, stream_out &out) {
  const size_t rb = w.rb, n = w.n;
  // Coding stops once the output holds N bytes, checked after every run.
  uint8_t *o = out.open();
  if (!o) return encode_result::no_memory;
  uint8_t *lim = out.limit;
  auto put = [&](uint8_t v, size_t from, size_t end) {
    o = put_run(o, v, end - from, e, esc);
    return o < lim || out.settle(o, lim);
  };
  open_run s{};  // the run open at the end of each range
  walk_state ws;
  for (window win; next_window(w, ws, win);) {
    const rows_view &r = win.r;
    const size_t to = win.to;
    size_t i = win.from;
    // The head byte by byte; the run open at its end may go on far into the rows.
    if (i == 0) {
      if (!scan_head(r, s, put)) return out.failure;
      i = head_end(r);
    }
    i = run_end(r, i, to, s.v);
    if (i == to) continue;
    if (!put(s.v, s.from, i)) return out.failure;
    // Later rows: the transformed byte is the byte XOR the byte above. Most runs in line art
    // are a zero run or a single byte; both are tried first, inline. The run that reaches the
    // end of the range stays open.
    for (;;) {
      const uint8_t v = r.p[i] ^ r.p[i - rb];
      const size_t j = next_run_end(r, i, to, v);
      if (j == to) {
        s = {v, i};
        break;
      }
      if (!put(v, i, j)) return out.failure;
      i = j;
    }
  }
  if (ws.unreadable) return encode_result::unreadable;
  if (!put(s.v, s.from, n)) return out.failure;
  return out.finish(o);
}

// ---- the kernels of the threaded passes ----

void count_kernel(const uint8_t *p, size_t rb, size_t from, size_t to, block_counts &c) {
  count_nibbles(p, from, to, rb, c.with);
}

encode_result choose_kernel(const rows_walk &w, const uint8_t *p, size_t blocks_end, const block_counts &c,
                            unsigned &e) {
  uint64_t hist[16] = {};
  for (unsigned k = 0; k < 16; k++) hist[k] = c.with[k];
  hist[p[0] >> 4]++;
  const size_t head = std::min(w.rb, w.n);
  count_nibbles(p, 1, head, 1, hist);
  count_nibbles(p, head, std::min(w.n, w.rb + 1), w.rb, hist);
  count_nibbles(p, blocks_end, w.n, w.rb, hist);
  e = rarest_nibble(hist);
  return encode_result::coded;
}

// The items of segment k into buf; returns their bytes.
size_t code_segment(const segment_job &j, size_t k, uint8_t *buf) {
  const rows_view r{j.p, j.rb, j.n};
  const size_t n = j.n;
  const size_t b = k + 1 == j.count ? n : (k + 1) * j.span;  // the next segment's runs start here
  uint8_t *o = buf;
  auto put = [&](uint8_t v, size_t from, size_t end) {
    o = put_run(o, v, end - from, j.e, j.esc);
    return end < b;
  };
  open_run s{};
  size_t i;  // where the open run s goes on
  if (k == 0) {
    scan_head(r, s, put);
    i = head_end(r);
    i = run_end(r, i, n, s.v);
  } else {
    // The run open at the segment's start is an earlier segment's.
    const size_t a = k * j.span;
    i = run_end(r, a, b, transformed(r, a - 1));
    if (i == b) return 0;
    s = {transformed(r, i), i};
    i = next_run_end(r, i, n, s.v);
  }
  while (put(s.v, s.from, i) && i < n) {
    s = {transformed(r, i), i};
    i = next_run_end(r, i, n, s.v);
  }
  return static_cast<size_t>(o - buf);
}

// The plain encoder takes 2.5 times as long as the vector one on a page (4.2 ms in memory for a
// 600-dpi page, 2.0 on four threads), so its threads pay on smaller rows.
constexpr pass_kernels plain_kernels = {size_t(2) << 20, count_kernel, choose_kernel, 0, nullptr, code_segment, code};

}  // namespace

encode_result qzt_encode_plain(const rows_walk &w, stream_out &out, uint8_t &escape) {
  const size_t rb = w.rb;
  unsigned e = 0;
  encode_result r;
  if (!encode_on_threads(w, plain_kernels, out, e, r)) {
    uint64_t hist[16] = {};
    walk_state ws;
    for (window win; next_window(w, ws, win);) {
      size_t from = win.from;
      if (from == 0) {
        hist[win.r.p[0] >> 4]++;
        from = std::min(rb, win.to);
        count_nibbles(win.r.p, 1, from, 1, hist);
      }
      count_nibbles(win.r.p, from, win.to, rb, hist);
    }
    if (ws.unreadable) return encode_result::unreadable;
    e = rarest_nibble(hist);
    r = code(w, e, static_cast<uint8_t>(e << 4), out);
  }
  if (r == encode_result::coded) escape = static_cast<uint8_t>(e << 4);
  return r;
}
