// The codec tests' pictures and streams through libqzt's public interface.
#include "codec_through_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "qzt.h"
#include "qzt_codec.h"

namespace api_check {

namespace {

// Appends each block to the byte vector passed as user, so the blocks join up in call order;
// returning 0 lets the compressor go on.
int collect(void *user, const void *p, size_t n) {
  auto *out = static_cast<bytes *>(user);
  out->insert(out->end(), static_cast<const uint8_t *>(p), static_cast<const uint8_t *>(p) + n);
  return 0;
}

// Little-endian read; the top byte is widened to unsigned first, since shifting a value of 128 or
// more by 24 would not fit an int.
uint32_t le32(const bytes &b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

// Stores the low 32 bits, lowest byte first, and drops higher ones: 34 becomes 34, 0, 0, 0.
void put32(bytes &b, size_t at, uint64_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A read callback that hands out at most 3 bytes a call, so the 32-byte header alone takes at
// least 11 calls. At the end it reports 0 bytes and still returns 0.
struct pieces {
  const bytes *file;
  size_t at = 0;
  static int read(void *user, void *buf, size_t wanted, size_t *got) {
    auto &s = *static_cast<pieces *>(user);
    const size_t n = std::min({wanted, size_t(3), s.file->size() - s.at});
    std::memcpy(buf, s.file->data() + s.at, n);
    s.at += n;
    *got = n;
    return 0;
  }
};

// Puts the internal decoder's result in the public interface's terms, so that both can be compared
// directly.
qzt_result result_of_decode(int r) {
  if (r == decode_short) return QZT_ERROR_ROWS_CUT_SHORT;
  if (r == decode_repeat_at_start) return QZT_ERROR_REPEAT_AT_START;
  return r == decode_ok ? QZT_OK : QZT_ERROR_ARGUMENT;
}

}  // namespace

// Compresses the rows with one thread and with three, and expects the in-memory encoder's outcome
// from both. Pictures that are empty, over 4 MB or with rows not a multiple of 4 bytes are passed
// over.
void encodes_as(const bytes &p, size_t rb, size_t h, bool coded, const bytes &stream, uint8_t escape) {
  if (rb % 4 != 0 || h == 0 || rb == 0 || p.size() > (size_t(4) << 20)) return;
  const qzt_picture pic{static_cast<uint32_t>(rb), static_cast<uint32_t>(h), 0, 8, 0, nullptr, 0, 0};
  for (unsigned threads : {1u, 3u}) {
    qzt_encoder *enc = nullptr;
    ASSERT_EQ(qzt_encoder_new(&enc), QZT_OK);
    ASSERT_EQ(qzt_encoder_set_threads(enc, threads), QZT_OK);
    bytes out;
    const qzt_result r = qzt_compress_rows(enc, &pic, p.data(), static_cast<ptrdiff_t>(rb), "t.bmp", collect, &out);
    qzt_encoder_free(enc);
    ASSERT_EQ(r, QZT_OK);
    ASSERT_GE(out.size(), 32u);
    // Bit 0 of byte 2 marks rows stored as they are, without coding.
    EXPECT_EQ(out[2] & 1, coded ? 0 : 1) << "threads " << threads;
    // The pixel data starts at the sum of these two lengths.
    const size_t data = le32(out, 4) + le32(out, 8);
    const bytes got(out.begin() + static_cast<ptrdiff_t>(data), out.end());
    if (coded) {
      EXPECT_EQ(out[3], escape) << "threads " << threads;
      EXPECT_TRUE(got == stream) << "threads " << threads;
    } else {
      EXPECT_TRUE(got == p) << "threads " << threads;
    }
  }
}

// Wraps the bare stream in a hand-built file and expects the public reader to end as the internal
// decoder did. Byte 2 stays 0, which marks the rows as coded, and the length at 8 stays 0, so the
// data starts at 34 + 0 = 34.
void decodes_as(const bytes &stream, size_t rb, size_t h, uint8_t escape, int result, const bytes &rows) {
  if (uint64_t(rb) * h > (uint64_t(16) << 20)) return;
  bytes file(32, 0);
  file[0] = 'B';
  file[1] = 'C';
  file[3] = escape;
  put32(file, 4, 34);  // the name "x" and its zero byte
  put32(file, 12, rb);
  put32(file, 16, h);
  put32(file, 20, rb);
  put32(file, 24, stream.size());
  file.push_back('x');
  file.push_back(0);
  file.insert(file.end(), stream.begin(), stream.end());
  const qzt_result want = result_of_decode(result);
  for (int source = 0; source < 2; source++) {
    SCOPED_TRACE(source ? "read callback, row by row" : "memory, whole");
    qzt_reader *r = nullptr;
    pieces src{&file};
    ASSERT_EQ(source ? qzt_reader_from_callback(pieces::read, &src, &r)
                     : qzt_reader_from_memory(file.data(), file.size(), &r),
              QZT_OK);
    bytes got(rb * h + 1, 0xAB);  // a guard byte past the rows
    qzt_result res = QZT_OK;
    if (source == 0) {
      res = qzt_reader_read_image(r, got.data(), static_cast<ptrdiff_t>(rb));
    } else {
      // Stops at the first failing row, so that a later call cannot replace its result.
      for (size_t y = 0; y < h && res == QZT_OK; y++)
        res = qzt_reader_read_rows(r, got.data() + y * rb, static_cast<ptrdiff_t>(rb), 1);
    }
    qzt_reader_free(r);
    EXPECT_EQ(res, want);
    EXPECT_EQ(got.back(), 0xAB) << "the reader wrote past the rows";
    got.pop_back();
    // After a failure only the result and the guard byte are compared, not the rows left in the
    // buffer.
    if (want == QZT_OK) {
      EXPECT_TRUE(got == rows);
    }
  }
}

}  // namespace api_check
