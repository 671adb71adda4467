// The QZT encoder with AVX2, 32 or 64 transformed bytes at a time, for x86 processors that have
// it (qzt_encode checks the processor and the system once). One pass bounds the stream's length
// from below, so that most pictures that do not compress are stored after it; otherwise a first
// pass counts the high nibbles and the runs (which alone can prove that coding does not pay),
// data made mostly of short runs then has the exact length of its stream counted from bit masks,
// and the coding pass visits only the blocks where a run starts. The head of the rows and the
// last partial block go byte by byte through scan_runs.
//
// The Windows build assembles this file with aligned vector moves encoded as unaligned ones, so
// that no stack slot can fault on its alignment, whatever alignment the system's stack has; the
// code's own stores to memory are unaligned ones everywhere.
#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "qzt_codec_items.h"
#include "qzt_codec_segments.h"

#define QZT_AVX2 __attribute__((target("avx2,popcnt,bmi")))
// The passes stay out of line, each with the registers to itself.
#define QZT_PASS QZT_AVX2 __attribute__((noinline))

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

// What the blocks of a stretch of rows add to an analysis: with[k], the bytes whose high nibble
// has every bit of k set; the run starts; some zero runs. The sums of stretches are those of the
// whole.
struct block_counts {
  uint64_t with[16] = {};
  size_t runs = 0;
  uint64_t zero_runs = 0;
  void add(const block_counts &c) {
    for (unsigned k = 0; k < 16; k++) with[k] += c.with[k];
    runs += c.runs;
    zero_runs += c.zero_runs;
  }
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

// ---- coding ----

// The items of the commonest runs, looked up rather than worked out (put_run fills the tables):
// runs of one and two bytes, zero runs of up to 225 bytes, and the repeat items of short runs of
// other bytes. Each entry holds up to six item bytes, and their count in its top byte, and is
// written as one 8-byte store (the output's reserve holds the bytes past the items).
struct item_tables {
  // [v]: a run of one byte v, its literal (an escaped one is E, low nibble); [256 + v]: a run
  // of two, the literal twice (E + 1 for zeros); [512 + n]: a zero run of n + 1 bytes.
  uint64_t runs[512 + 225];
  uint64_t repeats[25];  // the repeat item E, E0 + m that follows the literal in a run of m + 2
};

// The items of a run of r bytes v from the k-th on.
uint64_t table_entry(uint8_t v, size_t r, size_t k, unsigned e, uint8_t esc) {
  uint8_t b[max_run_bytes] = {};
  const auto end = static_cast<size_t>(put_run(b, v, r, e, esc) - b);  // at most 4 for these runs
  uint64_t entry = uint64_t(end - k) << 56;
  for (size_t q = k; q < end; q++) entry |= uint64_t(b[q]) << (8 * (q - k));
  return entry;
}

void make_item_tables(item_tables &tb, unsigned e, uint8_t esc) {
  for (unsigned v = 0; v < 256; v++) {
    tb.runs[v] = table_entry(static_cast<uint8_t>(v), 1, 0, e, esc);
    tb.runs[256 + v] = table_entry(static_cast<uint8_t>(v), 2, 0, e, esc);
  }
  for (unsigned n = 0; n < 225; n++) tb.runs[512 + n] = table_entry(0, n + 1, 0, e, esc);
  tb.repeats[0] = 0;
  for (unsigned m = 1; m < 25; m++) tb.repeats[m] = table_entry(plain_byte(e), m + 2, 1, e, esc);
}

inline uint8_t *put_entry(uint8_t *o, uint64_t item) {
  std::memcpy(o, &item, 8);
  return o + (item >> 56);
}

// The items of a run: runs of one or two bytes and zero runs from the table, at an index worked
// out with masks rather than branches (the mix of literals, pairs and zero runs would
// mispredict); then short repeats of other bytes; the rare rest takes put_run.
inline uint8_t *emit(uint8_t *o, uint8_t v, size_t r, const item_tables &tb, unsigned e, uint8_t esc) {
  const size_t n = r - 1;
  const size_t zero = 0 - size_t(v == 0);
  if (n <= (224 & zero) + (1 & ~zero)) [[likely]]
    return put_entry(o, tb.runs[((512 + n) & zero) | ((n * 256 + v) & ~zero)]);
  if (v != 0 && n <= 25) return put_entry(put_entry(o, tb.runs[v]), tb.repeats[n - 1]);
  return put_run(o, v, r, e, esc);
}

// ---- blocks of short runs ----

// pack[m]: the positions of the bits set in the byte m, in order, as byte indexes of a shuffle
// that gathers those bytes of a group of 8 to its front.
struct pack_table {
  uint64_t at[256];
};
constexpr pack_table make_pack_table() {
  pack_table t{};
  for (unsigned m = 0; m < 256; m++) {
    uint64_t v = 0;
    unsigned k = 0;
    for (unsigned b = 0; b < 8; b++)
      if (m >> b & 1) v |= uint64_t(b) << (8 * k++);
    for (; k < 8; k++) v |= uint64_t(0x80) << (8 * k);  // the rest of the group: zeros
    t.at[m] = v;
  }
  return t;
}
constexpr pack_table pack = make_pack_table();

// Writes the bytes of the 8-byte group g of `bytes` (at `offset` 0 or 8 of it) whose bits are
// set in m, to o, as one 8-byte store; returns the end of them.
QZT_AVX2 inline uint8_t *pack_group(uint8_t *o, __m128i bytes, unsigned m, __m128i offset) {
  const __m128i order = _mm_add_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(&pack.at[m])), offset);
  _mm_storel_epi64(reinterpret_cast<__m128i *>(o), _mm_shuffle_epi8(bytes, order));
  return o + std::popcount(m);
}

