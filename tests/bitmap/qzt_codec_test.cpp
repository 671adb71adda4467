// The QZT codec's items and edges: the worked examples, single runs, the stop at N, the escape.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "codec_test_support.h"
#include "qzt_codec.h"
#include "reference_codec.h"

namespace {

using namespace ct;

bytes repeat(const bytes &row, size_t times) {
  bytes r;
  for (size_t i = 0; i < times; i++) r.insert(r.end(), row.begin(), row.end());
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

}  // namespace
