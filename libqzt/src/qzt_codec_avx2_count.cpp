// The counting half of the QZT encoder with AVX2 (qzt_codec_avx2.cpp is the coding half): the
// one-pass proof that a picture does not pay, the count of the high nibbles and the runs, 64
// bytes at a time, the exact length of the stream from bit masks for data made mostly of short
// runs, and the choice of the escape nibble. The Windows build assembles it as the coding half.
#if defined(__x86_64__) || defined(__i386__)

#include "qzt_codec_avx2.h"

namespace {

// ---- the proof that a picture does not pay ----

// A proof, in one pass, that the coded stream is at least n bytes long, so that pictures that do
// not compress are stored without counting their nibbles exactly or coding them. A run costs at
// least its bytes that are not free (free_bytes), and one byte more when its byte has the escape
// nibble. Byte i is free when it equals byte i - 1 and is 0 or byte i - 1 equals byte i - 2; the
// bytes of the last partial block are all taken as free, which keeps the bound a bound. The
// escape nibble is not known before all nibbles are counted, so the extra bytes are bounded by
// the smallest, over the nibbles 1 to 15, of the run starts with that nibble among a sample: the
// head, and the first 64 bytes of every 1,024. True when that bound reaches n; false when it
// cannot prove it, or when the rows seen so far look compressible (the exact path then decides).
struct store_proof {
  uint64_t with[16] = {};  // sampled run starts whose high nibble has every bit of the index
  uint64_t head[16] = {};  // run starts of the head by nibble
  uint64_t free_total = 0;
  uint64_t fewest_extra() const {
    uint64_t least = ~uint64_t(0);
    for (unsigned k = 1; k < 16; k++) least = std::min(least, head[k] + nibble_count(with, k));
    return least;
  }
};

// The proof, window by window: false when a view cannot be had; `stored` is set when the bound
// reaches n.
QZT_PASS bool surely_stored(const rows_walk &w, bool &stored) {
  const size_t rb = w.rb, n = w.n;
  store_proof sp;
  open_run s{};
  size_t i = 0;
  unsigned step = 0;  // 64-byte steps of the round of 128 (8 KiB) under way
  const __m256i zero = _mm256_setzero_si256();
  __m256i last_t = zero, last_same = zero;
  stored = false;
  walk_state ws;
  for (window win; next_window(w, ws, win);) {
    const uint8_t *p = win.r.p;
    const size_t to = win.to;
    if (win.from == 0) {
      scan_head(win.r, s, [&sp](uint8_t v, size_t from, size_t end) {
        sp.head[v >> 4]++;
        sp.free_total += free_bytes(v, end - from);
        return true;
      });
      i = head_end(win.r);
      sp.head[s.v >> 4]++;
      sp.free_total += free_bytes(s.v, i - s.from);
      last_t = _mm256_set1_epi8(static_cast<char>(s.v));
      last_same = _mm256_set1_epi8(i - s.from >= 2 ? -1 : 0);
    }
    // 64 bytes a step, the bytes one back taken from the vectors before rather than loaded
    // again; free bytes are counted in byte lanes, added up after each round of 128 steps and
    // at the end of each window.
    while (to - i >= 64) {
      __m256i free0 = _mm256_setzero_si256(), free1 = free0;
      for (; step < 128 && to - i >= 64; step++, i += 64) {
        const __m256i t0 = transformed32(p, i, rb), t1 = transformed32(p, i + 32, rb);
        const __m256i same0 = _mm256_cmpeq_epi8(t0, one_back(last_t, t0));
        const __m256i same1 = _mm256_cmpeq_epi8(t1, one_back(t0, t1));
        free0 = _mm256_sub_epi8(free0, _mm256_and_si256(same0, _mm256_or_si256(_mm256_cmpeq_epi8(t0, zero), one_back(last_same, same0))));
        free1 = _mm256_sub_epi8(free1, _mm256_and_si256(same1, _mm256_or_si256(_mm256_cmpeq_epi8(t1, zero), one_back(same0, same1))));
        last_t = t1;
        last_same = same1;
        if (step % 16 == 0) add_nibble_planes(sp.with, _mm256_andnot_si256(same0, t0), _mm256_andnot_si256(same1, t1));
      }
      sp.free_total += sum_bytes(free0) + sum_bytes(free1);
      if (step == 128) step = 0;
      // Give up when the bytes so far do not reach their own length.
      const uint64_t bound = i - sp.free_total + sp.fewest_extra();
      if (bound + i / 512 < i) return true;
    }
  }
  if (ws.unreadable) return false;
  sp.free_total += n - i;
  stored = n - sp.free_total + sp.fewest_extra() >= n;
  return true;
}

// ---- counting ----

struct analysis {
  uint64_t hist[16] = {};  // transformed bytes by high nibble (nibble 0 not counted past the head)
  size_t runs = 0;
  uint64_t zero_runs = 0;  // some of the zero runs of two bytes or more (not those across blocks)
};

// Counts the 64-byte blocks from i while to - i >= 64, passing over zero blocks; prev is the
// transformed byte before i. Returns the last byte counted (prev when there was none).
QZT_AVX2 __attribute__((always_inline)) inline uint8_t count_blocks(const uint8_t *p, size_t rb, size_t &i,
                                                                      size_t to, uint8_t prev, block_counts &c) {
  const __m256i zero = _mm256_setzero_si256();
  size_t runs = c.runs;
  uint64_t zero_runs = c.zero_runs;
  for (; to - i >= 64; i += 64) {
    const __m256i t0 = transformed32(p, i, rb), t1 = transformed32(p, i + 32, rb);
    const __m256i any = _mm256_or_si256(t0, t1);
    if (_mm256_testz_si256(any, any)) {
      runs += prev != 0;
      prev = 0;
      continue;
    }
    const uint64_t same = same_as_before(p, i, rb, t0) | uint64_t(same_as_before(p, i + 32, rb, t1)) << 32;
    runs += 64 - static_cast<size_t>(std::popcount(same));
    const uint64_t zeros = top_bits(_mm256_cmpeq_epi8(t0, zero), _mm256_cmpeq_epi8(t1, zero));
    zero_runs += static_cast<uint64_t>(std::popcount(zeros & ~same & same >> 1));
    prev = static_cast<uint8_t>(_mm256_extract_epi8(t1, 31));
    add_nibble_planes(c.with, t0, t1);
  }
  c.runs = runs;
  c.zero_runs = zero_runs;
  return prev;
}

// Adds a run to the counts.
inline bool count_run(analysis &a, uint8_t v, size_t from, size_t end) {
  a.hist[v >> 4] += end - from;
  a.runs++;
  return true;
}

// The head: its runs, the one open at its end counted as well (the blocks count only the runs
// that start in them). Returns that run's byte.
inline uint8_t analyse_head(const rows_view &r, analysis &a) {
  auto count = [&a](uint8_t v, size_t from, size_t end) { return count_run(a, v, from, end); };
  open_run s{};
  scan_head(r, s, count);
  count(s.v, s.from, head_end(r));
  return s.v;
}

// The blocks' counts, then the last bytes from i on, byte by byte: the run open at i (of byte
// prev) has been counted where it started, and is counted again when the scan closes it.
inline void analyse_end(const rows_view &r, size_t i, uint8_t prev, const block_counts &c, analysis &a) {
  auto count = [&a](uint8_t v, size_t from, size_t end) { return count_run(a, v, from, end); };
  a.runs += c.runs;
  a.zero_runs = c.zero_runs;
  for (unsigned k = 1; k < 16; k++) a.hist[k] += nibble_count(c.with, k);
  a.runs--;
  open_run s{prev, i};
  scan_runs(r, i, r.n, s, count);
  count(s.v, s.from, r.n);
}

// Counts the high nibbles of all transformed bytes and the runs. The head and the last partial
// block are scanned byte by byte; the rest goes 64 bytes at a time, passing over zero blocks. A
// non-zero block gives the four bit planes of its high nibbles, and the counts of bytes having
// each combination of those bits; the count of each nibble value follows from these by
// inclusion and exclusion.
QZT_PASS bool analyse(const rows_walk &w, analysis &a) {
  size_t i = 0;
  uint8_t prev = 0;
  block_counts c;
  walk_state ws;
  for (window win; next_window(w, ws, win);) {
    if (win.from == 0) {
      prev = analyse_head(win.r, a);
      i = head_end(win.r);
    }
    prev = count_blocks(win.r.p, w.rb, i, win.to, prev, c);
    if (win.to == w.n) analyse_end(win.r, i, prev, c, a);
  }
  return !ws.unreadable;
}

// The exact length of the coded stream with escape nibble e, or n as soon as it reaches n:
// the test whether coding pays, made without writing the stream. Runs of one or two bytes, the
// bulk of data that does not compress, are counted from bit masks 32 bytes at a time, at the
// costs that run_bytes gives; longer runs one by one.
QZT_PASS bool coded_size(const rows_walk &w, unsigned e, uint8_t esc, uint64_t &size) {
  const size_t rb = w.rb, n = w.n;
  constexpr size_t counted = ~size_t(0);  // `from` of a run that the masks have counted
  uint64_t total = 0;
  auto add = [&](uint8_t v, size_t from, size_t end) {
    if (from != counted) total += run_bytes(v, end - from, e, esc);
    return true;
  };
  const uint8_t plain = plain_byte(e);
  const uint64_t one_zero = run_bytes(0, 1, e, esc), one_plain = run_bytes(plain, 1, e, esc),
                 one_esc = run_bytes(esc, 1, e, esc), two_zero = run_bytes(0, 2, e, esc),
                 two_plain = run_bytes(plain, 2, e, esc), two_esc = run_bytes(esc, 2, e, esc);
  const __m256i low = _mm256_set1_epi8(0x0F), zero = _mm256_setzero_si256();
  const __m256i nibble = _mm256_set1_epi8(static_cast<char>(e));
  open_run s{};
  size_t i = 0;
  bool blocks = false;  // the rows hold two blocks past the head, where the masks count
  __m256i t = zero;     // the block at i, and its run starts
  uint32_t starts = 0;
  uint64_t short_bytes = 0;
  uint8_t block[32];
  size = n;
  // A window's blocks end one before its last: the block at i needs the starts of the next.
  walk_state ws;
  for (window win; next_window(w, ws, win);) {
    const uint8_t *p = win.r.p;
    const size_t to = win.to;
    if (win.from == 0) {
      scan_head(win.r, s, add);
      i = head_end(win.r);
      blocks = n - i >= 64;
      if (blocks) {
        t = transformed32(p, i, rb);
        starts = ~same_as_before(p, i, rb, t);
      }
    }
    for (; to - i >= 64; i += 32) {
      const __m256i tn = transformed32(p, i + 32, rb);
      const uint32_t starts_next = ~same_as_before(p, i + 32, rb, tn);
      const uint64_t both = starts | uint64_t(starts_next) << 32;
      if (starts) {
        add(s.v, s.from, i + static_cast<size_t>(std::countr_zero(starts)));
        s.from = counted;
        const auto s1 = static_cast<uint32_t>(both >> 1), s2 = static_cast<uint32_t>(both >> 2);
        const uint32_t one = starts & s1, two = starts & ~s1 & s2, longer = starts & ~s1 & ~s2;
        const auto zeros = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(t, zero)));
        const auto escaped = static_cast<uint32_t>(_mm256_movemask_epi8(
            _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_srli_epi16(t, 4), low), nibble)));
        const uint32_t plains = ~zeros & ~escaped;
        short_bytes += one_zero * std::popcount(one & zeros) + one_plain * std::popcount(one & plains) +
                       one_esc * std::popcount(one & escaped) + two_zero * std::popcount(two & zeros) +
                       two_plain * std::popcount(two & plains) + two_esc * std::popcount(two & escaped);
        if (longer) {
          _mm256_storeu_si256(reinterpret_cast<__m256i *>(block), t);
          for (uint32_t m = longer; m; m &= m - 1) {
            const unsigned q = static_cast<unsigned>(std::countr_zero(m));
            const uint64_t after = both & (~uint64_t(0) << (q + 1));
            s = {block[q], i + q};
            if (after) {
              add(s.v, s.from, i + static_cast<size_t>(std::countr_zero(after)));
              s.from = counted;
            }
          }
        }
        if (total + short_bytes >= n) return true;
      }
      t = tn;
      starts = starts_next;
    }
    if (to < n) continue;
    if (blocks) s.v = transformed(win.r, i - 1);
    scan_runs(win.r, i, n, s, add);
    add(s.v, s.from, n);
    size = std::min<uint64_t>(total + short_bytes, n);
  }
  return !ws.unreadable;
}