// The items of the runs that start at the bits of `starts` in [first, last) of the block t, all
// of them one or two bytes long and none of a byte with the escape nibble: each position gives
// at most one byte of the stream. A single byte v and both bytes of a pair v v are literals (a
// single 0 too); a pair of zeros is the byte E + 1 at its first position and nothing at its
// second. So the stream of these runs is the block's bytes with zero pairs replaced, packed.
QZT_AVX2 inline uint8_t *code_short_runs(uint8_t *o, __m256i t, __m256i same, uint32_t starts, unsigned first,
                                         unsigned last, uint8_t esc) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i z = _mm256_cmpeq_epi8(t, zero);
  // same_next[k]: byte k + 1 continues the run of byte k (0 at the last position, not used).
  const __m256i same_next = _mm256_alignr_epi8(_mm256_permute2x128_si256(same, same, 0x81), same, 1);
  const __m256i zero_pair = _mm256_and_si256(_mm256_andnot_si256(same, z), same_next);
  const __m256i bytes = _mm256_blendv_epi8(t, _mm256_set1_epi8(static_cast<char>(esc + 1)), zero_pair);
  const auto zeros = static_cast<uint32_t>(_mm256_movemask_epi8(z));
  const uint32_t range = static_cast<uint32_t>((uint64_t(1) << last) - (uint64_t(1) << first));
  const uint32_t keep = range & ~(zeros & ~starts);
  const __m128i lo = _mm256_castsi256_si128(bytes), hi = _mm256_extracti128_si256(bytes, 1);
  const __m128i none = _mm_setzero_si128(), eight = _mm_set1_epi8(8);
  o = pack_group(o, lo, keep & 0xFF, none);
  o = pack_group(o, lo, keep >> 8 & 0xFF, eight);
  o = pack_group(o, hi, keep >> 16 & 0xFF, none);
  return pack_group(o, hi, keep >> 24, eight);
}

// Coding stops at the first check that finds N bytes or more; between checks one block adds at
// most 32 runs, which the output's reserve holds.
static_assert(out_reserve >= 32 * max_run_bytes + 2 * max_run_bytes);

