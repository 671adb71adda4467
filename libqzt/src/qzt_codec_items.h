// What the QZT encoders and the decoder share: the view of the rows as transformed bytes, the
// items of a run (the one statement of the item rules, from which every table, cost and bound of
// the encoders is derived), the byte-by-byte run scan of the first row and the last bytes, and
// the windows through which the passes read the rows, the output buffer that goes to the sink in
// blocks, and the encoders of each instruction set that qzt_encode chooses from.
//
// Everything here but the two records that the encoders' signatures name is internal to the
// codec and has internal linkage, so that a copy compiled for one instruction set is never
// merged with another.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "qzt_codec.h"

// The records that pass between qzt_encode and the encoders: outside the unnamed namespace, as
// the encoders' signatures name them; their functions are plain code in every copy.
namespace qzt_codec_parts {

// Each pass goes over the rows from the first byte to the last, in ranges [from, to) of
// positions. The first range starts at 0 and holds the head; each later one ends a multiple of
// walk_block bytes after the head (the last ends at n), and its view holds walk_back(rb) bytes
// before `from` besides: the row above, the byte before that, and one block more for the passes
// that resume a block back.
constexpr size_t walk_block = 64;
constexpr size_t walk_back(size_t rb) { return rb + 1 + walk_block; }

struct rows_walk {
  const row_source *src;
  size_t rb, n;
  size_t chunk;  // positions a range spans past its start (past the head for the first)
  unsigned threads = qzt_threads_as_set;  // the caller's thread count
};

// The bytes that coding may add past the limit before it checks: a block of 32 runs and two
// runs more.
constexpr size_t out_reserve = 32 * 8 + 2 * 8;  // max_run_bytes is 8

// The output buffer of cap bytes. Without a sink it holds the whole stream (cap = n +
// out_reserve); with one, it is handed over each time it holds cap - out_reserve bytes. Coding
// writes at o while o < limit, and calls settle when o reaches it.
struct stream_out {
  size_t n;  // the rows' size, which a stream worth keeping stays under
  size_t cap;
  const stream_sink *sink;
  std::unique_ptr<uint8_t[], mem_deleter> buf = nullptr;
  uint64_t flushed = 0;  // bytes handed to the sink
  uint8_t *limit = nullptr;
  encode_result failure = encode_result::stored;  // why settle returned false
  uint64_t size = 0;                              // the stream's length, once finished

  // The buffer's start, allocated at the first call; null when there is no memory.
  uint8_t *open() {
    if (!buf) buf.reset(static_cast<uint8_t *>(mem_alloc(cap)));
    if (!buf) return nullptr;
    flushed = 0;
    set_limit();
    return buf.get();
  }
  void set_limit() {
    limit = buf.get() + static_cast<size_t>(std::min<uint64_t>(n - flushed, cap - out_reserve));
  }
  // o has reached limit: false when the stream holds n bytes (stored) or the sink fails
  // (write_failed); else the buffer goes to the sink, o returns to its start and lim is the new
  // limit.
  __attribute__((noinline)) bool settle(uint8_t *&o, uint8_t *&lim) {
    const auto held = static_cast<size_t>(o - buf.get());
    if (flushed + held >= n || !sink) {
      failure = encode_result::stored;
      return false;
    }
    if (!sink->put(sink->ctx, buf.get(), held)) {
      failure = encode_result::write_failed;
      return false;
    }
    flushed += held;
    o = buf.get();
    set_limit();
    lim = limit;
    return true;
  }
  // The stream ends at o, shorter than n: the rest goes to the sink.
  encode_result finish(uint8_t *o) {
    const auto held = static_cast<size_t>(o - buf.get());
    if (sink && held && !sink->put(sink->ctx, buf.get(), held)) return encode_result::write_failed;
    size = flushed + held;
    return encode_result::coded;
  }
};

// How the vector encoder spreads its passes over threads: worker threads (1: none), and the
// bytes of rows in each segment a worker takes (qzt_encode_threads sets them; a caller's own
// count, other than qzt_threads_as_set, takes the place of the count set).
struct thread_plan {
  unsigned threads;
  size_t segment;
};
// `asked`: the caller's count; without one (0), one thread for each idle processor, at most
// four, when the rows (n bytes) come to `least` bytes or more, else one.
thread_plan encode_thread_plan(unsigned asked, size_t n, size_t least);

}  // namespace qzt_codec_parts

