// The QZT encoder with AVX2, 32 or 64 transformed bytes at a time, for x86 processors that have
// it (qzt_encode checks the processor and the system once). One pass bounds the stream's length
// from below, so that most pictures that do not compress are stored after it; otherwise a first
// pass counts the high nibbles and the runs (which alone can prove that coding does not pay),
// data made mostly of short runs then has the exact length of its stream counted from bit masks
// (those passes: qzt_codec_avx2_count.cpp), and the coding pass, here, visits only the blocks
// where a run starts. The head of the rows and the last partial block go byte by byte through
// scan_runs. The threaded passes (qzt_codec_threads.cpp) take this encoder's kernels.
//
// The Windows build assembles this file with aligned vector moves encoded as unaligned ones, so
// that no stack slot can fault on its alignment, whatever alignment the system's stack has; the
// code's own stores to memory are unaligned ones everywhere.
#if defined(__x86_64__) || defined(__i386__)

#include <memory>

#include "qzt_codec_avx2.h"

namespace {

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

// Writes the bytes of the block whose bits are set in `keep`, in order, to o; returns the end of
// them.
QZT_AVX2 inline uint8_t *pack_block(uint8_t *o, __m256i bytes, uint32_t keep) {
  const __m128i lo = _mm256_castsi256_si128(bytes), hi = _mm256_extracti128_si256(bytes, 1);
  const __m128i none = _mm_setzero_si128(), eight = _mm_set1_epi8(8);
  o = pack_group(o, lo, keep & 0xFF, none);
  o = pack_group(o, lo, keep >> 8 & 0xFF, eight);
  o = pack_group(o, hi, keep >> 16 & 0xFF, none);
  return pack_group(o, hi, keep >> 24, eight);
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
  return pack_block(o, bytes, keep);
}

// ---- blocks of runs of any length ----

// The 32 bytes of v moved s positions towards the block's end (byte k gets byte k - s); `low`
// holds the 16 bytes before v, then v's lower half (_mm256_permute2x128_si256(v, v, 0x08) for
// zeros before).
template <int s>
QZT_AVX2 inline __m256i earlier_by(__m256i v, __m256i low) {
  return _mm256_alignr_epi8(v, low, 16 - s);
}

// For each position k of the block up to its last run start, 255 - j for the first run start j
// at k or after it (`start`: 0xFF at the run starts), 0 past the last: a scan for the greatest
// 255 - j over the starts from k on, four steps within each half, then the upper half's first
// start for the lower half.
QZT_AVX2 __attribute__((always_inline)) inline __m256i next_start_scan(__m256i start, __m256i down) {
  __m256i m = _mm256_and_si256(start, down);
  m = _mm256_max_epu8(m, _mm256_srli_si256(m, 1));
  m = _mm256_max_epu8(m, _mm256_srli_si256(m, 2));
  m = _mm256_max_epu8(m, _mm256_srli_si256(m, 4));
  m = _mm256_max_epu8(m, _mm256_srli_si256(m, 8));
  const __m256i upper = _mm256_shuffle_epi8(_mm256_permute2x128_si256(m, m, 0x81), _mm256_setzero_si256());
  return _mm256_max_epu8(m, upper);
}

// 255 - j for the positions j of a block.
QZT_AVX2 inline __m256i down_from_255() {
  return _mm256_setr_epi8(-1, -2, -3, -4, -5, -6, -7, -8, -9, -10, -11, -12, -13, -14, -15, -16, -17, -18, -19, -20,
                          -21, -22, -23, -24, -25, -26, -27, -28, -29, -30, -31, -32);
}

// The distance from each position k of the block up to its last run start to the first run
// start at k or after it; the other positions get values that are not used.
QZT_AVX2 __attribute__((always_inline)) inline __m256i to_start(__m256i start) {
  const __m256i down = down_from_255();
  return _mm256_sub_epi8(down, next_start_scan(start, down));  // (255 - j) - (255 - start)
}

// The stream byte that each position of the block t would give, by its place in its run (see
// code_block_runs): z marks its zero bytes, d is to_start's distance, and `low` holds the run
// starts of the 16 bytes before its upper half, then those of its lower half (zeros before the
// block when the runs that go on into it are not coded).
QZT_AVX2 __attribute__((always_inline)) inline __m256i bytes_by_place(__m256i t, __m256i z, __m256i start,
                                                                       __m256i low, __m256i d, uint8_t esc) {
  const __m256i one = _mm256_set1_epi8(1);
  const __m256i e = _mm256_set1_epi8(static_cast<char>(esc));
  const __m256i b1 = _mm256_blendv_epi8(_mm256_blendv_epi8(e, t, _mm256_cmpeq_epi8(d, one)),
                                        _mm256_blendv_epi8(e, _mm256_add_epi8(e, d), _mm256_cmpgt_epi8(_mm256_set1_epi8(16), d)), z);
  const __m256i b2 = _mm256_blendv_epi8(
      _mm256_blendv_epi8(_mm256_set1_epi8(static_cast<char>(0xFC)), _mm256_add_epi8(_mm256_set1_epi8(static_cast<char>(0xE0)), d),
                         _mm256_cmpgt_epi8(_mm256_set1_epi8(25), d)),
      _mm256_add_epi8(d, one), z);
  const __m256i b3 = _mm256_add_epi8(d, one);
  __m256i bytes = _mm256_blendv_epi8(b3, b2, earlier_by<2>(start, low));
  bytes = _mm256_blendv_epi8(bytes, b1, earlier_by<1>(start, low));
  return _mm256_blendv_epi8(bytes, t, start);
}

// The positions among those of `starts` (bit k: a run starts at k) that give a byte of the stream,
// from the zero bytes, and the positions where the distance to the next start is 15 or more and
// 24 or more (see code_block_runs).
inline uint64_t giving_places(uint64_t starts, uint64_t zeros, uint64_t d15, uint64_t d24) {
  const uint64_t s1 = starts << 1, s2 = starts << 2, s3 = starts << 3;
  const uint64_t second = s1 & ~starts, third = s2 & ~s1 & ~starts, fourth = s3 & ~s2 & ~s1 & ~starts;
  const uint64_t other = ~zeros;
  return (starts & (other | starts >> 1)) | second | (third & (other | d15)) | (fourth & other & d24);
}

// The items of the runs that start at the bits of `starts` in [first, last) of the block t,
// where every such run ends within the block (at the next start) and none has a byte with the
// escape nibble. Such a run of r bytes takes at most r bytes of stream, and each of its bytes
// can be made at one of its positions, from d, the distance to the next start. A run of v != 0
// gives v at its first position; at its second v when r = 2, else E; at its third E0 + m for
// m = r - 2 up to 24, else FC; at its fourth m when m is 25 or more. A zero run gives 00 at its
// first position when r = 1; else at its second E + n for n = r - 1 up to 15, else E, and n at
// its third. The positions that give a byte are packed.
QZT_AVX2 __attribute__((always_inline)) inline uint8_t *code_block_runs(uint8_t *o, __m256i t, __m256i same,
                                                                         uint32_t starts, unsigned first,
                                                                         unsigned last, uint8_t esc) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i start = _mm256_cmpeq_epi8(same, zero);
  const __m256i d = to_start(start);
  const __m256i z = _mm256_cmpeq_epi8(t, zero);
  const __m256i bytes = bytes_by_place(t, z, start, _mm256_permute2x128_si256(start, start, 0x08), d, esc);
  const auto zeros = static_cast<uint32_t>(_mm256_movemask_epi8(z));
  const auto d15 = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(d, _mm256_set1_epi8(14))));
  const auto d24 = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(d, _mm256_set1_epi8(23))));
  const uint32_t range = static_cast<uint32_t>((uint64_t(1) << last) - (uint64_t(1) << first));
  const uint32_t keep = range & static_cast<uint32_t>(giving_places(starts, zeros, d15, d24));
  return pack_block(o, bytes, keep);
}

