// The QZT codec: the worked examples, the items of single runs, the stop at N, the fast
// encoder and decoder against the plain reference on random and structured rows, and the
// decoder fed in pieces into small windows against the whole-buffer one. CTest runs this
// suite twice: on the encoder that the processor gets, and with QZT_CODEC_PLAIN set, on the plain
// one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "qzt_codec.h"
#include "reference_codec.h"
#ifdef QZT_CODEC_THROUGH_API
#include "codec_through_api.h"
#endif

namespace {

using ref::bytes;

struct encoded {
  bool coded = false;
  bytes stream;
  uint8_t escape = 0;
};

// Rows read through views: each view is a fresh copy of exactly the bytes asked for, returned
// biased, so that a read outside the window is a read outside its block (which the sanitizer
// build reports). Checks every request against the source's rules; view number fail_at (from 0)
// is refused.
struct window_source {
  const bytes *rows;
  size_t limit;
  size_t fail_at = SIZE_MAX;
  size_t views = 0;
  std::unique_ptr<uint8_t[]> window;

  static const uint8_t *view(void *ctx, size_t lo, size_t hi) {
    auto &s = *static_cast<window_source *>(ctx);
    EXPECT_LT(lo, hi);
    EXPECT_LE(hi, s.rows->size());
    EXPECT_LE(hi - lo, s.limit);
    if (s.views++ == s.fail_at || lo >= hi || hi > s.rows->size()) return nullptr;
    s.window = std::make_unique<uint8_t[]>(hi - lo);
    std::memcpy(s.window.get(), s.rows->data() + lo, hi - lo);
    return reinterpret_cast<const uint8_t *>(reinterpret_cast<uintptr_t>(s.window.get()) - lo);
  }
  row_source source() { return {limit, view, this}; }
};

// Collects the stream; block number fail_at (from 0) is refused, and nothing may come after.
struct collecting_sink {
  bytes got;
  size_t fail_at = SIZE_MAX, blocks = 0, after_failure = 0;

