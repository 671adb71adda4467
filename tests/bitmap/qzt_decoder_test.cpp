// The QZT decoder against the reference on random and broken streams, and fed in pieces into
// small windows against the whole-buffer one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

#include "codec_test_support.h"
#include "qzt_codec.h"
#include "reference_codec.h"

namespace {

using namespace ct;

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