// The same for 64 bytes, the blocks t0, t1: a run here is at most 63 bytes long, whose items are
// those of the runs of up to 31 bytes (a zero run of 17 or more: E, n; another of 27 or more:
// v, E, FC, m). The lower block's runs that end in the upper one take their distances from its
// first start, and the places in their runs of the upper block's first bytes follow from the
// lower block's starts.
QZT_AVX2 __attribute__((always_inline)) inline uint8_t *code_block_runs(uint8_t *o, __m256i t0, __m256i t1,
                                                                         __m256i same0, __m256i same1,
                                                                         uint64_t starts, unsigned first,
                                                                         unsigned last, uint8_t esc) {
  const __m256i zero = _mm256_setzero_si256(), down = down_from_255();
  const __m256i start0 = _mm256_cmpeq_epi8(same0, zero), start1 = _mm256_cmpeq_epi8(same1, zero);
  const __m256i m1 = next_start_scan(start1, down);
  // The upper block's first start j as 255 - (32 + j), or 0 when it has none.
  const __m256i beyond = _mm256_broadcastb_epi8(_mm256_castsi256_si128(_mm256_subs_epu8(m1, _mm256_set1_epi8(32))));
  const __m256i d0 = _mm256_sub_epi8(down, _mm256_max_epu8(next_start_scan(start0, down), beyond));
  const __m256i d1 = _mm256_sub_epi8(down, m1);
  const __m256i z0 = _mm256_cmpeq_epi8(t0, zero), z1 = _mm256_cmpeq_epi8(t1, zero);
  const __m256i bytes0 = bytes_by_place(t0, z0, start0, _mm256_permute2x128_si256(start0, start0, 0x08), d0, esc);
  const __m256i bytes1 = bytes_by_place(t1, z1, start1, _mm256_permute2x128_si256(start0, start1, 0x21), d1, esc);
  // The positions with no start among the 15 and among the 24 from them on (d >= 15, d >= 24),
  // from the starts rather than from d, which comes later.
  const uint64_t a2 = starts | starts >> 1, a4 = a2 | a2 >> 2, a8 = a4 | a4 >> 4, a16 = a8 | a8 >> 8;
  const uint64_t d15 = ~(a8 | a8 >> 7), d24 = ~(a16 | a8 >> 16);
  const uint64_t range = (uint64_t(1) << last) - (uint64_t(1) << first);
  const uint64_t keep = range & giving_places(starts, top_bits(z0, z1), d15, d24);
  return pack_block(pack_block(o, bytes0, static_cast<uint32_t>(keep)), bytes1, static_cast<uint32_t>(keep >> 32));
}

