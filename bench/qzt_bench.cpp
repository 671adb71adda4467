// qzt_bench: times the QZT codec against the physical limit (memcpy of the same bytes) and a
// peer (zlib's compress2 at levels 1 and 6, and uncompress) on pictures made in memory: a
// 600-dpi A4 page of text-like line art, a blank A4 page, an 8-bit grey scanned drawing with
// noise, and a 24-bit noise photo that does not compress (the stored path). Best of several
// runs; run by hand. "qzt_bench --write-page FILE" writes the line-art page as a BMP file.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "qzt_codec.h"

namespace {

using bytes = std::vector<uint8_t>;

struct picture {
  const char *name;
  uint32_t width, height, bits, row_bytes;
  bytes rows;
};

uint32_t row_bytes_of(uint32_t width, uint32_t bits) { return (width * bits + 31) / 32 * 4; }

// White paper (bit 1 = white) with lines of text: glyphs of strokes, words and gaps, margins.
picture line_art_page() {
  picture p{"line art A4 600 dpi 1-bit", 4960, 7016, 1, row_bytes_of(4960, 1), {}};
  p.rows.assign(size_t(p.row_bytes) * p.height, 0xFF);
  std::mt19937 rng(1);
  // 96 glyphs of 6 bytes (48 pixels) by 64 rows, made of vertical and horizontal strokes.
  std::vector<bytes> glyphs(96, bytes(6 * 64, 0xFF));
  for (auto &g : glyphs) {
    for (int s = 0; s < 3; s++) {
      int x = static_cast<int>(rng() % 40), y0 = static_cast<int>(rng() % 20), y1 = 44 + static_cast<int>(rng() % 20);
      for (int y = y0; y < y1; y++)
        for (int k = 0; k < 6; k++) g[y * 6 + (x + k) / 8] &= static_cast<uint8_t>(~(0x80 >> ((x + k) % 8)));
      int hy = static_cast<int>(rng() % 64);
      for (int yy = hy; yy < std::min(64, hy + 5); yy++)
        for (int k = 0; k < 3; k++) g[yy * 6 + k + static_cast<int>(rng() % 3)] = 0x00;
    }
  }
  const uint32_t left = 600 / 8, right = (4960 - 600) / 8;
  for (uint32_t top = 700; top + 64 < p.height - 700; top += 110) {
    uint32_t x = left;
    while (x + 6 < right) {
      if (rng() % 7 == 0) {
        x += 4;  // a space between words
        continue;
      }
      const bytes &g = glyphs[rng() % glyphs.size()];
      for (uint32_t y = 0; y < 64; y++)
        std::memcpy(&p.rows[size_t(top + y) * p.row_bytes + x], &g[y * 6], 6);
      x += 6;
    }
  }
  return p;
}

picture blank_page() {
  picture p{"blank A4 600 dpi 1-bit", 4960, 7016, 1, row_bytes_of(4960, 1), {}};
  p.rows.assign(size_t(p.row_bytes) * p.height, 0xFF);
  return p;
}

// 300-dpi A4 in 256 greys: light paper with sensor noise and darker drawn lines.
picture grey_scan() {
  picture p{"grey scan A4 300 dpi 8-bit", 2480, 3508, 8, row_bytes_of(2480, 8), {}};
  p.rows.resize(size_t(p.row_bytes) * p.height);
  std::mt19937 rng(2);
  for (uint32_t y = 0; y < p.height; y++) {
    uint8_t *r = &p.rows[size_t(y) * p.row_bytes];
    for (uint32_t x = 0; x < p.row_bytes; x++) {
      bool ink = (x % 300 < 4) || (y % 250 < 3) || ((x + y) % 700 < 3);
      int base = ink ? 40 : 235;
      r[x] = static_cast<uint8_t>(base + static_cast<int>(rng() % 9) - 4);
    }
  }
  return p;
}

picture noise_photo() {
  picture p{"noise photo 24-bit (stored)", 2480, 3508, 24, row_bytes_of(2480, 24), {}};
  p.rows.resize(size_t(p.row_bytes) * p.height);
  std::mt19937_64 rng(3);
  for (size_t i = 0; i + 8 <= p.rows.size(); i += 8) {
    uint64_t v = rng();
    std::memcpy(&p.rows[i], &v, 8);
  }
  return p;
}

double best_seconds(int runs, const std::function<void()> &f) {
  double best = 1e30;
  for (int i = 0; i < runs; i++) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  return best;
}

volatile uint8_t sink;

void bench(const picture &p) {
  const size_t n = p.rows.size();
  bytes copy(n);
  double t_copy = best_seconds(9, [&] {
    std::memcpy(copy.data(), p.rows.data(), n);
    sink = copy[n / 2];
  });

  coded_stream coded;
  bool is_coded = false;
  double t_enc = best_seconds(7, [&] {
    coded_stream c;
    is_coded = qzt_encode(p.rows.data(), p.row_bytes, p.height, c);
    if (is_coded) coded = std::move(c);
  });
  const size_t out = is_coded ? coded.size : n;
  double t_dec = 0;
  if (is_coded) {
    bytes back(n);
    t_dec = best_seconds(7, [&] {
      if (qzt_decode({coded.bytes.get(), coded.size}, back.data(), p.row_bytes, p.height, coded.escape) != decode_ok)
        std::puts("decode failed");
    });
    if (back != p.rows) std::puts("decode differs");
  }

  bytes z(compressBound(static_cast<uLong>(n)));
  uLongf z1 = 0, z6 = 0;
  double t_z1 = best_seconds(3, [&] {
    z1 = static_cast<uLongf>(z.size());
    compress2(z.data(), &z1, p.rows.data(), static_cast<uLong>(n), 1);
  });
  double t_z6 = best_seconds(2, [&] {
    z6 = static_cast<uLongf>(z.size());
    compress2(z.data(), &z6, p.rows.data(), static_cast<uLong>(n), 6);
  });
  bytes unz(n);
  double t_unz = best_seconds(3, [&] {
    uLongf len = static_cast<uLongf>(n);
    uncompress(unz.data(), &len, z.data(), z6);
  });

  auto ms = [](double s) { return s * 1000; };
  auto mbs = [n](double s) { return double(n) / s / 1e6; };
  std::printf("%s: %zu bytes -> qzt %zu (%s), zlib-1 %lu, zlib-6 %lu\n", p.name, n, out,
              is_coded ? "coded" : "stored", static_cast<unsigned long>(z1), static_cast<unsigned long>(z6));
  std::printf("  %-22s %10s %10s\n", "", "ms", "MB/s");
  std::printf("  %-22s %10.3f %10.0f\n", "memcpy", ms(t_copy), mbs(t_copy));
  std::printf("  %-22s %10.3f %10.0f\n", "qzt_encode", ms(t_enc), mbs(t_enc));
  if (is_coded) std::printf("  %-22s %10.3f %10.0f\n", "qzt_decode", ms(t_dec), mbs(t_dec));
  std::printf("  %-22s %10.3f %10.0f\n", "zlib compress2 -1", ms(t_z1), mbs(t_z1));
  std::printf("  %-22s %10.3f %10.0f\n", "zlib compress2 -6", ms(t_z6), mbs(t_z6));
  std::printf("  %-22s %10.3f %10.0f\n", "zlib uncompress", ms(t_unz), mbs(t_unz));
  if (is_coded)
    std::printf("  ratios: encode/memcpy %.2f, decode/memcpy %.2f, zlib-1/encode %.1f, uncompress/decode %.1f\n\n",
                t_enc / t_copy, t_dec / t_copy, t_z1 / t_enc, t_unz / t_dec);
  else  // restoring a stored file writes the body as it was read: no decoding
    std::printf("  ratios: encode/memcpy %.2f, zlib-1/encode %.1f (stored: nothing to decode)\n\n", t_enc / t_copy,
                t_z1 / t_enc);
}

bool write_page(const char *name) {
  picture p = line_art_page();
  std::string h = "BM";
  auto le32 = [&h](uint32_t v) {
    for (int i = 0; i < 4; i++) h += static_cast<char>(v >> (8 * i));
  };
  auto le16 = [&h](uint32_t v) {
    h += static_cast<char>(v & 0xFF);
    h += static_cast<char>(v >> 8);
  };
  le32(static_cast<uint32_t>(62 + p.rows.size()));
  le32(0);
  le32(62);
  le32(40);
  le32(p.width);
  le32(p.height);
  le16(1);
  le16(1);
  le32(0);
  le32(static_cast<uint32_t>(p.rows.size()));
  le32(23622);
  le32(23622);
  le32(2);
  le32(0);
  le32(0);
  le32(0xFFFFFF);
  FILE *f = std::fopen(name, "wb");
  if (!f) return false;
  bool ok = std::fwrite(h.data(), 1, h.size(), f) == h.size() &&
            std::fwrite(p.rows.data(), 1, p.rows.size(), f) == p.rows.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write-page") == 0) return write_page(argv[2]) ? 0 : 1;
  std::printf("qzt_bench: best of several runs, %u cores, one thread\n\n", std::thread::hardware_concurrency());
  for (auto make : {line_art_page, blank_page, grey_scan, noise_photo}) bench(make());
  return 0;
}