namespace {

using namespace qzt_codec_parts;

// ---- machine words ----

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

// ---- the rows as transformed bytes ----

// p[i] is row byte i for the positions of the window that a pass is given (p may be biased, so
// that positions are those of the whole rows).
struct rows_view {
  const uint8_t *p;
  size_t rb;  // row bytes
  size_t n;   // all bytes
};

inline uint8_t transformed(const rows_view &r, size_t i) {
  if (i == 0) return r.p[0];
  return static_cast<uint8_t>(r.p[i] ^ r.p[i < r.rb ? i - 1 : i - r.rb]);
}

// ---- the items of a run ----

// Appends a count of `bytes` bytes, most significant first.
constexpr uint8_t *put_count(uint8_t *o, size_t c, int bytes) {
  for (int k = bytes - 1; k >= 0; k--) *o++ = static_cast<uint8_t>(c >> (8 * k));
  return o;
}

constexpr uint8_t *put_literal(uint8_t *o, uint8_t v, unsigned e, uint8_t esc) {
  if ((v >> 4) == e) {
    *o++ = esc;
    *o++ = v & 0x0F;
  } else {
    *o++ = v;
  }
  return o;
}

// The items of one run of r bytes v (r >= 1), with escape nibble e and escape byte esc.
constexpr uint8_t *put_run(uint8_t *o, uint8_t v, size_t r, unsigned e, uint8_t esc) {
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

// Bytes of the items of one run, as put_run writes them.
constexpr size_t run_bytes(uint8_t v, size_t r, unsigned e, uint8_t esc) {
  uint8_t scratch[8] = {};
  return static_cast<size_t>(put_run(scratch, v, r, e, esc) - scratch);
}

// The most bytes one run takes: an escaped literal and a repeat with a 4-byte count.
constexpr size_t max_run_bytes = 8;

// A byte other than 0 whose high nibble is not e.
constexpr uint8_t plain_byte(unsigned e) { return static_cast<uint8_t>((e == 1 ? 2 : 1) << 4); }

// The bytes of a run after which the items cost nothing more: those after the first of a zero
// run, after the second of another run. So a run costs at least its bytes that are not free,
// and one byte more when its byte has the escape nibble: the lower bound from which the vector
// encoder proves that a picture does not pay.
constexpr size_t free_bytes(uint8_t v, size_t r) {
  const size_t paid = v == 0 ? 1 : 2;
  return r > paid ? r - paid : 0;
}

// The rules above, checked against put_run: the largest run, the bounds for every kind of byte,
// and the longest zero run that takes at most two bytes (the vector encoder's tables).
constexpr bool item_rules_hold() {
  for (unsigned e = 1; e < 16; e++) {
    const auto esc = static_cast<uint8_t>(e << 4);
    const uint8_t kinds[] = {0, plain_byte(e), esc, static_cast<uint8_t>(esc | 0x0F)};
    for (uint8_t v : kinds) {
      const size_t extra = (v >> 4) == e ? 1 : 0;
      for (size_t r : {size_t(1), size_t(2), size_t(3), size_t(26), size_t(27), size_t(257), size_t(258),
                       size_t(65537), size_t(65538), size_t(16777217), size_t(16777218), size_t(0xFFFFFFFF)}) {
        const size_t b = run_bytes(v, r, e, esc);
        if (b > max_run_bytes || b < r - free_bytes(v, r) + extra) return false;
        // The upper bound of the vector encoder: a zero run of 2 or more saves a byte, an
        // escaped run costs one more (two for a pair).
        if (b > uint64_t(r) - (v == 0 && r >= 2 ? 1 : 0) + extra * (r == 2 ? 2 : 1)) return false;
      }
    }
    if (run_bytes(0, 225, e, esc) != 2 || run_bytes(0, 226, e, esc) <= 2) return false;
  }
  return run_bytes(0x1F, 0xFFFFFFFF, 1, 0x10) == max_run_bytes;
}
static_assert(item_rules_hold());

// The escape nibble: the rarest of 1 to 15, the lowest of equals.
template <class T>
unsigned rarest_nibble(const T (&hist)[16]) {
  unsigned e = 1;
  for (unsigned k = 2; k < 16; k++)
    if (hist[k] < hist[e]) e = k;
  return e;
}

// ---- the byte-by-byte run scan ----

// The run that is open during a scan: its byte and where it began.
struct open_run {
  uint8_t v;
  size_t from;
};

// The first row and the first byte of the second: the bytes before rb + 1, where the byte one
// before is not yet one row back. The vector passes take the rest a block at a time.
inline size_t head_end(const rows_view &r) { return std::min(r.n, r.rb + 1); }

// Scans the transformed bytes [i, to) one at a time, continuing the open run s; each run that
// ends there goes to closed(v, from, end), which returns false to stop the scan (and then the
// scan returns false).
template <class F>
inline bool scan_runs(const rows_view &r, size_t i, size_t to, open_run &s, F &&closed) {
  for (; i < to; i++) {
    const uint8_t t = transformed(r, i);
    if (t == s.v) continue;
    if (!closed(s.v, s.from, i)) return false;
    s = {t, i};
  }
  return true;
}

// Scans the head of the rows from their first byte.
template <class F>
inline bool scan_head(const rows_view &r, open_run &s, F &&closed) {
  s = {r.p[0], 0};
  return scan_runs(r, 1, head_end(r), s, closed);
}

// ---- the windows a pass reads ----

// The ranges for the source's limit: one when all rows fit; false when the limit cannot hold
// walk_back(rb) bytes and a block.
inline bool plan_walk(const row_source &src, size_t rb, size_t n, rows_walk &w) {
  w = {&src, rb, n, n, w.threads};
  if (src.limit >= n) return true;
  const size_t back = walk_back(rb);
  if (rb >= n || src.limit < back || src.limit - back < walk_block) return false;
  w.chunk = (src.limit - back) / walk_block * walk_block;
  return true;
}

// A pass's place in its walk: the next range's start, and whether the walk has ended or found
// no view.
struct walk_state {
  size_t from = 0;
  bool done = false, unreadable = false;
};

// One range of a pass, with the view that holds it.
struct window {
  rows_view r;
  size_t from, to;
};

// The next range of the walk, in order from the first; false after the last, or when the source
// gives no view (unreadable is then set). A pass is written as
//   for (window win; next_window(w, ws, win);) { ... }
// so that its state stays in the pass's own variables.
inline bool next_window(const rows_walk &w, walk_state &ws, window &win) {
  if (ws.done) return false;
  const size_t start = ws.from == 0 ? std::min(w.n, w.rb + 1) : ws.from;
  const size_t to = w.n - start <= w.chunk ? w.n : start + w.chunk;
  const size_t lo = ws.from == 0 ? 0 : ws.from - walk_back(w.rb);
  const uint8_t *p = w.src->view(w.src->ctx, lo, to);
  if (!p) {
    ws.done = ws.unreadable = true;
    return false;
  }
  win = {{p, w.rb, w.n}, ws.from, to};
  ws.from = to;
  ws.done = to == w.n;
  return true;
}

}  // namespace

// ---- the encoders that qzt_encode chooses from ----

using qzt_codec_parts::rows_walk;
using qzt_codec_parts::stream_out;

// Both code the n bytes (n > 0) of rows of rb bytes that the walk reads into `out`, setting the
// escape byte when coded. Plain machine words, on every processor.
encode_result qzt_encode_plain(const rows_walk &w, stream_out &out, uint8_t &escape);
// AVX2, on x86 processors that have it (either build).
encode_result qzt_encode_avx2(const rows_walk &w, stream_out &out, uint8_t &escape);
