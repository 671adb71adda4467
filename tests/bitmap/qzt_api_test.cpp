// The public C interface of libqzt: files written through it against the program's own
// in-memory form, restored from memory and through a read callback (whole, row by row, in
// uneven steps, with negative strides), the information of every depth and header kind, and
// damaged files with the results that qzt -d gives them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bmp_fixture.h"
#include "qzt.h"
#include "qzt_in_memory.h"
#include "qzt_of_bmp.h"

namespace {

using bytes = std::vector<uint8_t>;

int collect(void *user, const void *p, size_t n) {
  auto *out = static_cast<bytes *>(user);
  const auto *b = static_cast<const uint8_t *>(p);
  out->insert(out->end(), b, b + n);
  return 0;
}

// Hands the file out in pieces of `step` bytes at most (a pipe's short reads).
struct piece_source {
  const bytes *file;
  size_t at = 0, step = 7;
  bool fail = false;
  static int read(void *user, void *buf, size_t wanted, size_t *got) {
    auto &s = *static_cast<piece_source *>(user);
    if (s.fail) return 1;
    const size_t n = std::min({wanted, s.step, s.file->size() - s.at});
    std::memcpy(buf, s.file->data() + s.at, n);
    s.at += n;
    *got = n;
    return 0;
  }
};

bytes as_bytes(const std::string &s) { return {s.begin(), s.end()}; }

bytes api_compress(const bytes &bmp, const char *name, unsigned threads = 0) {
  qzt_encoder *enc = nullptr;
  EXPECT_EQ(qzt_encoder_new(&enc), QZT_OK);
  EXPECT_EQ(qzt_encoder_set_threads(enc, threads), QZT_OK);
  bytes out;
  EXPECT_EQ(qzt_compress_bmp(enc, bmp.data(), bmp.size(), name, collect, &out), QZT_OK);
  qzt_encoder_free(enc);
  return out;
}

struct picture_case {
  const char *what;
  fx::bmp_spec spec;
};

fx::bmp_spec spec_of(int32_t w, int32_t h, uint16_t bits, std::string rows, std::vector<uint32_t> palette = {},
                     uint32_t header = 40) {
  return {.width = w, .height = h, .bit_count = bits, .header_size = header, .palette = std::move(palette),
          .rows = std::move(rows)};
}

std::string repeated(size_t n, const std::string &unit) {
  std::string s;
  while (s.size() < n) s += unit;
  s.resize(n);
  return s;
}

std::vector<picture_case> cases() {
  const uint32_t rb1 = fx::row_bytes(600, 1), rb8 = fx::row_bytes(37, 8), rb24 = fx::row_bytes(33, 24);
  std::vector<picture_case> c = {
      {"worked example", spec_of(8, 2, 1, std::string("\xFF\0\0\0\xFF\0\0\0", 8), {0, 0xFFFFFF})},
      {"1-bit page", spec_of(600, 150, 1, repeated(size_t(rb1) * 150, std::string("\0\0\x0F\xF0\0", 5)), {0xFFFFFF, 0})},
      {"4-bit", spec_of(13, 9, 4, repeated(size_t(fx::row_bytes(13, 4)) * 9, "\x12\x34\x44"),
                        {0, 0x800000, 0x008000, 0x000080, 0xFFFFFF})},
      {"8-bit grey", spec_of(37, 21, 8, repeated(size_t(rb8) * 21, "abcabcabcaa"))},
      {"24-bit noise (stored)", spec_of(33, 17, 24, fx::random_bytes(size_t(rb24) * 17, 5))},
      {"24-bit", spec_of(33, 17, 24, repeated(size_t(rb24) * 17, "\x10\x20\x30\x10\x20\x30\x11"))},
      {"16-bit", spec_of(10, 4, 16, repeated(size_t(fx::row_bytes(10, 16)) * 4, "\x1F\x7C"))},
      {"32-bit", spec_of(9, 5, 32, repeated(36 * 5, std::string("\x01\x02\x03\0", 4)))},
      {"core header", spec_of(16, 3, 8, repeated(16 * 3, "xyz"), {0x102030, 0x405060}, 12)},
      {"top-down", spec_of(8, -3, 8, repeated(8 * 3, "qq"), {0, 0xFFFFFF})},
  };
  // A page whose coded rows end in one zero run longer than the reader's window (a white
  // bottom margin): the run goes on after the last byte of the file has been read.
  const uint32_t rb4800 = fx::row_bytes(4800, 1);
  c.push_back({"1-bit page with a long white margin",
               spec_of(4800, 1200, 1,
                       repeated(size_t(rb4800) * 100, std::string("\0\x0F\xF0\0\0\0\x81", 7)) +
                           std::string(size_t(rb4800) * 1100, '\0'),
                       {0xFFFFFF, 0})});
  return c;
}

TEST(QztApi, VersionAndTexts) {
  EXPECT_EQ(qzt_version(), unsigned(QZT_VERSION_NUMBER));
  EXPECT_STREQ(qzt_version_text(), "1.0.0");
  EXPECT_STREQ(qzt_result_text(QZT_OK), "success");
  EXPECT_STREQ(qzt_result_text(QZT_ERROR_ROWS_CUT_SHORT), "coded rows cut short");
  EXPECT_STREQ(qzt_result_text(QZT_ERROR_SEQUENCE), "no more rows to read, or an earlier error");
  EXPECT_STREQ(qzt_result_text(static_cast<qzt_result>(999)), "unknown result");
}

// Every case: the file written through the interface is the program's, at every thread count;
// the information matches the BMP; the rows come back whole, row by row and bottom to top,
// from memory and through a callback; and qzt_reader_write_bmp gives the BMP itself.
TEST(QztApi, WritesTheProgramsBytesAndReadsThemBack) {
  for (const auto &c : cases()) {
    SCOPED_TRACE(c.what);
    const bytes bmp = as_bytes(fx::make_bmp(c.spec));
    bytes program;
    ASSERT_EQ(qzt_of_bmp(bmp, "pic.bmp", program), QZT_OK);
    for (unsigned threads : {0u, 1u, 3u}) EXPECT_EQ(api_compress(bmp, "pic.bmp", threads), program);
    const bytes file = program;
    const uint32_t rb = fx::row_bytes(c.spec.width, c.spec.bit_count);
    const uint32_t h = static_cast<uint32_t>(std::abs(c.spec.height));
    const bytes rows(bmp.end() - c.spec.rows.size(), bmp.end());

    for (int source = 0; source < 2; source++) {
      SCOPED_TRACE(source ? "callback" : "memory");
      piece_source src{&file};
      auto open = [&](qzt_reader **r) {
        src.at = 0;
        return source ? qzt_reader_from_callback(piece_source::read, &src, r)
                      : qzt_reader_from_memory(file.data(), file.size(), r);
      };
      qzt_reader *r = nullptr;
      ASSERT_EQ(open(&r), QZT_OK);
      qzt_info info;
      ASSERT_EQ(qzt_reader_info(r, &info), QZT_OK);
      EXPECT_EQ(info.width, uint32_t(c.spec.width));
      EXPECT_EQ(info.height, h);
      EXPECT_EQ(info.top_down, c.spec.height < 0);
      EXPECT_EQ(info.bits_per_pixel, c.spec.bit_count);
      EXPECT_EQ(info.row_bytes, rb);
      EXPECT_STREQ(info.name, "pic.bmp");
      EXPECT_EQ(info.bmp_size, bmp.size());
      EXPECT_EQ(bytes(info.bmp_headers, info.bmp_headers + info.bmp_headers_size), bytes(bmp.begin(), bmp.end() - rows.size()));
      EXPECT_EQ(info.x_pixels_per_metre, c.spec.header_size == 12 ? 0 : 2835);
      ASSERT_EQ(info.palette_size, c.spec.bit_count <= 8 ? c.spec.palette.size() : 0u);
      for (uint32_t k = 0; k < info.palette_size; k++) {
        const uint32_t v = c.spec.palette[k];
        EXPECT_EQ(info.palette[4 * k] | info.palette[4 * k + 1] << 8 | info.palette[4 * k + 2] << 16, v);
        EXPECT_EQ(info.palette[4 * k + 3], 0);
      }
      // Whole.
      bytes got(rows.size(), 0xEE);
      EXPECT_EQ(qzt_reader_read_image(r, got.data(), rb), QZT_OK);
      EXPECT_EQ(got, rows);
      EXPECT_EQ(qzt_reader_rows_done(r), h);
      uint8_t spare[4];
      EXPECT_EQ(qzt_reader_read_rows(r, spare, rb, 1), QZT_ERROR_SEQUENCE);
      qzt_reader_free(r);

      // In uneven steps, into a buffer with a wider pitch, last row first.
      ASSERT_EQ(open(&r), QZT_OK);
      const size_t pitch = rb + 3;
      bytes flipped(pitch * h, 0xEE);
      for (uint32_t done = 0, step = 1; done < h; step++) {
        const uint32_t n = std::min(step, h - done);
        ASSERT_EQ(qzt_reader_read_rows(r, flipped.data() + (h - 1 - done) * pitch, -ptrdiff_t(pitch), n), QZT_OK);
        done += n;
      }
      for (uint32_t y = 0; y < h; y++)
        EXPECT_EQ(0, std::memcmp(flipped.data() + (h - 1 - y) * pitch, rows.data() + y * rb, rb)) << y;
      qzt_reader_free(r);

      // The BMP file itself.
      ASSERT_EQ(open(&r), QZT_OK);
      bytes back;
      EXPECT_EQ(qzt_reader_write_bmp(r, collect, &back), QZT_OK);
      EXPECT_EQ(back, bmp);
      qzt_reader_free(r);
    }
  }
}

// Rows made into the BMP that holds them give that BMP's file.
TEST(QztApi, RowsWithPaletteAndResolutionAreTheirBmpsFile) {
  fx::bmp_spec s = spec_of(5, 3, 8, std::string("\1\2\3\4\5\0\0\0\1\1\1\1\1\0\0\0\7\7\7\2\2\0\0\0", 24),
                           {0x000000, 0x112233, 0x445566});
  s.colors_used = 3;
  s.x_ppm = 11811;
  s.y_ppm = 5906;
  bytes expected;
  ASSERT_EQ(qzt_of_bmp(as_bytes(fx::make_bmp(s)), "rows.bmp", expected), QZT_OK);
  const uint8_t palette[] = {0, 0, 0, 0, 0x33, 0x22, 0x11, 0, 0x66, 0x55, 0x44, 0};
  const uint8_t rows[] = {1, 2, 3, 4, 5, 1, 1, 1, 1, 1, 7, 7, 7, 2, 2};
  qzt_picture pic{5, 3, 0, 8, 3, palette, 11811, 5906};
  qzt_encoder *enc = nullptr;
  ASSERT_EQ(qzt_encoder_new(&enc), QZT_OK);
  bytes out;
  EXPECT_EQ(qzt_compress_rows(enc, &pic, rows, 5, "rows.bmp", collect, &out), QZT_OK);
  EXPECT_EQ(out, expected);
  // The same rows held top row first, given from the last with a negative stride: the same file.
  const uint8_t top_first[] = {7, 7, 7, 2, 2, 1, 1, 1, 1, 1, 1, 2, 3, 4, 5};
  out.clear();
  EXPECT_EQ(qzt_compress_rows(enc, &pic, top_first + 10, -5, "rows.bmp", collect, &out), QZT_OK);
  EXPECT_EQ(out, expected) << "rows given from the last";

  const struct {
    qzt_picture pic;
    const char *name;
    qzt_result want;
  } bad[] = {
      {{0, 3, 0, 8, 0, nullptr, 0, 0}, "a", QZT_ERROR_ARGUMENT},
      {{5, 3, 0, 7, 0, nullptr, 0, 0}, "a", QZT_ERROR_ARGUMENT},
      {{5, 3, 0, 1, 3, palette, 0, 0}, "a", QZT_ERROR_ARGUMENT},
      {{5, 3, 0, 24, 3, palette, 0, 0}, "a", QZT_ERROR_ARGUMENT},
      {{5, 3, 0, 8, 0, nullptr, 0, 0}, nullptr, QZT_ERROR_ARGUMENT},
      {{40000, 40000, 0, 24, 0, nullptr, 0, 0}, "a", QZT_ERROR_TOO_LARGE_FOR_QZT},
  };
  for (const auto &b : bad) {
    out.clear();
    EXPECT_EQ(qzt_compress_rows(enc, &b.pic, rows, 1 << 20, b.name, collect, &out), b.want);
    EXPECT_TRUE(out.empty());
  }
  const std::string long_name(256, 'n');
  EXPECT_EQ(qzt_compress_rows(enc, &pic, rows, 5, long_name.c_str(), collect, &out), QZT_ERROR_NAME_TOO_LONG);
  EXPECT_EQ(qzt_compress_rows(enc, &pic, rows, 5, long_name.substr(1).c_str(), collect, &out), QZT_OK);
  EXPECT_EQ(qzt_encoder_set_threads(enc, 257), QZT_ERROR_ARGUMENT);
  qzt_encoder_free(enc);
}

// Handles of their own on threads of their own: every thread writes the program's bytes and
// reads its rows back, while the others do the same (the sanitizer build checks the memory).
TEST(QztApi, DifferentHandlesOnDifferentThreads) {
  // 600 KB of rows: three segments for the encoder's threads.
  const uint32_t rb = fx::row_bytes(4800, 1);
  const bytes bmp = as_bytes(fx::make_bmp(spec_of(4800, 1000, 1, repeated(size_t(rb) * 1000, std::string("\0\0\x0F\xF0\0\x01\0", 7)),
                                                  {0xFFFFFF, 0})));
  bytes program;
  ASSERT_EQ(qzt_of_bmp(bmp, "page.bmp", program), QZT_OK);
  const bytes rows(bmp.end() - rb * 1000, bmp.end());
  constexpr int workers = 4;
  int same[workers] = {};
  std::vector<std::thread> pool;
  for (int w = 0; w < workers; w++)
    pool.emplace_back([&, w] {
      for (int round = 0; round < 5; round++) {
        const bytes file = api_compress(bmp, "page.bmp", 2);
        qzt_reader *r = nullptr;
        bytes got(rows.size());
        if (qzt_reader_from_memory(file.data(), file.size(), &r) == QZT_OK &&
            qzt_reader_read_image(r, got.data(), rb) == QZT_OK && file == program && got == rows)
          same[w]++;
        qzt_reader_free(r);
      }
    });
  for (auto &t : pool) t.join();
  for (int w = 0; w < workers; w++) EXPECT_EQ(same[w], 5) << "thread " << w;
}

// The statuses the program's checks give a BMP, in the interface's words.
TEST(QztApi, BmpsThatCannotBeCompressed) {
  qzt_encoder *enc = nullptr;
  ASSERT_EQ(qzt_encoder_new(&enc), QZT_OK);
  fx::bmp_spec compressed = spec_of(8, 2, 8, std::string(16, 'a'));
  compressed.compression = 1;
  fx::bmp_spec negative = spec_of(-8, 2, 8, std::string(16, 'a'));
  fx::bmp_spec short_rows = spec_of(8, 2, 8, std::string(10, 'a'));
  const struct {
    bytes bmp;
    qzt_result want;
  } bad[] = {
      {as_bytes("PK\3\4 not a picture"), QZT_ERROR_NOT_BMP},
      {as_bytes(fx::make_bmp(compressed)), QZT_ERROR_COMPRESSED_BMP},
      {as_bytes(fx::make_bmp(negative)), QZT_ERROR_WIDTH_NEGATIVE},
      {as_bytes(fx::make_bmp(short_rows)), QZT_ERROR_BMP_ROWS_CUT_SHORT},
  };
  for (const auto &b : bad) {
    bytes out;
    EXPECT_EQ(qzt_compress_bmp(enc, b.bmp.data(), b.bmp.size(), "x.bmp", collect, &out), b.want);
    EXPECT_TRUE(out.empty());
  }
  bytes out;
  const bytes bmp = as_bytes(fx::a_bmp());
  auto refuse = [](void *, const void *, size_t) { return 1; };
  EXPECT_EQ(qzt_compress_bmp(enc, bmp.data(), bmp.size(), "x.bmp", refuse, nullptr), QZT_ERROR_WRITE);
  EXPECT_EQ(qzt_compress_bmp(enc, nullptr, 4, "x.bmp", collect, &out), QZT_ERROR_ARGUMENT);
  EXPECT_EQ(qzt_compress_bmp(nullptr, bmp.data(), bmp.size(), "x.bmp", collect, &out), QZT_ERROR_ARGUMENT);
  qzt_encoder_free(enc);
}

// Damaged files: the result at opening (or at the rows, for what only the rows show) from
// memory, the program's in-memory restore agreeing, and through a callback.
TEST(QztApi, DamagedFilesGiveTheirResults) {
  const bytes bmp = as_bytes(fx::make_bmp(spec_of(600, 40, 1, repeated(size_t(fx::row_bytes(600, 1)) * 40, std::string("\0\x0F", 2)))));
  bytes good;
  ASSERT_EQ(qzt_of_bmp(bmp, "d.bmp", good), QZT_OK);
  auto with = [&](size_t at, uint8_t v) {
    bytes b = good;
    b[at] = v;
    return b;
  };
  const bytes coded_short(good.begin(), good.end() - 1);
  bytes cut_stream = good;  // a body that claims fewer coded bytes than the rows need
  cut_stream[24] = static_cast<uint8_t>(cut_stream[24] - 3);
  cut_stream.resize(cut_stream.size() - 3);
  bytes repeat_first = good;  // the stream begins with a repeat item
  const size_t data_at = size_t(good[4]) + good[8];  // the header offset and the BMP headers' size
  repeat_first[data_at] = repeat_first[3];
  repeat_first[data_at + 1] = 0xF0;
  const struct {
    const char *what;
    bytes file;
    qzt_result open, rows;
  } files[] = {
      {"no signature", as_bytes("BM not a qzt file"), QZT_ERROR_NOT_QZT, QZT_OK},
      {"empty", {}, QZT_ERROR_NOT_QZT, QZT_OK},
      {"header cut", bytes(good.begin(), good.begin() + 20), QZT_ERROR_HEADER_CUT_SHORT, QZT_OK},
      {"name cut", bytes(good.begin(), good.begin() + 35), QZT_ERROR_NAME_CUT_SHORT, QZT_OK},
      {"body past end", coded_short, QZT_ERROR_BODY_PAST_END, QZT_OK},
      {"headers larger than body", with(8, 0xF0), QZT_ERROR_HEADERS_LARGER_THAN_BODY, QZT_OK},
      {"rows too large for a BMP", with(19, 0x10), QZT_ERROR_TOO_LARGE_FOR_BMP, QZT_OK},
      {"coded rows cut short", cut_stream, QZT_OK, QZT_ERROR_ROWS_CUT_SHORT},
      {"repeat at start", repeat_first, QZT_OK, QZT_ERROR_REPEAT_AT_START},
  };
  bytes unended = good;
  unended.resize(40 + 300);
  std::memset(unended.data() + 32, 'n', 300);
  for (const auto &f : files) {
    SCOPED_TRACE(f.what);
    qzt_reader *r = reinterpret_cast<qzt_reader *>(&unended);
    EXPECT_EQ(qzt_reader_from_memory(f.file.data(), f.file.size(), &r), f.open);
    if (f.open != QZT_OK) {
      EXPECT_EQ(r, nullptr);
      if (f.open != QZT_ERROR_NOT_QZT) {
        bytes out;
        EXPECT_NE(restore_in_memory(f.file, UINT32_MAX, out), QZT_OK);
      }
      continue;
    }
    // The rows done before the error, from memory in one call and through a callback: fewer
    // than all, each exact.
    const size_t rb = fx::row_bytes(600, 1), bits = bmp.size() - rb * 40;
    auto rows_done_are_exact = [&](qzt_reader *reader, const bytes &rows) {
      const uint32_t done = qzt_reader_rows_done(reader);
      EXPECT_LT(done, 40u);
      EXPECT_TRUE(std::equal(rows.begin(), rows.begin() + done * rb, bmp.begin() + bits));
    };
    bytes rows(bmp.size(), 0);
    EXPECT_EQ(qzt_reader_read_image(r, rows.data(), rb), f.rows);
    rows_done_are_exact(r, rows);
    // The error stays.
    EXPECT_EQ(qzt_reader_read_rows(r, rows.data(), rb, 1), f.rows);
    qzt_reader_free(r);
    piece_source src{&f.file, 0, 5};
    ASSERT_EQ(qzt_reader_from_callback(piece_source::read, &src, &r), QZT_OK);
    std::fill(rows.begin(), rows.end(), 0);
    EXPECT_EQ(qzt_reader_read_image(r, rows.data(), rb), f.rows);
    rows_done_are_exact(r, rows);
    qzt_reader_free(r);
  }
  qzt_reader *r = nullptr;
  EXPECT_EQ(qzt_reader_from_memory(unended.data(), unended.size(), &r), QZT_ERROR_NAME_UNENDED);
  // Through a callback, the body's end shows when it is reached; a failing callback is a read error.
  piece_source src{&coded_short};
  ASSERT_EQ(qzt_reader_from_callback(piece_source::read, &src, &r), QZT_OK);
  bytes rows(bmp.size());
  EXPECT_EQ(qzt_reader_read_image(r, rows.data(), fx::row_bytes(600, 1)), QZT_ERROR_ROWS_CUT_SHORT);
  qzt_reader_free(r);
  // Noise of more than a read block, stored.
  bytes noise;
  const uint32_t noise_rb = fx::row_bytes(300, 24);
  ASSERT_EQ(qzt_of_bmp(as_bytes(fx::make_bmp(spec_of(300, 300, 24, fx::random_bytes(size_t(noise_rb) * 300, 9)))),
                       "n.bmp", noise),
            QZT_OK);
  src = {&noise, 0, 1 << 20};
  ASSERT_EQ(qzt_reader_from_callback(piece_source::read, &src, &r), QZT_OK);
  src.fail = true;
  rows.resize(size_t(noise_rb) * 300);
  EXPECT_EQ(qzt_reader_read_image(r, rows.data(), noise_rb), QZT_ERROR_READ);
  qzt_reader_free(r);
  EXPECT_EQ(qzt_reader_from_memory(nullptr, 3, &r), QZT_ERROR_ARGUMENT);
  EXPECT_EQ(qzt_reader_from_callback(nullptr, nullptr, &r), QZT_ERROR_ARGUMENT);
  EXPECT_EQ(qzt_reader_info(nullptr, nullptr), QZT_ERROR_ARGUMENT);
}

}  // namespace
