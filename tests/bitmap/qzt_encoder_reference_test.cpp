// The QZT encoder against the reference coder on random and structured rows, in memory and
// streaming in windows of every width, and the stream's failures of source and sink.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <utility>

#include "codec_test_support.h"
#include "qzt_codec.h"
#include "reference_codec.h"

namespace {

using namespace ct;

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

}  // namespace