// Blocks with at least this many run starts are tried for the packed form.
constexpr int short_runs_least = 6;

// The items of the runs that end at the run starts of the block t at i (the bits of `starts`,
// none of them at s.from), from the open run s on; the run at the last start stays open in s.
// Many runs: those that end in the block go packed, but for the runs of three bytes or more and
// those of a byte with the escape nibble, which go one by one between the packed stretches.
QZT_AVX2 __attribute__((always_inline)) inline uint8_t *code_starts(uint8_t *o, __m256i t, __m256i same,
                                                                     uint32_t starts, size_t i, open_run &s,
                                                                     const item_tables &tb, unsigned e, uint8_t esc) {
  const __m256i low = _mm256_set1_epi8(0x0F), nibble = _mm256_set1_epi8(static_cast<char>(e));
  uint8_t block[32];
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(block), t);
  if (std::popcount(starts) >= short_runs_least) {
    const unsigned first = static_cast<unsigned>(std::countr_zero(starts));
    const unsigned last = 31 - static_cast<unsigned>(std::countl_zero(starts));
    const uint32_t inside = static_cast<uint32_t>((uint64_t(1) << last) - (uint64_t(1) << first));
    const auto escaped = static_cast<uint32_t>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_srli_epi16(t, 4), low), nibble)));
    uint32_t others = (starts & ~(starts >> 1) & ~(starts >> 2)) | escaped;
    others &= starts & inside;
    o = emit(o, s.v, i + first - s.from, tb, e, esc);
    unsigned from = first;
    for (; others; others &= others - 1) {
      const unsigned k = static_cast<unsigned>(std::countr_zero(others));
      o = code_short_runs(o, t, same, starts, from, k, esc);
      from = static_cast<unsigned>(std::countr_zero(starts & (~1u << k)));
      o = emit(o, block[k], from - k, tb, e, esc);
    }
    o = code_short_runs(o, t, same, starts, from, last, esc);
    s = {block[last], i + last};
    return o;
  }
  do {
    const unsigned j = static_cast<unsigned>(std::countr_zero(starts));
    starts &= starts - 1;
    o = emit(o, s.v, i + j - s.from, tb, e, esc);
    s = {block[j], i + j};
  } while (starts);
  return o;
}

// Within a zero run at the block t at i (s.v == 0 and t zero): passes over the zero blocks that
// follow, 64 bytes a step, up to the first block that is not zero, which t becomes. False when
// fewer than 32 bytes before `to` are left (i is then where the byte scan goes on).
QZT_AVX2 __attribute__((always_inline)) inline bool skip_zeros(const uint8_t *p, size_t rb, size_t &i, size_t to,
                                                                __m256i &t) {
  for (i += 32; to - i >= 64; i += 64) {
    const __m256i any = _mm256_or_si256(transformed32(p, i, rb), transformed32(p, i + 32, rb));
    if (!_mm256_testz_si256(any, any)) break;
  }
  if (to - i < 32) return false;
  t = transformed32(p, i, rb);
  if (_mm256_testz_si256(t, t)) {
    i += 32;
    if (to - i < 32) return false;
    t = transformed32(p, i, rb);
  }
  return true;
}

