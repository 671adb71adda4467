// The compress run's input map on both builds: reads through the whole view and through small
// windows give the file's bytes, empty and unopenable files, and QZT files written through small
// windows and in small blocks of stream byte for byte as through one view, with the bodies of the
// reference coder.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>

#include "bmp_fixture.h"
#include "input_map.h"
#include "qzt_codec.h"
#include "qzt_compress.h"
#include "reference_codec.h"
#include "test_support.h"

namespace {

// Restores the normal map when a test ends, also a failed one.
struct test_map_setting {
  explicit test_map_setting(const input_map_test &t) { set_input_map_test(t); }
  ~test_map_setting() { set_input_map_test({}); }
};

std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>(i * 131 + (i >> 9));
  return s;
}

TEST(InputMap, ReadsGiveTheFileBytesWholeAndThroughWindows) {
  ts::temp_dir dir;
  const std::string bytes = pattern(300001);
  ASSERT_TRUE(ts::write_file(dir / "in.bin", bytes));
  // 0: the default (one view); the others read through windows, the last one of 64 KiB + 3 so
  // that a read spans a window's granule boundary on Windows too.
  for (size_t limit : {size_t(0), size_t(1000), size_t(4096), size_t(65539)}) {
    SCOPED_TRACE(limit);
    test_map_setting setting({.limit = limit});
    input_map m;
    ASSERT_EQ(open_input_map((dir / "in.bin").c_str(), m), qzt_status::ok);
    ASSERT_EQ(m.size, bytes.size());
    EXPECT_EQ(m.window_size == 0, limit == 0);
    if (limit) {
      EXPECT_EQ(m.limit, limit);
    }
    const size_t most = limit ? limit : 70000;
    std::mt19937 rng(limit);
    // Forward in reads of any length up to the limit, each also reaching back as a pass that
    // needs the row above does, to the last byte of the file.
    for (size_t at = 0; at < bytes.size();) {
      const size_t len = std::min<size_t>(1 + rng() % most, bytes.size() - at);
      const size_t back = std::min<size_t>(at, most - len);
      const uint8_t *p = input_bytes(m, at - back, len + back);
      ASSERT_NE(p, nullptr) << at;
      ASSERT_EQ(std::memcmp(p, bytes.data() + at - back, len + back), 0) << at;
      at += len;
    }
    EXPECT_EQ(input_bytes(m, bytes.size() - 1, 2), nullptr);  // past the end
    EXPECT_EQ(input_map_status(m), qzt_status::ok);
  }
}

TEST(InputMap, EmptyFilesOpenWithNothingToReadOthersAreRefused) {
  ts::temp_dir dir;
  ASSERT_TRUE(ts::write_file(dir / "empty", ""));
  std::filesystem::create_directory(dir / "folder");
  for (size_t limit : {size_t(0), size_t(1000)}) {
    test_map_setting setting({.limit = limit});
    input_map empty;
    EXPECT_EQ(open_input_map((dir / "empty").c_str(), empty), qzt_status::ok);
    EXPECT_EQ(empty.size, 0u);
    EXPECT_EQ(input_map_status(empty), qzt_status::ok);
    input_map folder, missing;
    EXPECT_EQ(open_input_map((dir / "folder").c_str(), folder), qzt_status::cannot_read);
    EXPECT_EQ(open_input_map((dir / "missing").c_str(), missing), qzt_status::cannot_read);
  }
  // The compress run takes an empty file for what it is: no BMP.
  auto r = ts::run({ts::program("qzt"), "empty"}, {.cwd = dir.path});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "empty" + ts::text("\nNot a BMP file!\n"));
  EXPECT_EQ(ts::list_dir(dir.path), (std::vector<std::string>{"empty", "folder"}));
}

TEST(InputMap, QztFilesThroughWindowsAreTheFilesThroughOneView) {
  fx::bmp_spec line_art;  // coded; rows of 252 bytes, 150 KB
  line_art.width = 2001;
  line_art.height = 600;
  line_art.palette = {0xFFFFFF, 0x000000};
  line_art.colors_used = 2;
  line_art.rows.assign(252 * 600, '\0');
  for (int y = 100; y < 500; y++)
    for (int x = y % 7; x < 250; x += 9) line_art.rows[y * 252 + x] = static_cast<char>(0x3C + y);
  line_art.gap = std::string(5000, 'g');
  line_art.trailer = "trailing bytes are not kept";

  fx::bmp_spec noise;  // stored
  noise.width = 150;
  noise.height = 300;
  noise.bit_count = 24;
  noise.rows = fx::random_bytes(452 * 300, 2);

  fx::bmp_spec grey;  // two colours in 8 bits, scanned to the end
  grey.width = 999;
  grey.height = -120;
  grey.bit_count = 8;
  grey.palette = std::vector<uint32_t>(256, 0x7F7F7F);
  grey.palette[3] = 0x000000;
  grey.palette[200] = 0xFFFFFF;
  grey.rows.assign(1000 * 120, '\xC8');
  for (int i = 0; i < 120; i++) grey.rows[i * 1000 + i * 7] = 3;

  for (const auto *spec : {&line_art, &noise, &grey}) {
    ts::temp_dir dir;
    const std::string bmp = fx::make_bmp(*spec);
    SCOPED_TRACE(bmp.size());
    ASSERT_TRUE(ts::write_file(dir / "p.bmp", bmp));
    ASSERT_FALSE(failed(write_qzt((dir / "p.bmp").c_str(), (dir / "one.qzt").c_str(), "p.bmp")));
    const auto one = ts::read_file(dir / "one.qzt");
    ASSERT_TRUE(one);
    // The body against the reference coder.
    const uint32_t bits = static_cast<uint8_t>(bmp[10]) | static_cast<uint8_t>(bmp[11]) << 8 |
                          static_cast<uint8_t>(bmp[12]) << 16;
    const uint32_t rb = fx::row_bytes(spec->width, spec->bit_count), h = std::abs(spec->height);
    const ref::bytes rows(bmp.begin() + bits, bmp.begin() + bits + size_t(rb) * h);
    const auto want = ref::encode(rows, rb, h);
    EXPECT_EQ(one->substr(38 + bits), want ? std::string(want->stream.begin(), want->stream.end())
                                           : std::string(rows.begin(), rows.end()));
    // Small blocks of stream reach the file before the encoder finds that storing pays: the rows
    // then go over them, and the file ends right after the rows.
    struct window_case {
      size_t limit, block;
    };
    for (const window_case &w : {window_case{1000, 100}, window_case{65539, 7000}, window_case{0, 1}}) {
      SCOPED_TRACE(std::to_string(w.limit) + " " + std::to_string(w.block));
      test_map_setting setting({.limit = w.limit});
      qzt_encode_block(w.block);
      const qzt_outcome o = write_qzt((dir / "p.bmp").c_str(), (dir / "win.qzt").c_str(), "p.bmp");
      qzt_encode_block(256 << 10);
      ASSERT_FALSE(failed(o));
      EXPECT_EQ(ts::read_file(dir / "win.qzt"), one);
    }
  }
}

}  // namespace
