// The QZT codec tests' shared helpers (codec_test_support.h); with QZT_CODEC_THROUGH_API defined
// each picture and stream also goes through libqzt's public interface.
#include "codec_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>

#ifdef QZT_CODEC_THROUGH_API
#include "codec_through_api.h"
#endif

namespace ct {

namespace {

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

}  // namespace

streamed encode_stream(const bytes &p, size_t rb, size_t h, size_t limit, size_t block,
                       size_t view_fail, size_t block_fail) {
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

bytes decode(const bytes &s, size_t rb, size_t h, uint8_t escape, int *result) {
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

bytes rows_of(const bytes &t, size_t rb) { return ref::untransform(t, rb); }

bytes cat(std::initializer_list<bytes> parts) {
  bytes r;
  for (const bytes &b : parts) r.insert(r.end(), b.begin(), b.end());
  return r;
}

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

}  // namespace ct