// Coding stops at the first check that finds N bytes or more; between checks one block adds at
// most 32 runs, which the output's reserve holds. Between the checks of the 64-byte steps, the
// run open before them ends, and the runs that start and end in them take at most two bytes
// for each of their bytes.
static_assert(out_reserve >= 32 * max_run_bytes + 2 * max_run_bytes);
static_assert(out_reserve >= 2 * 64 + 2 * max_run_bytes);
constexpr bool short_runs_take_twice_at_most() {
  for (unsigned e = 1; e < 16; e++) {
    const auto esc = static_cast<uint8_t>(e << 4);
    for (uint8_t v : {uint8_t(0), plain_byte(e), esc})
      for (size_t r = 1; r < 64; r++)
        if (run_bytes(v, r, e, esc) > 2 * r) return false;
  }
  return true;
}
static_assert(short_runs_take_twice_at_most());

// Blocks with at least this many run starts are tried for the packed form.
constexpr int short_runs_least = 6;

// The items of the runs that end at the run starts of the block t at i (the bits of `starts`,
// none of them at s.from), from the open run s on; the run at the last start stays open in s.
// Many runs: those that end in the block go packed, but for the runs of three bytes or more and
// those of a byte with the escape nibble, which go one by one between the packed stretches.
// `escaped`: the positions of the block whose byte has the escape nibble (escaped_bytes).
QZT_AVX2 __attribute__((always_inline)) inline uint8_t *code_starts(uint8_t *o, __m256i t, __m256i same,
                                                                     uint32_t starts, uint32_t escaped, size_t i,
                                                                     open_run &s, const item_tables &tb, unsigned e,
                                                                     uint8_t esc) {
  uint8_t block[32];
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(block), t);
  const unsigned first = static_cast<unsigned>(std::countr_zero(starts));
  const unsigned last = 31 - static_cast<unsigned>(std::countl_zero(starts));
  const uint32_t inside = static_cast<uint32_t>((uint64_t(1) << last) - (uint64_t(1) << first));
  if (!(escaped & starts & inside)) {
    o = emit(o, s.v, i + first - s.from, tb, e, esc);
    if (first != last) o = code_block_runs(o, t, same, starts, first, last, esc);
    s = {block[last], i + last};
    return o;
  }
  if (std::popcount(starts) >= short_runs_least) {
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

// The positions of the block t whose byte has the escape nibble e.
QZT_AVX2 inline uint32_t escaped_bytes(__m256i t, unsigned e) {
  const __m256i low = _mm256_set1_epi8(0x0F), nibble = _mm256_set1_epi8(static_cast<char>(e));
  const __m256i high = _mm256_and_si256(_mm256_srli_epi16(t, 4), low);
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, nibble)));
}