// Codes the runs into the output, window by window; stopped as soon as the output holds n bytes
// or more, or the sink fails.
QZT_AVX2 encode_result code(const rows_walk &w, unsigned e, uint8_t esc, stream_out &out) {
  const size_t rb = w.rb, n = w.n;
  item_tables tb;
  make_item_tables(tb, e, esc);
  uint8_t *o = out.open();
  if (!o) return encode_result::no_memory;
  uint8_t *lim = out.limit;
  auto put = [&](uint8_t v, size_t from, size_t end) {
    o = emit(o, v, end - from, tb, e, esc);
    return o < lim || out.settle(o, lim);
  };
  open_run s{};
  size_t i = 0;
  walk_state ws;
  for (window win; next_window(w, ws, win);) {
    const uint8_t *p = win.r.p;
    const size_t to = win.to;
    if (win.from == 0) {
      if (!scan_head(win.r, s, put)) return out.failure;
      i = head_end(win.r);
    }
    for (; to - i >= 32; i += 32) {
      __m256i t = transformed32(p, i, rb);
      if ((s.v == 0) & _mm256_testz_si256(t, t) && !skip_zeros(p, rb, i, to, t)) break;
      const __m256i same = _mm256_cmpeq_epi8(t, transformed32(p, i - 1, rb));
      const uint32_t starts = ~static_cast<uint32_t>(_mm256_movemask_epi8(same));
      if (!starts) continue;
      o = code_starts(o, t, same, starts, i, s, tb, e, esc);
      if (o >= lim && !out.settle(o, lim)) return out.failure;
    }
    if (to < n) continue;
    if (!scan_runs(win.r, i, n, s, put) || !put(s.v, s.from, n)) return out.failure;
  }
  if (ws.unreadable) return encode_result::unreadable;
  return out.finish(o);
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

// ---- on several threads ----

// The counting and the coding of rows held in one view, on worker threads. Counting: the whole
// blocks past the head go in stretches of `span` bytes to whoever takes them next (this thread
// too), and the counts add up. Coding: segment k of `count` holds the runs that start in
// [k span, (k + 1) span), the last those up to n, the first the head as well; the workers code
// segments into the ring, and this thread hands them on in order, so the stream is the
// segments' streams one after the other. A segment takes at most two bytes for each byte of its
// span (the costliest runs, an escaped byte alone or twice, take two a byte) and max_run_bytes
// for the run that it leaves open at its end.
struct segments_plan {
  size_t rb, n;
  size_t span;  // a multiple of walk_block, past the head
  size_t count;
  unsigned threads;
};

// The plan, when the rows are held in one view and come to two segments or more.
bool plan_segments(const rows_walk &w, segments_plan &sp) {
  const thread_plan tp = encode_thread_plan(w.threads);
  if (w.chunk < w.n || tp.threads < 2) return false;
  const size_t least = w.rb + 1 + walk_block;  // the head and a block
  if (least > SIZE_MAX / 4) return false;
  size_t span = std::max(tp.segment, least);
  span = (span + walk_block - 1) / walk_block * walk_block;
  if (w.n / span < 2) return false;
  sp = {w.rb, w.n, span, (w.n + span - 1) / span, tp.threads};
  return true;
}

// What the workers and this thread share.
struct threaded_pass {
  segments_plan sp;
  std::atomic<const uint8_t *> p{nullptr};  // the whole rows, set before each step begins
  // Counting.
  size_t blocks_from = 0, blocks_end = 0, stretches = 0;
  std::atomic<size_t> next_stretch{0};
  std::mutex m;
  block_counts total;
  std::atomic<unsigned> counted{0};  // counters that have added their counts
  // Coding.
  enum step : int { counting, coding, ended };
  std::atomic<int> now{counting};
  spin_waiter waiter;
  item_tables tb;
  unsigned e = 0;
  uint8_t esc = 0;
  segment_ring ring;
};

QZT_AVX2 void count_stretches(threaded_pass &t) {
  const segments_plan &sp = t.sp;
  const uint8_t *p = t.p.load();
  const rows_view r{p, sp.rb, sp.n};
  block_counts c;
  // The stretches taken one after the other lie far apart, in as many parts of the rows as there
  // are counters: counters that fault in pages of the map at once then seldom wait for each
  // other on the same page table.
  const unsigned parts = sp.threads + 1;
  const size_t per = (t.stretches + parts - 1) / parts;
  for (size_t j; (j = t.next_stretch.fetch_add(1)) < per * parts;) {
    const size_t k = j % parts * per + j / parts;
    if (k >= t.stretches) continue;
    size_t i = t.blocks_from + k * sp.span;
    count_blocks(p, sp.rb, i, std::min(i + sp.span, t.blocks_end), transformed(r, i - 1), c);
  }
  {
    std::lock_guard<std::mutex> lock(t.m);
    t.total.add(c);
  }
  t.counted++;
  t.waiter.wake();
}

// The first run start in [a, b) (a past the head, b <= n), or b when there is none.
QZT_AVX2 size_t first_start(const rows_view &r, size_t a, size_t b) {
  size_t i = a;
  for (; b - i >= 32; i += 32) {
    const uint32_t starts = ~same_as_before(r.p, i, r.rb, transformed32(r.p, i, r.rb));
    if (starts) return i + static_cast<size_t>(std::countr_zero(starts));
  }
  for (; i < b; i++)
    if (transformed(r, i) != transformed(r, i - 1)) return i;
  return b;
}

// The items of segment k into buf; returns their bytes.
QZT_AVX2 size_t code_segment(const threaded_pass &t, size_t k, uint8_t *buf) {
  const segments_plan &sp = t.sp;
  const size_t rb = sp.rb, n = sp.n;
  const uint8_t *p = t.p.load();
  const rows_view r{p, rb, n};
  const size_t b = k + 1 == sp.count ? n : (k + 1) * sp.span;  // the next segment's runs start here
  const item_tables &tb = t.tb;
  const unsigned e = t.e;
  const uint8_t esc = t.esc;
  uint8_t *o = buf;
  auto put = [&](uint8_t v, size_t from, size_t end) {
    o = emit(o, v, end - from, tb, e, esc);
    return end < b;
  };
  open_run s{};
  size_t i, opened = SIZE_MAX;  // the segment's first run start, which opens s
  if (k == 0) {
    scan_head(r, s, put);
    i = head_end(r);
  } else {
    i = first_start(r, k * sp.span, b);
    if (i == b) return 0;  // the run open there is an earlier segment's
    s = {transformed(r, i), i};
    opened = i;
  }
  for (; n - i >= 32; i += 32) {
    __m256i v = transformed32(p, i, rb);
    if ((s.v == 0) & _mm256_testz_si256(v, v) && !skip_zeros(p, rb, i, n, v)) break;
    const __m256i same = _mm256_cmpeq_epi8(v, transformed32(p, i - 1, rb));
    uint32_t starts = ~static_cast<uint32_t>(_mm256_movemask_epi8(same));
    if (i == opened) starts &= ~1u;
    if (i + 32 > b) {
      // The first start at b or after ends the segment's last run.
      const uint32_t next = starts & (~0u << (b > i ? b - i : 0));
      if (next) {
        const unsigned q = static_cast<unsigned>(std::countr_zero(next));
        starts &= (1u << q) - 1;
        if (starts) o = code_starts(o, v, same, starts, i, s, tb, e, esc);
        o = emit(o, s.v, i + q - s.from, tb, e, esc);
        return static_cast<size_t>(o - buf);
      }
    }
    if (starts) o = code_starts(o, v, same, starts, i, s, tb, e, esc);
  }
  if (scan_runs(r, i, n, s, put)) put(s.v, s.from, n);
  return static_cast<size_t>(o - buf);
}

// A worker: counts, then, once this thread has chosen, codes segments or ends.
QZT_AVX2 void pass_worker(void *ctx, unsigned) {
  auto &t = *static_cast<threaded_pass *>(ctx);
  count_stretches(t);
  t.waiter.await([&] { return t.now.load() != threaded_pass::counting; });
  if (t.now.load() != threaded_pass::coding) return;
  size_t k;
  uint8_t *buf;
  while (t.ring.take(k, buf)) t.ring.done(k, code_segment(t, k, buf));
}

// The view of all the rows (taken again before each step, as a view lasts until the next).
bool whole_view(const rows_walk &w, threaded_pass &t) {
  walk_state ws;
  window win;
  if (!next_window(w, ws, win)) return false;
  t.p = win.r.p;
  return true;
}

// Hands the coded segments on in order, through the output buffer, which goes to the sink in
// blocks as when coding on one thread.
encode_result write_segments(threaded_pass &t, stream_out &out, uint8_t *o) {
  uint8_t *lim = out.limit;
  for (size_t k = 0; k < t.sp.count; k++) {
    const uint8_t *seg;
    size_t len;
    t.ring.wait(k, seg, len);
    while (len > 0) {
      const size_t c = std::min(len, static_cast<size_t>(lim - o));
      std::memcpy(o, seg, c);
      o += c;
      seg += c;
      len -= c;
      if (o >= lim && !out.settle(o, lim)) {
        t.ring.stop();
        return out.failure;
      }
    }
    t.ring.release(k);
  }
  return out.finish(o);
}

// Counts and codes on the plan's threads, with the results of analyse, choose_escape (e is
// the escape nibble) and code. Without a thread, or without buffers for the segments, the
// coding runs on this thread alone.
QZT_AVX2 encode_result encode_threaded(const rows_walk &w, const segments_plan &sp, stream_out &out, unsigned &e) {
  threaded_pass t;
  t.sp = sp;
  if (!whole_view(w, t)) return encode_result::unreadable;
  const rows_view r{t.p.load(), sp.rb, sp.n};
  analysis a;
  uint8_t prev = analyse_head(r, a);
  t.blocks_from = head_end(r);
  t.blocks_end = t.blocks_from + (sp.n - t.blocks_from) / walk_block * walk_block;
  t.stretches = (t.blocks_end - t.blocks_from + sp.span - 1) / sp.span;
  // The workers stop at the first step that is not counting.
  auto end_workers = [&t] {
    t.now = threaded_pass::ended;
    t.waiter.wake();
  };
  worker_group g(sp.threads, pass_worker, &t);
  count_stretches(t);
  const unsigned counters = g.started() + 1;
  t.waiter.await([&] { return t.counted.load() == counters; });
  if (t.blocks_end > t.blocks_from) prev = transformed(r, t.blocks_end - 1);
  analyse_end(r, t.blocks_end, prev, t.total, a);
  encode_result choice = choose_escape(w, a, e);
  const auto esc = static_cast<uint8_t>(e << 4);
  uint8_t *o = choice == encode_result::coded ? out.open() : nullptr;
  if (choice == encode_result::coded && !o) choice = encode_result::no_memory;
  if (choice == encode_result::coded && !whole_view(w, t)) choice = encode_result::unreadable;
  if (choice != encode_result::coded) {
    end_workers();
    return choice;
  }
  if (g.started() == 0 || !t.ring.start(sp.count, 2 * sp.threads, 2 * sp.span + 2 * out_reserve)) {
    end_workers();
    return code(w, e, esc, out);
  }
  make_item_tables(t.tb, e, esc);
  t.e = e;
  t.esc = esc;
  t.now = threaded_pass::coding;
  t.waiter.wake();
  return write_segments(t, out, o);
}

}  // namespace

QZT_AVX2 encode_result qzt_encode_avx2(const rows_walk &w, stream_out &out, uint8_t &escape) {
  bool stored = false;
  if (!surely_stored(w, stored)) return encode_result::unreadable;
  if (stored) return encode_result::stored;
  unsigned e = 0;
  encode_result r;
  if (segments_plan sp; plan_segments(w, sp)) {
    r = encode_threaded(w, sp, out, e);
  } else {
    analysis a;
    if (!analyse(w, a)) return encode_result::unreadable;
    r = choose_escape(w, a, e);
    if (r == encode_result::coded) r = code(w, e, static_cast<uint8_t>(e << 4), out);
  }
  if (r == encode_result::coded) escape = static_cast<uint8_t>(e << 4);
  return r;
}

#endif