  static bool put(void *ctx, const uint8_t *b, size_t len) {
    auto &s = *static_cast<collecting_sink *>(ctx);
    EXPECT_GT(len, 0u);
    if (s.blocks > s.fail_at) s.after_failure++;
    if (s.blocks++ == s.fail_at) return false;
    s.got.insert(s.got.end(), b, b + len);
    return true;
  }
  stream_sink sink() { return {put, this}; }
};

struct streamed {
  encode_result result = encode_result::no_memory;
  bytes stream;
  uint8_t escape = 0;
  uint64_t size = 0;
  size_t views = 0, blocks = 0, after_failure = 0;
};

// qzt_encode_stream in windows of `limit` bytes and blocks of `block`; view number view_fail and
// block number block_fail (from 0) are refused.
streamed encode_stream(const bytes &p, size_t rb, size_t h, size_t limit, size_t block = 256 << 10,
                       size_t view_fail = SIZE_MAX, size_t block_fail = SIZE_MAX) {
  window_source src{&p, limit, view_fail};
  collecting_sink out;
  out.fail_at = block_fail;
  row_source rows = src.source();
  stream_sink sink = out.sink();
  streamed r;
  qzt_encode_block(block);
  r.result = qzt_encode_stream(rows, static_cast<uint32_t>(rb), static_cast<uint32_t>(h), sink, r.escape, r.size);
  qzt_encode_block(256 << 10);
  r.stream = out.got;
  r.views = src.views;
  r.blocks = out.blocks;
  r.after_failure = out.after_failure;
  if (r.result == encode_result::coded) {
    EXPECT_EQ(r.size, r.stream.size());
  }
  if (r.result == encode_result::stored) {
    EXPECT_TRUE(p.empty() || r.stream.size() < p.size()) << "a stored picture's sink had N bytes";
  }
  return r;
}

// The in-memory encoder; every picture but the largest (of 16 MB) also goes through the
// streaming one, in one view with one block and in narrow windows (the narrowest the encoder
// takes, or for long rows three rows each) with blocks of a few bytes, which must give the same.
encoded encode(const bytes &p, size_t rb, size_t h) {
  coded_stream c;
  encoded r;
  r.coded = qzt_encode(p.data(), static_cast<uint32_t>(rb), static_cast<uint32_t>(h), c);
  if (r.coded) {
    r.stream.assign(c.bytes.get(), c.bytes.get() + c.size);
    r.escape = c.escape;
  }
  // On three threads in the smallest segments (a row and a block) and in segments of about
  // 1,000 bytes: the in-memory encoder and the streaming one in one view.
  for (size_t segment : {size_t(1), size_t(1000)}) {
    if (p.size() > (size_t(4) << 20)) break;
    qzt_encode_threads(3, segment);
    coded_stream t;
    const bool coded = qzt_encode(p.data(), static_cast<uint32_t>(rb), static_cast<uint32_t>(h), t);
    streamed st = encode_stream(p, rb, h, SIZE_MAX, 7);
    qzt_encode_threads(0, 0);
    EXPECT_EQ(coded, r.coded) << "segment " << segment;
    EXPECT_EQ(st.result, r.coded ? encode_result::coded : encode_result::stored) << "segment " << segment;
    if (coded && r.coded) {
      EXPECT_EQ(t.escape, r.escape);
      EXPECT_TRUE(bytes(t.bytes.get(), t.bytes.get() + t.size) == r.stream) << "segment " << segment;
    }
    if (r.coded) {
      EXPECT_EQ(st.escape, r.escape);
      EXPECT_TRUE(st.stream == r.stream) << "segment " << segment;
    }
  }
  for (size_t limit : {SIZE_MAX, rb < 4096 ? rb + 129 : 3 * rb}) {
    if (p.size() > (size_t(4) << 20)) break;
    streamed st = encode_stream(p, rb, h, limit, limit == SIZE_MAX ? 256 << 10 : 5);
    EXPECT_EQ(st.result, r.coded ? encode_result::coded : encode_result::stored) << "window limit " << limit;
    if (r.coded) {
      EXPECT_EQ(st.escape, r.escape);
      EXPECT_TRUE(st.stream == r.stream) << "window limit " << limit;
    }
  }
#ifdef QZT_CODEC_THROUGH_API
  api_check::encodes_as(p, rb, h, r.coded, r.stream, r.escape);
#endif
  return r;
}

bytes decode(const bytes &s, size_t rb, size_t h, uint8_t escape, int *result = nullptr) {
  bytes p(rb * h + 1, 0xAB);  // one guard byte past the rows
  int r = qzt_decode(s, p.data(), static_cast<uint32_t>(rb), static_cast<uint32_t>(h), escape);
  if (result) *result = r;
  EXPECT_EQ(p.back(), 0xAB) << "decoder wrote past the rows";
  p.pop_back();
#ifdef QZT_CODEC_THROUGH_API
  api_check::decodes_as(s, rb, h, escape, r, p);
#endif
  return p;
}

bytes repeat(const bytes &row, size_t times) {
  bytes r;
  for (size_t i = 0; i < times; i++) r.insert(r.end(), row.begin(), row.end());
  return r;
}

// Rows whose transform is t.
bytes rows_of(const bytes &t, size_t rb) { return ref::untransform(t, rb); }

bytes cat(std::initializer_list<bytes> parts) {
  bytes r;
  for (const bytes &b : parts) r.insert(r.end(), b.begin(), b.end());
  return r;
}
bytes fill(size_t n, uint8_t v) { return bytes(n, v); }

struct worked_case {
  const char *what;
  bytes rows;
  size_t rb, h;
  bool coded;
  uint8_t escape;
  bytes stream;
};

// The switch: QZT_CODEC_PLAIN (set by CTest for the second run) and qzt_codec_force_plain give
// the plain encoder; otherwise a processor with AVX2 (as the compiler's own check sees it) gets
// the vector one.
TEST(QztCodec, RunsTheEncoderThatTheSwitchChooses) {
  const char *env = std::getenv("QZT_CODEC_PLAIN");
  const bool plain_wanted = env && *env && std::string(env) != "0";
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
#else
  const bool avx2 = false;
#endif
  EXPECT_EQ(qzt_codec_path(), avx2 && !plain_wanted ? codec_path::avx2 : codec_path::plain);
  qzt_codec_force_plain(true);
  EXPECT_EQ(qzt_codec_path(), codec_path::plain);
  bytes p = repeat({0x00, 0x55, 0x00, 0x55, 0x00, 0x55, 0x00, 0x55}, 2);
  EXPECT_EQ(encode(p, 8, 2).stream, (bytes{0x00, 0x55, 0x10, 0xE5, 0x17}));
  qzt_codec_force_plain(false);
  EXPECT_EQ(qzt_codec_path(), avx2 && !plain_wanted ? codec_path::avx2 : codec_path::plain);
}

TEST(QztCodec, WorkedExamplesCodeAndComeBack) {
  const worked_case cases[] = {
      {"8 x 2, 00 55 pattern", repeat({0x00, 0x55, 0x00, 0x55, 0x00, 0x55, 0x00, 0x55}, 2), 8, 2, true,
       0x10, {0x00, 0x55, 0x10, 0xE5, 0x17}},
      {"4 x 3, 12 34 56 78", repeat({0x12, 0x34, 0x56, 0x78}, 3), 4, 3, true, 0x30,
       {0x12, 0x26, 0x62, 0x2E, 0x37}},
      {"4 x 2, all FF", fill(8, 0xFF), 4, 2, true, 0x10, {0xFF, 0x16}},
      {"4 x 1, 01 02 03 04 does not pay", {1, 2, 3, 4}, 4, 1, false, 0, {}},
      {"a.bmp rows", repeat({0xFF, 0, 0, 0}, 2), 4, 2, true, 0x10, {0xFF, 0xFF, 0x15}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    encoded e = encode(c.rows, c.rb, c.h);
    ASSERT_EQ(e.coded, c.coded);
    if (!c.coded) continue;
    EXPECT_EQ(e.escape, c.escape);
    EXPECT_EQ(e.stream, c.stream);
    EXPECT_EQ(decode(e.stream, c.rb, c.h, e.escape), c.rows);
  }
}

// One run each, with the escape fixed by the nibbles present; the transformed bytes t are given
// and the rows built from them.
TEST(QztCodec, ItemsOfSingleRuns) {
  struct run_case {
    const char *what;
    bytes t;
    size_t rb;
    uint8_t escape;
    bytes stream;
  };
  const run_case cases[] = {
      {"run of 2", cat({fill(2, 0x77), fill(6, 0)}), 8, 0x10, {0x77, 0x77, 0x15}},
      {"run of 3", cat({fill(3, 0x77), fill(6, 0)}), 9, 0x10, {0x77, 0x10, 0xE1, 0x15}},
      {"run of 17", fill(17, 0x77), 17, 0x10, {0x77, 0x10, 0xEF}},
      {"run of 26", fill(26, 0x77), 26, 0x10, {0x77, 0x10, 0xF8}},
      {"run of 27", fill(27, 0x77), 27, 0x10, {0x77, 0x10, 0xFC, 0x19}},
      {"run of 257", fill(257, 0x77), 257, 0x10, {0x77, 0x10, 0xFC, 0xFF}},
      {"run of 258", fill(258, 0x77), 258, 0x10, {0x77, 0x10, 0xFB, 0x01, 0x00}},
      {"run of 65537", fill(65537, 0x77), 65537, 0x10, {0x77, 0x10, 0xFB, 0xFF, 0xFF}},
      {"run of 65538", fill(65538, 0x77), 65538, 0x10, {0x77, 0x10, 0xFA, 0x01, 0x00, 0x00}},
      {"single zero is a literal", cat({{0x01, 0x00, 0x02}, fill(13, 0)}), 16, 0x10,
       {0x01, 0x00, 0x02, 0x1C}},
      {"2 zeros", cat({{0x01}, fill(2, 0)}), 3, 0x10, {0x01, 0x11}},
      {"16 zeros", cat({{0x01}, fill(16, 0)}), 17, 0x10, {0x01, 0x1F}},
      {"17 zeros", cat({{0x01}, fill(17, 0)}), 18, 0x10, {0x01, 0x10, 0x10}},
      {"225 zeros", cat({{0x01}, fill(225, 0)}), 226, 0x10, {0x01, 0x10, 0xE0}},
      {"226 zeros", cat({{0x01}, fill(226, 0)}), 227, 0x10, {0x01, 0x10, 0xFF, 0x00, 0xE1}},
      {"65536 zeros", cat({{0x01}, fill(65536, 0)}), 65537, 0x10, {0x01, 0x10, 0xFF, 0xFF, 0xFF}},
      {"65537 zeros", cat({{0x01}, fill(65537, 0)}), 65538, 0x10,
       {0x01, 0x10, 0xFE, 0x01, 0x00, 0x00}},
      {"all zero is one zero run", fill(40, 0), 8, 0x10, {0x10, 0x27}},
      {"the escape byte itself", cat({{0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xA0, 0xB0,
                                       0xC0, 0xD0, 0xE0, 0xF0}, fill(40, 0)}),
       55, 0x10, {0x10, 0x00, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0,
                  0xF0, 0x10, 0x27}},
      {"escape nibble with low bits", cat({{0x1F, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xA0, 0xB0,
                                            0xC0, 0xD0, 0xE0, 0xF0}, fill(40, 0)}),
       55, 0x10, {0x10, 0x0F, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0,
                  0xF0, 0x10, 0x27}},
      {"run across rows", cat({fill(3, 0), fill(4, 0x55), {0}}), 4, 0x10, {0x12, 0x55, 0x10, 0xE2, 0x00}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    bytes p = rows_of(c.t, c.rb);
    size_t h = c.t.size() / c.rb;
    ASSERT_EQ(h * c.rb, c.t.size());
    encoded e = encode(p, c.rb, h);
    ASSERT_TRUE(e.coded);
    EXPECT_EQ(e.escape, c.escape);
    EXPECT_EQ(e.stream, c.stream);
    EXPECT_EQ(decode(e.stream, c.rb, h, e.escape), p);
  }
}

TEST(QztCodec, LongRunsUseFourByteCounts) {
  const size_t n = 16777218;  // m = n - 2 and zero count n - 1 both need four bytes
  bytes t = fill(n, 0x33);
  bytes p = rows_of(t, n / 2);
  encoded e = encode(p, n / 2, 2);
  ASSERT_TRUE(e.coded);
  EXPECT_EQ(e.stream, (bytes{0x33, 0x10, 0xF9, 0x01, 0x00, 0x00, 0x00}));
  EXPECT_EQ(decode(e.stream, n / 2, 2, e.escape), p);

  bytes z = cat({{0x07}, fill(n - 1, 0)});
  p = rows_of(z, n / 2);
  e = encode(p, n / 2, 2);
  ASSERT_TRUE(e.coded);
  EXPECT_EQ(e.stream, (bytes{0x07, 0x10, 0xFD, 0x01, 0x00, 0x00, 0x00}));
  EXPECT_EQ(decode(e.stream, n / 2, 2, e.escape), p);
}

// A stream of N - 1 bytes is kept, one of N bytes is not: literals of distinct neighbours cost
// one byte each, and two zeros at the end save one. Small pictures, and large ones where the
// encoder's count of runs decides before coding.
TEST(QztCodec, StopsAtTheSizeOfTheRows) {
  for (size_t n : {30, 64 * 70, 101 * 51}) {
    SCOPED_TRACE(n);
    bytes literals;
    for (size_t i = 0; i < n; i++) literals.push_back(static_cast<uint8_t>(0x21 + (i % 5) * 0x20));
    bytes t_n1(literals.begin(), literals.end() - 2);
    t_n1.push_back(0);
    t_n1.push_back(0);  // n - 2 literals and one zero item: N - 1
    const size_t rb = n == 30 ? 30 : n % 64 == 0 ? 64 : 101;
    EXPECT_FALSE(encode(rows_of(literals, rb), rb, n / rb).coded);
    encoded short_one = encode(rows_of(t_n1, rb), rb, n / rb);
    ASSERT_TRUE(short_one.coded);
    EXPECT_EQ(short_one.stream.size(), n - 1);
  }
  EXPECT_FALSE(encode({}, 0, 5).coded);
  EXPECT_FALSE(encode({}, 4, 0).coded);
}

// The same edge with zero runs and escaped literals: two runs of 64 zeros save 62 bytes each,
// and each literal of the escape nibble costs one more; with 124 of them the stream has N
// bytes, with 123 it has N - 1.
TEST(QztCodec, StopsAtTheSizeOfTheRowsWithZeroRunsAndEscapes) {
  const size_t rb = 64, h = 70, n = rb * h;
  for (size_t escaped : {124, 123}) {
    SCOPED_TRACE(escaped);
    bytes t(n, 0);
    size_t others = 0, ones = 0;
    for (size_t i = 0; i < n; i++) {
      if ((i >= 1000 && i < 1064) || (i >= 3000 && i < 3064)) continue;
      if (i % 10 == 5 && ones < escaped) {
        t[i] = static_cast<uint8_t>(0x10 | (ones++ % 16));
      } else {
        unsigned k = 2 + others++ % 14;
        t[i] = static_cast<uint8_t>(k << 4 | k);
      }
    }
    bytes p = rows_of(t, rb);
    encoded got = encode(p, rb, h);
    ASSERT_EQ(got.coded, escaped == 123);
    if (got.coded) {
      EXPECT_EQ(got.escape, 0x10);
      EXPECT_EQ(got.stream.size(), n - 1);
    }
  }
}

// Pictures that almost do not pay, built from pieces of known cost: single bytes (1 byte of
// stream), escaped single bytes (2), zero pairs (1), pairs (2), escaped pairs (4), zero runs and
// repeats of other bytes of many lengths. Random pieces are chosen so that the stream stays
// within a few bytes of the rows' length, and the last pieces make it exactly N (stored) or
// N - 1 (coded), wherever the runs fall in the encoder's blocks.
TEST(QztCodec, StopsAtTheSizeOfTheRowsInNoisyPictures) {
  std::mt19937 rng(4242);
  std::uniform_int_distribution<int> byte(0, 255);
  int checked = 0;
  for (size_t rb : {37, 64, 100, 333}) {
    for (int round = 0; round < 12; round++) {
      const size_t h = 20 + static_cast<size_t>(byte(rng)) % 40, n = rb * h;
      const long target = round % 2 ? -1 : 0;  // stream bytes minus row bytes
      bytes t;
      long delta = 0;
      unsigned next = 0;  // literals cycle through 0x22, 0x33, ..., 0xFF so neighbours differ
      auto literal = [&] {
        unsigned k = 2 + next++ % 14;
        return static_cast<uint8_t>(k << 4 | k);
      };
      auto piece = [&](uint8_t v, size_t len, long d) {
        t.insert(t.end(), len, v);
        t.push_back(literal());  // a separator, so that no two pieces join
        delta += d;
      };
      while (t.size() + 150 < n) {
        int pick = byte(rng);
        if (pick < 150) {
          piece(literal(), 1, 0);
        } else if (pick < 158) {
          piece(static_cast<uint8_t>(0x10 | (byte(rng) & 15)), 1, 1);  // escaped
        } else if (pick < 175 && delta >= target) {
          piece(0, 2, -1);
        } else if (pick < 190) {
          piece(literal(), 2, 0);
        } else if (pick < 194 && delta < target) {
          piece(static_cast<uint8_t>(0x10 | (byte(rng) & 15)), 2, 2);  // escaped pair
        } else if (pick < 210) {
          piece(0, 1, 0);
        } else if (pick < 214 && delta >= target) {
          size_t len = 3 + static_cast<size_t>(byte(rng)) % (byte(rng) < 32 && t.size() + 400 < n ? 60 : 6);
          if (pick % 2) {  // zero run: E + n or E, n
            piece(0, len, (len <= 16 ? 1 : 2) - long(len));
          } else {  // repeat of m = len - 2: literal, E, E0 + m or E, FC, m
            piece(literal(), len, (len - 2 <= 24 ? 3 : 4) - long(len));
          }
        } else {
          piece(literal(), 1, 0);
        }
      }
      // Close the gap: escaped single bytes raise the balance, zero pairs lower it, single
      // bytes fill.
      while (delta < target && t.size() + 2 <= n) piece(static_cast<uint8_t>(0x1A), 1, 1);
      while (delta > target && t.size() + 3 <= n) piece(0, 2, -1);
      while (t.size() < n) t.push_back(literal());
      ASSERT_EQ(t.size(), n);
      ASSERT_EQ(delta, target) << "rb " << rb << " round " << round;
      SCOPED_TRACE(testing::Message() << "rb " << rb << " round " << round);
      bytes p = rows_of(t, rb);
      auto want = ref::encode(p, rb, h);
      ASSERT_EQ(want.has_value(), target < 0) << (want ? want->stream.size() : 0) << " " << n << " esc " << int(want ? want->escape : 0);
      if (want) {
        ASSERT_EQ(want->escape, 0x10);
        ASSERT_EQ(want->stream.size(), n - 1);
      }
      encoded got = encode(p, rb, h);
      ASSERT_EQ(got.coded, want.has_value());
      if (want) {
        ASSERT_EQ(got.stream, want->stream);
      }
      checked++;
    }
  }
  EXPECT_EQ(checked, 48);
}

// Large pictures at the edge of storing, where a single pass over the rows can tell that coding
// does not pay: distinct neighbours cost one byte each, each escaped one two, each zero pair
// one. With c escaped bytes and z zero pairs the stream has N + c - z bytes; z = c + 1, c, c - 1
// give N - 1 (coded), N and N + 1 (stored). The escaped bytes sit in the first row, where every
// run start is counted, or are spread over the picture, where only a sample of them is.
TEST(QztCodec, StoresLargePicturesOnlyWhenCodingDoesNotPay) {
  std::mt19937 rng(99);
  int checked = 0;
  for (size_t rb : {333, 1000, 4800}) {
    const size_t h = 300000 / rb + 7, n = rb * h, c = 20;
    for (bool in_first_row : {true, false}) {
      for (int over : {-1, 0, 1}) {
        const unsigned e = 1 + static_cast<unsigned>(rng() % 15);
        SCOPED_TRACE(testing::Message() << "rb " << rb << " e " << e << " first row " << in_first_row
                                        << " stream - N " << over);
        std::vector<int> kind(n, 0);  // 0 literal, 1 escaped literal, 2 first byte of a zero pair
        if (in_first_row) {
          // Each other nibble more often than the escape nibble among the counted starts.
          for (size_t k = 0; k < c; k++) kind[5 + 16 * k] = 1;
        } else {
          for (size_t k = 0; k < c;) {
            size_t at = rb + 2 + rng() % (n - rb - 4);
            if (kind[at - 1] == 0 && kind[at] == 0 && kind[at + 1] == 0) kind[at] = 1, k++;
          }
        }
        const size_t z = c - static_cast<size_t>(over);
        for (size_t k = 0; k < z;) {
          size_t at = rb + 2 + rng() % (n - rb - 6);
          bool free_here = true;
          for (size_t q = at - 1; q <= at + 2; q++) free_here = free_here && kind[q] == 0;
          if (free_here) kind[at] = 2, k++;
        }
        bytes t(n);
        unsigned next = 0;
        for (size_t i = 0; i < n; i++) {
          if (kind[i] == 2) {
            t[i] = t[i + 1] = 0;
            kind[i + 1] = 3;
            i++;
            continue;
          }
          if (kind[i] == 1) {
            t[i] = static_cast<uint8_t>(e << 4 | (i & 15));
            continue;
          }
          unsigned k = 1 + next++ % 15;
          while (k == e || (i > 0 && t[i - 1] >> 4 == k)) k = 1 + next++ % 15;
          t[i] = static_cast<uint8_t>(k << 4 | (next & 15));
        }
        bytes p = rows_of(t, rb);
        auto want = ref::encode(p, rb, h);
        ASSERT_EQ(want.has_value(), over < 0);
        if (want) {
          ASSERT_EQ(want->escape, e << 4);
          ASSERT_EQ(want->stream.size(), n - 1);
        }
        encoded got = encode(p, rb, h);
        ASSERT_EQ(got.coded, want.has_value());
        if (want) {
          EXPECT_EQ(got.stream, want->stream);
        }
        checked++;
      }
    }
  }
  EXPECT_EQ(checked, 18);
}

TEST(QztCodec, EveryEscapeNibbleIsChosenWhenItIsRarest) {
  for (unsigned e = 1; e < 16; e++) {
    SCOPED_TRACE(e);
    bytes t;
    for (unsigned k = 1; k < 16; k++)
      if (k != e) t.push_back(static_cast<uint8_t>(k << 4 | k));
    t.push_back(static_cast<uint8_t>(e << 4 | 3));  // once; every other nibble twice or more
    for (unsigned k = 1; k < 16; k++)
      if (k != e) t.push_back(static_cast<uint8_t>(k << 4));
    t.insert(t.end(), 64, 0);
    bytes p = rows_of(t, t.size());
    encoded got = encode(p, t.size(), 1);
    ASSERT_TRUE(got.coded);
    EXPECT_EQ(got.escape, e << 4);
    auto want = ref::encode(p, t.size(), 1);
    ASSERT_TRUE(want);
    EXPECT_EQ(got.stream, want->stream);
    EXPECT_EQ(decode(got.stream, t.size(), 1, got.escape), p);
  }
}

// Rows of many shapes: random bytes, sparse line art, rows repeating with small changes, long
// runs that cross rows, bytes of every high nibble.
bytes structured(std::mt19937 &rng, size_t n, int kind, size_t rb) {
  bytes p(n);
  std::uniform_int_distribution<int> byte(0, 255);
  switch (kind) {
    case 0:
      for (auto &b : p) b = static_cast<uint8_t>(byte(rng));
      break;
    case 1:  // sparse: mostly zero, some set bits
      for (auto &b : p) b = byte(rng) < 12 ? static_cast<uint8_t>(1u << (byte(rng) & 7)) : 0;
      break;
    case 2: {  // each row the row above with a few changes
      for (size_t i = 0; i < n; i++) {
        if (i < rb) p[i] = static_cast<uint8_t>(byte(rng) < 128 ? 0xFF : byte(rng));
        else p[i] = byte(rng) < 8 ? static_cast<uint8_t>(byte(rng)) : p[i - rb];
      }
      break;
    }
    case 3: {  // runs of random length and value, across rows
      size_t i = 0;
      while (i < n) {
        size_t len = 1 + static_cast<size_t>(byte(rng)) * (byte(rng) < 40 ? 37 : 1);
        uint8_t v = static_cast<uint8_t>(byte(rng) < 100 ? 0 : byte(rng));
        for (size_t k = 0; k < len && i < n; k++) p[i++] = v;
      }
      break;
    }
    default: {  // few values, all nibbles, ragged
      const uint8_t vals[] = {0x00, 0x00, 0x00, 0x10, 0x2F, 0x3C, 0x4B, 0x5A, 0x69, 0x78,
                              0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0, 0xFF};
      for (auto &b : p) b = vals[byte(rng) % std::size(vals)];
      break;
    }
  }
  return p;
}

// The encoder gives the reference's stream (or stores when it does), and the decoder gives the
// rows back.
void expect_like_reference(const bytes &p, size_t rb, size_t h, int &compared, int &coded) {
  auto want = ref::encode(p, rb, h);
  compared++;
  coded += want.has_value();
  encoded got = encode(p, rb, h);
  ASSERT_EQ(got.coded, want.has_value());
  if (!want) return;
  ASSERT_EQ(got.escape, want->escape);
  ASSERT_EQ(got.stream, want->stream);
  ASSERT_EQ(decode(got.stream, rb, h, got.escape), p);
}

TEST(QztCodec, MatchesTheReferenceOnRandomAndStructuredRows) {
  std::mt19937 rng(12345);
  int compared = 0, coded = 0;
  for (size_t rb = 1; rb <= 64; rb++) {
    for (size_t h : {1, 2, 3, 7, 20}) {
      for (int kind = 0; kind < 5; kind++) {
        bytes p = structured(rng, rb * h, kind, rb);
        SCOPED_TRACE(testing::Message() << "rb " << rb << " h " << h << " kind " << kind);
        expect_like_reference(p, rb, h, compared, coded);
        if (HasFatalFailure()) return;
      }
    }
  }
  // Larger pictures, odd row lengths among them: many blocks of 32 bytes, rows past the first
  // long enough for the decoder's wide copies.
  for (size_t rb : {31, 32, 33, 63, 65, 101, 255, 620, 1001, 4096}) {
    for (int kind = 0; kind < 5; kind++) {
      size_t h = 3 + (rb * 7 + kind) % 61;
      bytes p = structured(rng, rb * h, kind, rb);
      SCOPED_TRACE(testing::Message() << "rb " << rb << " h " << h << " kind " << kind);
      expect_like_reference(p, rb, h, compared, coded);
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_GT(coded, compared / 3);  // the shapes exercise the coded path, not only storing
}

// Pictures of many rows in which each nibble in turn is the rarest, with bytes of that nibble
// scattered as single bytes, pairs and runs, so that escaped literals and items sit in every
// position of the encoder's blocks and of the decoder's 8-byte groups.
TEST(QztCodec, EveryEscapeNibbleInLargePictures) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> byte(0, 255);
  int compared = 0, coded = 0;
  for (unsigned e = 1; e < 16; e++) {
    for (size_t rb : {40, 97}) {
      SCOPED_TRACE(testing::Message() << "e " << e << " rb " << rb);
      const size_t h = 300;
      bytes t(rb * h);
      for (size_t i = 0; i < t.size();) {
        int pick = byte(rng);
        size_t len;
        uint8_t v = 0;
        if (pick < 8) {
          len = 1 + static_cast<size_t>(byte(rng)) * 3;  // long zero runs across rows
        } else if (pick < 80) {
          len = 1 + static_cast<size_t>(byte(rng)) % 20;
        } else if (pick < 88) {
          v = static_cast<uint8_t>(e << 4 | (byte(rng) & 15));  // the rare nibble: single or pair
          len = 1 + static_cast<size_t>(byte(rng)) % 2;
        } else {
          unsigned k = 1 + byte(rng) % 14;
          if (k >= e) k++;
          v = static_cast<uint8_t>(k << 4 | (byte(rng) & 15));
          len = 1 + static_cast<size_t>(byte(rng)) % 6;
        }
        for (size_t q = 0; q < len && i < t.size(); q++) t[i++] = v;
      }
      size_t count[16] = {};
      for (uint8_t b : t) count[b >> 4]++;
      for (unsigned k = 1; k < 16; k++)
        ASSERT_TRUE(k == e || count[k] > count[e]) << "the picture's rarest nibble is not " << e;
      ASSERT_GT(count[e], 0u);
      bytes p = rows_of(t, rb);
      expect_like_reference(p, rb, h, compared, coded);
      if (HasFatalFailure()) return;
      EXPECT_EQ(encode(p, rb, h).escape, e << 4);
    }
  }
  EXPECT_EQ(coded, compared);
}

// The streaming encoder against the reference, in windows of every width from the narrowest it
// takes (a row, the byte before, and two blocks of 64) up to all rows at once, so that window
// ends fall in runs of every kind, at row ends and block edges, with blocks of output from 1 byte
// up. A picture is also made of runs far longer than a window: a zero run and a repeat that go on
// through many windows, and a head whose last run does.
bytes long_runs(std::mt19937 &rng, size_t n, size_t rb) {
  bytes t(n, 0);
  std::uniform_int_distribution<int> byte(0, 255);
  size_t i = 0;
  for (; i < rb - 2 && i < n; i++) t[i] = static_cast<uint8_t>(byte(rng));
  while (i < n) {
    const size_t len = 1 + static_cast<size_t>(byte(rng)) * (byte(rng) < 64 ? 40 : 1);
    const uint8_t v = static_cast<uint8_t>(byte(rng) < 90 ? 0 : byte(rng) < 200 ? 0x77 : byte(rng));
    for (size_t k = 0; k < len && i < n; k++) t[i++] = v;
  }
  return rows_of(t, rb);
}

// A photograph's transform: mostly single bytes and pairs (zeros among them), some longer runs
// and a few bytes of the escape nibble 0xE in every block, which still pays.
bytes photo_like(std::mt19937 &rng, size_t n, size_t rb) {
  bytes t;
  std::uniform_int_distribution<int> byte(0, 255);
  while (t.size() < n) {
    const int pick = byte(rng);
    const size_t len = pick < 200 ? 1 : pick < 235 ? 2 : 3 + static_cast<size_t>(byte(rng)) % 30;
    uint8_t v = static_cast<uint8_t>(byte(rng));
    if (v >> 4 == 0xE) v ^= 0x30;
    if (byte(rng) < 60) v = 0;
    if (byte(rng) < 3) v = static_cast<uint8_t>(0xE0 | (byte(rng) & 15));
    if (!t.empty() && t.back() == v) v ^= 0x01;  // no two pieces join
    t.insert(t.end(), std::min(len, n - t.size()), v);
  }
  return rows_of(t, rb);
}

TEST(QztCodec, StreamMatchesTheReferenceInWindowsOfEveryWidth) {
  struct window_case {
    const char *what;
    size_t rb, h;
    int kind;  // structured's kinds; 5: runs longer than the windows; 6: like a photograph
  };
  const window_case cases[] = {
      {"short rows, random bytes", 7, 900, 0},
      {"sparse line art", 13, 700, 1},
      {"rows repeating with changes", 100, 90, 2},
      {"runs of every length across rows", 61, 300, 3},
      {"few values, every nibble", 33, 300, 4},
      {"runs longer than the windows", 40, 800, 5},
      {"rows of one byte", 1, 6000, 5},
      {"long rows", 3000, 7, 2},
      {"photograph", 333, 60, 6},
  };
  const size_t blocks[] = {1, 3, 64, 1000, 256 << 10};
  std::mt19937 rng(2024);
  int compared = 0, coded = 0;
  for (const auto &c : cases) {
    const size_t n = c.rb * c.h, least = c.rb + 129;
    const bytes p = c.kind == 5   ? long_runs(rng, n, c.rb)
                    : c.kind == 6 ? photo_like(rng, n, c.rb)
                                  : structured(rng, n, c.kind, c.rb);
    const auto want = ref::encode(p, c.rb, c.h);
    if (c.kind == 6) {
      ASSERT_TRUE(want && want->escape == 0xE0 && want->stream.size() > n / 2) << "not a photograph's stream";
    }
    const size_t limits[] = {least, least + 1, least + 31, least + 32, least + 63, least + 64, least + 100,
                             2 * c.rb + 200, 3 * c.rb + 777, n - 1, n, SIZE_MAX};
    for (size_t k = 0; k < std::size(limits); k++) {
      const size_t limit = limits[k], block = blocks[k % std::size(blocks)];
      SCOPED_TRACE(testing::Message() << c.what << ", limit " << limit << ", block " << block);
      streamed got = encode_stream(p, c.rb, c.h, limit, block);
      ASSERT_EQ(got.result, want ? encode_result::coded : encode_result::stored);
      if (limit < n / 4) {
        EXPECT_GT(got.views, 8u);  // the windows were narrow indeed
      }
      compared++;
      if (!want) continue;
      coded++;
      EXPECT_EQ(got.escape, want->escape);
      ASSERT_TRUE(got.stream == want->stream);
      if (block < 64) {
        EXPECT_GT(got.blocks, want->stream.size() / 300);
      }
    }
    // A window that cannot hold the row above, the byte before and two blocks is too narrow.
    EXPECT_EQ(encode_stream(p, c.rb, c.h, least - 1).result, encode_result::no_memory) << c.what;
  }
  EXPECT_GT(coded, compared / 2);
}

// A source that cannot give a view ends the coding with unreadable, in any pass; a sink that
// refuses a block ends it with write_failed, and gets nothing more; the sink only ever gets the
// stream's first bytes. So in narrow windows, and in one view on three threads in small
// segments. With no rows the result is stored, with nothing read or written.
TEST(QztCodec, StreamReportsFailuresOfTheSourceAndTheSink) {
  std::mt19937 rng(5);
  const size_t rb = 50, h = 400, n = rb * h;
  const bytes p = long_runs(rng, n, rb);
  const auto want = ref::encode(p, rb, h);
  ASSERT_TRUE(want);
  auto is_prefix = [&](const bytes &b) {
    return b.size() <= want->stream.size() && std::equal(b.begin(), b.end(), want->stream.begin());
  };
  for (bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "on three threads" : "in windows");
    const size_t limit = threaded ? SIZE_MAX : rb + 129 + 640, block = 4;
    qzt_encode_threads(threaded ? 3 : 1, 1000);
    streamed clean = encode_stream(p, rb, h, limit, block);
    ASSERT_EQ(clean.result, encode_result::coded);
    ASSERT_TRUE(clean.stream == want->stream);
    ASSERT_GT(clean.views, threaded ? 1u : 20u);
    ASSERT_GT(clean.blocks, 5u);
    for (size_t fail : {size_t(0), size_t(1), clean.views / 2, clean.views - 1}) {
      SCOPED_TRACE(testing::Message() << "view " << fail << " of " << clean.views << " fails");
      streamed got = encode_stream(p, rb, h, limit, block, fail);
      EXPECT_EQ(got.result, encode_result::unreadable);
      EXPECT_EQ(got.views, fail + 1);  // no view is asked for after the one refused
      EXPECT_TRUE(is_prefix(got.stream));
    }
    for (size_t fail : {size_t(0), size_t(1), clean.blocks - 1}) {
      SCOPED_TRACE(testing::Message() << "block " << fail << " of " << clean.blocks << " fails");
      streamed got = encode_stream(p, rb, h, limit, block, SIZE_MAX, fail);
      EXPECT_EQ(got.result, encode_result::write_failed);
      EXPECT_EQ(got.blocks, fail + 1);
      EXPECT_EQ(got.after_failure, 0u);
      EXPECT_TRUE(is_prefix(got.stream));
    }
    qzt_encode_threads(0, 0);
  }
  const bytes none;
  for (auto [w, hh] : {std::pair<size_t, size_t>{0, 5}, {4, 0}}) {
    streamed empty = encode_stream(none, w, hh, 200);
    EXPECT_EQ(empty.result, encode_result::stored);
    EXPECT_EQ(empty.views + empty.blocks, 0u);
  }
  // One row longer than the window: its head cannot be read in one view.
  EXPECT_EQ(encode_stream(p, n, 1, n - 1).result, encode_result::no_memory);
}

// Streams of random items for rows of rb x h bytes: literals (some of the escape nibble), long
// stretches of literals, every kind of escape item with short and long counts, counts past the
// end of the rows.
bytes random_stream(std::mt19937 &rng, uint8_t esc, size_t items) {
  std::uniform_int_distribution<int> byte(0, 255);
  bytes s;
  for (size_t k = 0; k < items; k++) {
    int pick = byte(rng) % 5;
    if (pick == 0) {
      s.push_back(static_cast<uint8_t>(byte(rng)));
    } else if (pick == 4) {
      // A stretch of up to 70 literals, as in pictures that do not compress well, so that the
      // decoder's wide literal steps run.
      for (int q = byte(rng) % 70; q >= 0; q--) {
        const auto v = static_cast<uint8_t>(byte(rng));
        s.push_back((v & 0xF0) == esc ? static_cast<uint8_t>(v ^ 0x80) : v);
      }
    } else {
      s.push_back(esc);
      int d = pick == 1 ? byte(rng) : 0xE1 + byte(rng) % 31;
      s.push_back(static_cast<uint8_t>(d));
      if (d >= 0xF9) {
        size_t nb = d <= 0xFC ? 0xFD - d : 0x101 - d;
        for (size_t q = 0; q < nb; q++) s.push_back(static_cast<uint8_t>(q + 1 == nb ? byte(rng) : 0));
      }
    }
  }
  return s;
}

// The fast decoder gives what the reference gives, or the same failure.
TEST(QztCodec, DecoderMatchesTheReferenceOnRandomStreams) {
  std::mt19937 rng(777);
  std::uniform_int_distribution<int> byte(0, 255);
  int decoded = 0;
  for (int round = 0; round < 4000; round++) {
    const bool large = round % 2;  // rows of 32 bytes and more, long enough for the wide copies
    size_t rb = large ? 32 + static_cast<size_t>(byte(rng)) % 70 : 1 + static_cast<size_t>(byte(rng)) % 40;
    size_t h = large ? 5 + static_cast<size_t>(byte(rng)) % 30 : 1 + static_cast<size_t>(byte(rng)) % 9;
    uint8_t esc = static_cast<uint8_t>((1 + byte(rng) % 15) << 4);
    size_t items = large ? static_cast<size_t>(byte(rng)) * 4 : static_cast<size_t>(byte(rng)) % 30;
    bytes s = random_stream(rng, esc, items);
    SCOPED_TRACE(round);
    auto want = ref::decode(s, rb, h, esc);
    int r = 0;
    bytes got = decode(s, rb, h, esc, &r);
    ASSERT_EQ(r == decode_ok, want.has_value());
    if (want) {
      decoded++;
      ASSERT_EQ(got, *want);
    }
  }
  EXPECT_GT(decoded, 1000);
}

// The piece-wise decoder's run: the stream in pieces of `piece` bytes into a window of
// `window` bytes; the rows it hands on, its result (of the feed that failed, or of finish), and
// its largest block.
struct pieces_result {
  int result = decode_ok;
  bytes rows;
  size_t largest = 0;
};

bool collect(void *ctx, const uint8_t *b, size_t len) {
  auto *g = static_cast<pieces_result *>(ctx);
  g->rows.insert(g->rows.end(), b, b + len);
  g->largest = std::max(g->largest, len);
  return true;
}

pieces_result decode_in_pieces(const bytes &s, size_t rb, size_t h, uint8_t escape, size_t piece, size_t window) {
  pieces_result got;
  qzt_decoder d;
  EXPECT_TRUE(qzt_decoder_start(d, static_cast<uint32_t>(rb), static_cast<uint32_t>(h), escape, window));
  const stream_sink sink{collect, &got};
  for (size_t at = 0; at < s.size(); at += piece) {
    // Each piece in a block of its own size, so that reading past it is caught.
    const size_t len = std::min(piece, s.size() - at);
    std::unique_ptr<uint8_t[]> own(new uint8_t[len]);
    std::memcpy(own.get(), s.data() + at, len);
    got.result = qzt_decoder_feed(d, own.get(), len, sink);
    if (got.result != decode_ok) return got;
  }
  got.result = qzt_decoder_finish(d);
  return got;
}

TEST(QztCodec, DecoderRefusesBrokenStreams) {
  struct broken {
    const char *what;
    bytes stream;
    size_t rb, h;
    int result;
  };
  const broken cases[] = {
      {"empty", {}, 4, 1, decode_short},
      {"ends before N", {0x01, 0x02}, 4, 1, decode_short},
      {"lone escape", {0x01, 0x10}, 4, 1, decode_short},
      {"count missing", {0x01, 0x10, 0xFC}, 4, 1, decode_short},
      {"count cut short", {0x01, 0x10, 0xFD, 0x00, 0x00}, 4, 1, decode_short},
      {"repeat first", {0x10, 0xE1, 0x01, 0x02}, 4, 1, decode_repeat_at_start},
      {"long repeat first", {0x10, 0xFC, 0x02, 0x01}, 4, 1, decode_repeat_at_start},
      {"long repeat first, count cut", {0x10, 0xF9, 0x00}, 4, 1, decode_short},
      {"ends after a window is full", cat({bytes(500, 0x22), {0x10, 0xFF, 0x10}}), 100, 50, decode_short},
      {"zero run too long is cut", {0x01, 0x10, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF}, 4, 2, decode_ok},
      {"repeat too long is cut", {0x01, 0x10, 0xF9, 0xFF, 0xFF, 0xFF, 0xFF}, 4, 2, decode_ok},
      {"bytes after N are not read", {0x01, 0x02, 0x03, 0x04, 0x10}, 4, 1, decode_ok},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    int r = 1;
    bytes got = decode(c.stream, c.rb, c.h, 0x10, &r);
    EXPECT_EQ(r, c.result);
    auto want = ref::decode(c.stream, c.rb, c.h, 0x10);
    EXPECT_EQ(want.has_value(), c.result == decode_ok);
    if (want && r == decode_ok) {
      EXPECT_EQ(got, *want);
    }
    // The piece-wise decoder, in pieces of 1 byte and up and in the smallest window.
    for (size_t piece : {1, 2, 100}) {
      pieces_result p = decode_in_pieces(c.stream, c.rb, c.h, 0x10, piece, c.rb + 1);
      EXPECT_EQ(p.result, c.result) << "piece " << piece;
      if (want && p.result == decode_ok) {
        EXPECT_EQ(p.rows, *want) << "piece " << piece;
      }
    }
  }
}

// Every stream of the corpus, in pieces of 1 byte and up, into windows from a row and a byte
// up: the same rows as the whole-buffer decoder and the reference, or the same failure; the
// rows handed on in blocks no larger than the window.
void expect_like_whole(const bytes &s, size_t rb, size_t h, uint8_t escape) {
  int whole_result = 0;
  const bytes whole = decode(s, rb, h, escape, &whole_result);
  auto want = ref::decode(s, rb, h, escape);
  ASSERT_EQ(whole_result == decode_ok, want.has_value());
  if (want) {
    ASSERT_EQ(whole, *want);
  }
  const size_t n = rb * h;
  for (size_t window : {rb + 1, rb + 7, 2 * rb + 300, size_t(4096), n}) {
    for (size_t piece : {size_t(1), size_t(2), size_t(3), size_t(5), size_t(7), size_t(16), size_t(61), size_t(1000),
                         s.size() + 1}) {
      SCOPED_TRACE(testing::Message() << "window " << window << " piece " << piece);
      pieces_result got = decode_in_pieces(s, rb, h, escape, piece, window);
      ASSERT_EQ(got.result, whole_result);
      if (whole_result != decode_ok) continue;
      ASSERT_EQ(got.rows, whole);
      ASSERT_LE(got.largest, std::max(window, rb + 1));
    }
  }
}

TEST(QztDecoder, PiecesAndWindowsGiveWhatTheWholeDecoderGives) {
  std::mt19937 rng(2024);
  std::uniform_int_distribution<int> byte(0, 255);
  int coded = 0, failed = 0;
  // Streams of the reference coder for pictures of every shape, the rows long enough for the
  // wide copies among them.
  for (size_t rb : {1, 3, 31, 32, 40, 97, 333}) {
    for (int kind = 0; kind < 5; kind++) {
      const size_t h = 2 + (rb * 5 + kind) % 23;
      bytes p = structured(rng, rb * h, kind, rb);
      auto c = ref::encode(p, rb, h);
      if (!c) continue;
      SCOPED_TRACE(testing::Message() << "picture rb " << rb << " h " << h << " kind " << kind);
      coded++;
      expect_like_whole(c->stream, rb, h, c->escape);
      if (HasFatalFailure()) return;
    }
  }
  // Random items, many of them broken: streams that end early, repeats at the start, counts
  // past the end of the rows.
  for (int round = 0; round < 300; round++) {
    const bool large = round % 2;
    size_t rb = large ? 32 + static_cast<size_t>(byte(rng)) % 70 : 1 + static_cast<size_t>(byte(rng)) % 40;
    size_t h = large ? 5 + static_cast<size_t>(byte(rng)) % 30 : 1 + static_cast<size_t>(byte(rng)) % 9;
    uint8_t esc = static_cast<uint8_t>((1 + byte(rng) % 15) << 4);
    bytes s = random_stream(rng, esc, large ? static_cast<size_t>(byte(rng)) * 4 : static_cast<size_t>(byte(rng)) % 30);
    SCOPED_TRACE(testing::Message() << "random stream " << round);
    int r = 0;
    decode(s, rb, h, esc, &r);
    failed += r != decode_ok;
    expect_like_whole(s, rb, h, esc);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(coded, 15);
  EXPECT_GT(failed, 50);
}

// Runs that span many windows, continued in each, with their items cut at every byte: zero runs
// and repeats with 4-byte counts, in the first row and below it, and a count past the end.
TEST(QztDecoder, LongRunsSpanManyWindows) {
  struct run_case {
    const char *what;
    bytes stream;
    size_t rb, h;
  };
  const run_case cases[] = {
      {"zeros from the start", {0x10, 0xFD, 0x00, 0x01, 0x86, 0x9F}, 1000, 100},
      {"repeat in the first row and on", {0x07, 0x10, 0xF9, 0x00, 0x01, 0x86, 0x9E}, 1000, 100},
      {"literals, then zeros below", cat({bytes(40, 0x35), {0x10, 0xFE, 0x01, 0x86, 0x77}}), 40, 2500},
      {"repeat below, then bytes", cat({bytes(40, 0x35), {0x10, 0xFA, 0x01, 0x00, 0x00}, bytes(40000, 0x46)}), 80, 1319},
      {"count past the end", {0x01, 0x10, 0xF9, 0xFF, 0xFF, 0xFF, 0xFF}, 333, 300},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    int r = 0;
    decode(c.stream, c.rb, c.h, 0x10, &r);
    ASSERT_EQ(r, decode_ok);
    expect_like_whole(c.stream, c.rb, c.h, 0x10);
  }
}

TEST(QztDecoder, NoRowsAndARefusingSink) {
  // No rows: nothing is read, nothing handed on.
  pieces_result none = decode_in_pieces({0x10}, 0, 7, 0x10, 1, 1);
  EXPECT_EQ(none.result, decode_ok);
  EXPECT_TRUE(none.rows.empty());
  // A sink that refuses ends the decoding.
  qzt_decoder d;
  ASSERT_TRUE(qzt_decoder_start(d, 4, 2, 0x10, 1));
  const stream_sink refuse{[](void *, const uint8_t *, size_t) { return false; }, nullptr};
  const bytes s = {0x01, 0x02, 0x03, 0x04, 0x05, 0x17};
  EXPECT_EQ(qzt_decoder_feed(d, s.data(), s.size(), refuse), decode_write_failed);
}

}  // namespace