QZT_AVX2 __attribute__((always_inline)) inline uint8_t *code_starts(uint8_t *o, __m256i t, __m256i same,
                                                                     uint32_t starts, size_t i, open_run &s,
                                                                     const item_tables &tb, unsigned e, uint8_t esc) {
  return code_starts(o, t, same, starts, escaped_bytes(t, e), i, s, tb, e, esc);
}

// The items of the runs that end at the run starts of the 64 bytes t0, t1 at i (the bits of
// `starts`, none of them at s.from), from the open run s on, as code_starts does for 32: all
// runs inside in one step when none of them has a byte with the escape nibble, else each half
// by code_starts. The run at the last start stays open in s.
QZT_AVX2 __attribute__((always_inline)) inline uint8_t *code_starts(uint8_t *o, __m256i t0, __m256i t1,
                                                                     __m256i same0, __m256i same1, uint64_t starts,
                                                                     size_t i, open_run &s, const item_tables &tb,
                                                                     unsigned e, uint8_t esc) {
  const unsigned first = static_cast<unsigned>(std::countr_zero(starts));
  const unsigned last = 63 - static_cast<unsigned>(std::countl_zero(starts));
  const uint64_t inside = (uint64_t(1) << last) - (uint64_t(1) << first);
  const uint32_t escaped0 = escaped_bytes(t0, e), escaped1 = escaped_bytes(t1, e);
  if ((escaped0 | uint64_t(escaped1) << 32) & starts & inside) [[unlikely]] {
    const auto starts0 = static_cast<uint32_t>(starts), starts1 = static_cast<uint32_t>(starts >> 32);
    if (starts0) o = code_starts(o, t0, same0, starts0, escaped0, i, s, tb, e, esc);
    if (starts1) o = code_starts(o, t1, same1, starts1, escaped1, i + 32, s, tb, e, esc);
    return o;
  }
  uint8_t block[64];
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(block), t0);
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(block + 32), t1);
  o = emit(o, s.v, i + first - s.from, tb, e, esc);
  if (first != last) o = code_block_runs(o, t0, t1, same0, same1, starts, first, last, esc);
  s = {block[last], i + last};
  return o;
}

// Within a zero run at the zero 64 bytes at i: passes over the zero 64 bytes that follow, up to
// the first that are not, which t0, t1 become. False when fewer than 64 bytes before `to` are
// left (i is then where coding goes on).
QZT_AVX2 __attribute__((always_inline)) inline bool skip_zeros(const uint8_t *p, size_t rb, size_t &i, size_t to,
                                                                __m256i &t0, __m256i &t1) {
  for (i += 64; to - i >= 64; i += 64) {
    t0 = transformed32(p, i, rb);
    t1 = transformed32(p, i + 32, rb);
    const __m256i any = _mm256_or_si256(t0, t1);
    if (!_mm256_testz_si256(any, any)) return true;
  }
  return false;
}

// 64 transformed bytes of the coding loops and their run starts.
struct block64 {
  __m256i t0, t1, same0, same1;
  uint64_t starts;
};

// The 64 bytes at i (to - i >= 64) and their run starts; within a zero run (`zero_run`, the open
// run's byte is 0) zero 64 bytes are passed over first, moving i. False when fewer than 64 bytes
// before `to` are left after them.
QZT_AVX2 __attribute__((always_inline)) inline bool load_block64(const uint8_t *p, size_t rb, size_t &i, size_t to,
                                                                  bool zero_run, block64 &b) {
  b.t0 = transformed32(p, i, rb);
  b.t1 = transformed32(p, i + 32, rb);
  const __m256i any = _mm256_or_si256(b.t0, b.t1);
  if (zero_run & _mm256_testz_si256(any, any) && !skip_zeros(p, rb, i, to, b.t0, b.t1)) return false;
  b.same0 = _mm256_cmpeq_epi8(b.t0, transformed32(p, i - 1, rb));
  b.same1 = _mm256_cmpeq_epi8(b.t1, transformed32(p, i + 31, rb));
  b.starts = ~top_bits(b.same0, b.same1);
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
    for (block64 bl; to - i >= 64; i += 64) {
      if (!load_block64(p, rb, i, to, s.v == 0, bl)) break;
      if (!bl.starts) continue;
      o = code_starts(o, bl.t0, bl.t1, bl.same0, bl.same1, bl.starts, i, s, tb, e, esc);
      if (o >= lim && !out.settle(o, lim)) return out.failure;
    }
    // 32 bytes more when as many are left (at the end of the rows).
    if (to - i >= 32) {
      const __m256i t = transformed32(p, i, rb);
      const __m256i same = _mm256_cmpeq_epi8(t, transformed32(p, i - 1, rb));
      const uint32_t starts = ~static_cast<uint32_t>(_mm256_movemask_epi8(same));
      if (starts) o = code_starts(o, t, same, starts, i, s, tb, e, esc);
      if (o >= lim && !out.settle(o, lim)) return out.failure;
      i += 32;
    }
    if (to < n) continue;
    if (!scan_runs(win.r, i, n, s, put) || !put(s.v, s.from, n)) return out.failure;
  }
  if (ws.unreadable) return encode_result::unreadable;
  return out.finish(o);
}