// ---- after the counts ----

// Whether coding may pay, from the counts: stored when it surely does not (or, for data with
// runs in most bytes, when the exact length of the stream is n or more), else coded, with the
// escape nibble e; unreadable when that length needed a view that could not be had.
QZT_AVX2 encode_result choose_escape(const rows_walk &w, const analysis &a, unsigned &e) {
  const size_t n = w.n;
  e = rarest_nibble(a.hist);
  const auto esc = static_cast<uint8_t>(e << 4);
  // Every run costs a byte, and every run of a byte with the escape nibble one more. Such runs
  // hold all hist[e] bytes of that nibble; at most n - runs bytes are not the first of a run.
  const uint64_t escaped_runs = a.hist[e] > n - a.runs ? a.hist[e] - (n - a.runs) : 0;
  if (a.runs + escaped_runs >= n) return encode_result::stored;
  // Data with runs in most bytes may well not pay: find out before writing anything, unless the
  // stream surely pays. A run costs at most its length, less one for a zero run of two bytes or
  // more, plus one for an escaped byte (two for an escaped pair): the stream has at most
  // n - zero_runs + 2 hist[e] bytes.
  if (a.runs > n / 2 && n - a.zero_runs + 2 * a.hist[e] >= n) {
    uint64_t size = n;
    if (!coded_size(w, e, esc, size)) return encode_result::unreadable;
    if (size >= n) return encode_result::stored;
  }
  return encode_result::coded;
}

}  // namespace

QZT_AVX2 bool qzt_codec_parts::avx2_surely_stored(const rows_walk &w, bool &stored) { return surely_stored(w, stored); }

QZT_AVX2 encode_result qzt_codec_parts::avx2_count_and_choose(const rows_walk &w, unsigned &e) {
  analysis a;
  if (!analyse(w, a)) return encode_result::unreadable;
  return choose_escape(w, a, e);
}

QZT_AVX2 void qzt_codec_parts::avx2_count_kernel(const uint8_t *p, size_t rb, size_t from, size_t to, block_counts &c) {
  const rows_view r{p, rb, to};
  count_blocks(p, rb, from, to, transformed(r, from - 1), c);
}

QZT_AVX2 encode_result qzt_codec_parts::avx2_choose_kernel(const rows_walk &w, const uint8_t *p, size_t blocks_end,
                                                          const block_counts &c, unsigned &e) {
  const rows_view r{p, w.rb, w.n};
  analysis a;
  uint8_t prev = analyse_head(r, a);
  if (blocks_end > head_end(r)) prev = transformed(r, blocks_end - 1);
  analyse_end(r, blocks_end, prev, c, a);
  return choose_escape(w, a, e);
}

#endif