// ---- the kernels of the threaded passes ----

void prepare_kernel(void *tables, unsigned e, uint8_t esc) { make_item_tables(*static_cast<item_tables *>(tables), e, esc); }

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
QZT_PASS size_t code_segment(const segment_job &j, size_t k, uint8_t *buf) {
  const size_t rb = j.rb, n = j.n;
  const uint8_t *p = j.p;
  const rows_view r{p, rb, n};
  const size_t b = k + 1 == j.count ? n : (k + 1) * j.span;  // the next segment's runs start here
  const item_tables &tb = *static_cast<const item_tables *>(j.tables);
  const unsigned e = j.e;
  const uint8_t esc = j.esc;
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
    i = first_start(r, k * j.span, b);
    if (i == b) return 0;  // the run open there is an earlier segment's
    s = {transformed(r, i), i};
    opened = i;
  }
  // 64 bytes a step as in code, then 32 more when as many are left.
  for (block64 bl; n - i >= 64; i += 64) {
    if (!load_block64(p, rb, i, n, s.v == 0, bl)) break;
    const __m256i t0 = bl.t0, t1 = bl.t1, same0 = bl.same0, same1 = bl.same1;
    uint64_t starts = bl.starts;
    if (i == opened) starts &= ~uint64_t(1);
    if (i + 64 > b) {
      // The first start at b or after ends the segment's last run.
      const uint64_t next = starts & (~uint64_t(0) << (b > i ? b - i : 0));
      if (next) {
        const unsigned q = static_cast<unsigned>(std::countr_zero(next));
        starts &= (uint64_t(1) << q) - 1;
        if (starts) o = code_starts(o, t0, t1, same0, same1, starts, i, s, tb, e, esc);
        o = emit(o, s.v, i + q - s.from, tb, e, esc);
        return static_cast<size_t>(o - buf);
      }
    }
    if (starts) o = code_starts(o, t0, t1, same0, same1, starts, i, s, tb, e, esc);
  }
  if (n - i >= 32) {
    const __m256i v = transformed32(p, i, rb);
    const __m256i same = _mm256_cmpeq_epi8(v, transformed32(p, i - 1, rb));
    uint32_t starts = ~static_cast<uint32_t>(_mm256_movemask_epi8(same));
    if (i == opened) starts &= ~1u;
    if (i + 32 > b) {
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
    i += 32;
  }
  if (scan_runs(r, i, n, s, put)) put(s.v, s.from, n);
  return static_cast<size_t>(o - buf);
}

// Whole runs on four idle processors: no gain on a 600-dpi 1-bit page of 4.3 MB (3.35 ms against
// 3.31 on one), 6 to 33 % on pages of 6.5 to 9 MB, 18 % at 2400 dpi.
constexpr pass_kernels avx2_kernels = {size_t(8) << 20, avx2_count_kernel, avx2_choose_kernel, sizeof(item_tables),
                                       prepare_kernel, code_segment, code};

}  // namespace

QZT_AVX2 encode_result qzt_encode_avx2(const rows_walk &w, stream_out &out, uint8_t &escape) {
  bool stored = false;
  if (!avx2_surely_stored(w, stored)) return encode_result::unreadable;
  if (stored) return encode_result::stored;
  unsigned e = 0;
  encode_result r;
  if (!encode_on_threads(w, avx2_kernels, out, e, r)) {
    r = avx2_count_and_choose(w, e);
    if (r == encode_result::coded) r = code(w, e, static_cast<uint8_t>(e << 4), out);
  }
  if (r == encode_result::coded) escape = static_cast<uint8_t>(e << 4);
  return r;
}

#endif
