// qzt_bench: times the QZT codec (the encoder that the processor gets, and the plain one) against
// a plain copy of the same bytes (the limit) and against lz4, zstd and zlib at their fast levels
// (the peers) on four pictures made in memory, and prints a table of times and ratios.
//
//   qzt_bench                  the whole table
//   qzt_bench --bmp FILE       writes the line-art page as a 1-bit BMP file
//   qzt_bench --loop PIC OP N  runs one step N times, for perf stat or callgrind
//                              (PIC: lineart blank grey photo; OP: memcpy encode decode)
//   qzt_bench --threads BMP    times qzt_encode of the pixel rows of an uncompressed BMP file
//                              on one thread and on four, with each encoder
#include <lz4.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "qzt_codec.h"

namespace {

using bytes = std::vector<uint8_t>;

// One test image: rows holds row_bytes * height bytes, one pixel row after another, each row
// padded to a multiple of 4 bytes. Code that steps through rows must use row_bytes, not the width,
// as its stride.
struct picture {
  const char *name;
  const char *what;
  uint32_t width, height, bits;
  uint32_t row_bytes;
  bytes rows;
};

// A xorshift generator: the same seed gives the same pictures on each run, so times and sizes can
// be compared between runs. The state must not start at 0, since shifts and xors of 0 stay 0.
struct rng {
  uint64_t s;
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<uint32_t>(s >> 16);
  }
  // Yields 0 to n - 1, by remainder, so n must be above 0.
  int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
};

// Rounds the bits of a row up to whole 32-bit words, as BMP lays its rows out. 4960 pixels of 1
// bit give (4960 + 31) / 32 = 155 words, so 620 bytes; a single 1-bit pixel still takes 4.
uint32_t row_bytes_of(uint32_t width, uint32_t bits) { return (width * bits + 31) / 32 * 4; }

// ---- 1-bit pages: bit 1 is white (palette entry 1), the leftmost pixel is the top bit ----

struct bitmap1 {
  // rb is the stride in bytes. The pixels belong to the picture, so its rows must keep their size
  // and outlive this view while something is drawn.
  uint32_t w, h, rb;
  bytes *rows;
  // Clears one bit, so drawing the same pixel twice does no harm. For x = 10 the byte is 1 and the
  // mask 0x80 >> 2 = 0x20. Pixels off the page are dropped here, which lets the shapes below run
  // over an edge without checks of their own.
  void black(int x, int y) {
    if (x < 0 || y < 0 || x >= int(w) || y >= int(h)) return;
    (*rows)[size_t(y) * rb + size_t(x) / 8] &= static_cast<uint8_t>(~(0x80u >> (x % 8)));
  }
  // The end coordinates are exclusive: box(0, 0, 6, 6) is 6 pixels wide and high, and a box whose
  // end is not past its start draws nothing.
  void box(int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) black(x, y);
  }
  // Draws an ellipse outline by testing each pixel of the surrounding rectangle, widened by pen so
  // that the outer half of the stroke is not cut off. rx and ry are divisors and must not be 0.
  void ring(int cx, int cy, int rx, int ry, int pen) {
    for (int y = cy - ry - pen; y <= cy + ry + pen; y++)
      for (int x = cx - rx - pen; x <= cx + rx + pen; x++) {
        double dx = double(x - cx) / rx, dy = double(y - cy) / ry;
        // d is 1 on the outline itself, whatever the two radii are.
        double d = std::sqrt(dx * dx + dy * dy);
        // Scaling by the smaller radius turns the relative distance into rough pixels. With rx
        // 250, ry 350 and pen 5, the pixel at cx + 252 gives d = 1.008, so 0.008 * 250 = 2, under
        // 2.5, and is inked. Along the longer axis the stroke comes out somewhat thicker.
        if (std::fabs(d - 1.0) * std::min(rx, ry) < pen / 2.0) black(x, y);
      }
  }
  // Stamps a square pen at each step along the longer axis, so neighbouring stamps overlap or
  // touch and the line has no gaps.
  void line(int x0, int y0, int x1, int y1, int pen) {
    int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int k = 0; k <= steps; k++) {
      // A line with equal ends has 0 steps; the max keeps the division valid and one stamp is
      // still drawn.
      int x = x0 + (x1 - x0) * k / std::max(steps, 1), y = y0 + (y1 - y0) * k / std::max(steps, 1);
      // Subtracting pen / 2 from pen keeps odd pens at full width: pen 5 covers x - 2 up to, not
      // including, x + 3.
      box(x - pen / 2, y - pen / 2, x + pen - pen / 2, y + pen - pen / 2);
    }
  }
};

// A glyph: a few strokes in a cell of 44 x 64 pixels (x-height 42, ascender 64), stroke 7.
struct glyph {
  // Width in pixels, and also the stride of ink; make_font picks 30 to 51.
  int w;
  std::vector<uint8_t> ink;  // w x 64
};

// Builds 60 random glyphs. The generator is shared with the caller, who goes on drawing from it,
// so one draw more or less in here changes the later glyphs and the whole text of the page.
std::vector<glyph> make_font(rng &r) {
  std::vector<glyph> font;
  for (int g = 0; g < 60; g++) {
    glyph gl;
    gl.w = 30 + r.below(22);
    gl.ink.assign(size_t(gl.w) * 64, 0);
    std::vector<uint8_t> &ink = gl.ink;  // one byte per pixel, 1 = ink
    // Strokes may reach past the cell; this clips them, so that ink is not written out of range or
    // into the next row.
    auto dot = [&](int x, int y) {
      if (x >= 0 && y >= 0 && x < gl.w && y < 64) ink[size_t(y) * gl.w + x] = 1;
    };
    auto bar = [&](int x0, int y0, int x1, int y1) {
      for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) dot(x, y);
    };
    // One glyph in three, on average, starts at the top of the cell; the others start at 22, which
    // leaves 64 - 22 = 42 rows.
    int top = r.below(3) == 0 ? 0 : 22;  // ascender or x-height
    int strokes = 1 + r.below(3);
    for (int s = 0; s < strokes; s++) {
      switch (r.below(4)) {
        case 0: {  // stem
          int x = r.below(gl.w - 7);
          bar(x, top, x + 7, 64);
          break;
        }
        case 1: {  // bar
          int y = 22 + r.below(36);
          bar(0, y, gl.w, y + 6);
          break;
        }
        case 2: {  // bowl
          // An elliptical ring in the lower part of the cell. Vertically it reaches 7 pixels
          // inward and 1 outward from a radius of 19, so d runs from about 0.63 to 1.05. The
          // smallest width, 30, still gives rx = 12, so the divisor stays above 0.
          int cx = gl.w / 2, cy = 43, rx = gl.w / 2 - 3, ry = 19;
          for (int y = 0; y < 64; y++)
            for (int x = 0; x < gl.w; x++) {
              double dx = double(x - cx) / rx, dy = double(y - cy) / ry;
              double d = std::sqrt(dx * dx + dy * dy);
              if (d > 1.0 - 7.0 / ry && d < 1.0 + 1.0 / ry) dot(x, y);
            }
          break;
        }
        default: {  // diagonal
          for (int y = top; y < 64; y++) {
            // Moves from the left edge towards the right one as y goes down. With top 22 and width
            // 30, the last row has x = 41 * 23 / 42 = 22, and the 7-pixel stroke ends at 29,
            // inside the cell.
            int x = (y - top) * (gl.w - 7) / (64 - top);
            bar(x, y, x + 7, y + 1);
          }
          break;
        }
      }
    }
    font.push_back(std::move(gl));
  }
  return font;
}

// Starts from an all-white page and blackens pixels from the top down, line by line, using one
// generator for the font and the text. The fixed seed makes the page the same for the table, the
// loop mode and the BMP file.
picture make_line_art() {
  picture p{"lineart", "1-bit A4 600 dpi, text and drawings", 4960, 7016, 1, 0, {}};
  p.row_bytes = row_bytes_of(p.width, 1);
  p.rows.assign(size_t(p.row_bytes) * p.height, 0xFF);
  bitmap1 b{p.width, p.height, p.row_bytes, &p.rows};
  rng r{0x9E3779B97F4A7C15ull};
  std::vector<glyph> font = make_font(r);
  const int left = 600, right = 4960 - 600;
  int y = 600;
  int line_no = 0;
  while (y + 100 < 7016 - 600) {
    line_no++;
    // Tested before the text cases because the figure takes 1300 rows rather than the 100 of a
    // line, and so must advance y by itself.
    if (line_no == 24) {  // one figure: a frame with circles and a few slanted lines
      int fh = 1200;
      b.box(left, y, right, y + 6);
      b.box(left, y + fh - 6, right, y + fh);
      b.box(left, y, left + 6, y + fh);
      b.box(right - 6, y, right, y + fh);
      for (int k = 0; k < 4; k++) b.ring(left + 500 + k * 900, y + 600, 250 + 40 * k, 350, 5);
      for (int k = 0; k < 5; k++) b.line(left + 40, y + 100 + k * 250, right - 40, y + 1100 - k * 200, 4);
      y += fh + 100;
      continue;
    }
    if (line_no % 17 == 3) {  // a rule
      b.box(left, y + 40, right, y + 46);
      y += 100;
      continue;
    }
    int x = left + (line_no % 9 == 1 ? 200 : 0);  // paragraph indent
    // Every ninth line ends halfway, at 600 + 3760 / 2 = 2480, like the last line of a paragraph;
    // the line after it is the one that is indented.
    int end = line_no % 9 == 0 ? left + (right - left) / 2 : right;
    while (x < end - 60) {
      int word = 2 + r.below(8);
      // Letters are placed while x is under end - 60. The widest glyph is 51 pixels, so a letter
      // that starts there also ends before the margin, even when this cuts a word short.
      for (int c = 0; c < word && x < end - 60; c++) {
        const glyph &g = font[size_t(r.below(int(font.size())))];
        for (int gy = 0; gy < 64; gy++)
          for (int gx = 0; gx < g.w; gx++)
            if (g.ink[size_t(gy) * g.w + gx]) b.black(x + gx, y + gy);
        x += g.w + 8;
      }
      x += 30;
    }
    y += 100;
  }
  return p;
}

// The same size as the line-art page, but each byte is 0xFF: the extreme case of repetition.
picture make_blank() {
  picture p{"blank", "1-bit A4 600 dpi, white", 4960, 7016, 1, 0, {}};
  p.row_bytes = row_bytes_of(p.width, 1);
  p.rows.assign(size_t(p.row_bytes) * p.height, 0xFF);
  return p;
}

// An 8-bit grey scan of a line drawing at 300 dpi: paper of grey 235 and ink of grey 40, each
// pixel with a little sensor noise.
picture make_grey() {
  picture p{"grey", "8-bit A4 300 dpi, scanned drawing", 2480, 3508, 8, 0, {}};
  p.row_bytes = row_bytes_of(p.width, 8);
  // The strokes are first marked in a map of one byte per pixel, so crossing strokes simply mark a
  // pixel again; grey values and noise are added in a second pass.
  bytes ink(size_t(p.width) * p.height, 0);
  rng r{12345};
  auto dot = [&](int x, int y) {
    if (x >= 0 && y >= 0 && x < int(p.width) && y < int(p.height)) ink[size_t(y) * p.width + x] = 1;
  };
  for (int k = 0; k < 120; k++) {
    int x0 = r.below(int(p.width)), y0 = r.below(int(p.height));
    int x1 = r.below(int(p.width)), y1 = r.below(int(p.height));
    int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    // Each stroke is 4 pixels wide horizontally, whatever its slope.
    for (int s = 0; s <= steps; s++)
      for (int t = 0; t < 4; t++) dot(x0 + (x1 - x0) * s / steps + t, y0 + (y1 - y0) * s / steps);
  }
  p.rows.assign(size_t(p.row_bytes) * p.height, 0);
  for (uint32_t y = 0; y < p.height; y++)
    for (uint32_t x = 0; x < p.width; x++) {
      int v = ink[size_t(y) * p.width + x] ? 40 : 235;
      // About one pixel in eight draws a deviation of -3 to 3, the others keep the exact grey. The
      // values stay within 37 to 43 and 232 to 238, so the cast to a byte cannot wrap.
      int noise = r.below(8) == 0 ? r.below(7) - 3 : 0;
      p.rows[size_t(y) * p.row_bytes + x] = static_cast<uint8_t>(v + noise);
    }
  return p;
}

// A 24-bit picture of coloured noise over soft gradients: nothing repeats, so it is stored.
picture make_photo() {
  picture p{"photo", "24-bit 1600 x 1200, photo-like noise", 1600, 1200, 24, 0, {}};
  p.row_bytes = row_bytes_of(p.width, 24);
  p.rows.assign(size_t(p.row_bytes) * p.height, 0);
  rng r{777};
  for (uint32_t y = 0; y < p.height; y++)
    for (uint32_t x = 0; x < p.width; x++)
      for (int c = 0; c < 3; c++) {
        // Each channel weighs x and y differently, so the three gradients run in different
        // directions. At x = 160, y = 32 channel 0 gives (160 + 96) / 16 = 16 and channel 2 gives
        // (480 + 32) / 16 = 32. The remainder keeps the base under 128, so with noise of up to 127
        // the sum is at most 254.
        int base = int((x * (c + 1) + y * (3 - c)) / 16 % 128);
        p.rows[size_t(y) * p.row_bytes + x * 3 + c] = static_cast<uint8_t>(base + r.below(128));
      }
  return p;
}

// ---- timing ----

using clock_type = std::chrono::steady_clock;

// Best time of one call in seconds: at least 5 runs and until about 0.3 s are spent.
template <class F>
double best_of(F &&f) {
  double best = 1e9, spent = 0;
  for (int k = 0; k < 200 && (k < 5 || spent < 0.3); k++) {
    auto t0 = clock_type::now();
    f();
    double s = std::chrono::duration<double>(clock_type::now() - t0).count();
    best = std::min(best, s);
    spent += s;
  }
  return best;
}

// One line of the table. For a decompressor, in is the compressed size and out the raw one.
struct row {
  const char *step;
  size_t in, out;
  double seconds;
};

// Passes ok through after reporting a failure, so callers can test and return in one line.
bool check(bool ok, const char *what, const picture &p) {
  if (!ok) std::fprintf(stderr, "qzt_bench: %s failed on %s\n", what, p.name);
  return ok;
}

// The times the summary needs, in seconds: 0 where a step did not run.
struct times {
  double copy = 0, enc = 0, enc_plain = 0, dec = 0, lz4 = 0, unlz4 = 0, zstd = 0, unzstd = 0, z1 = 0, unz = 0;
  // Set when qzt_encode returned false; there is then no stream to decode and dec stays 0.
  bool stored = false;
};

// Times each step on one picture, adding a row per step and filling t for the summary. Each
// decoder's output is compared with the original pixels, and the first mismatch ends the picture
// with false, so no ratio is printed for a codec that loses data.
bool bench_picture(const picture &p, std::vector<row> &rows, times &t) {
  const size_t n = p.rows.size();
  // Filling the buffers touches their pages before timing starts, so first-use page faults do not
  // count against the first step.
  bytes copy(n, 1), back(n, 1);
  t.copy = best_of([&] { std::memcpy(copy.data(), p.rows.data(), n); });
  if (!check(copy == p.rows, "memcpy", p)) return false;
  rows.push_back({"memcpy", n, n, t.copy});

  coded_stream cs;
  bool coded = false;
  t.enc = best_of([&] {
    // Each run begins with an empty stream; dropping the previous one is part of the measured
    // time.
    cs = coded_stream{};
    coded = qzt_encode(p.rows.data(), p.row_bytes, p.height, cs);
  });
  t.stored = !coded;
  rows.push_back({coded ? "qzt_encode" : "qzt_encode (stored)", n, coded ? cs.size : n, t.enc});
  // Measured only if the encoder in use is not already the plain one, which would just repeat the
  // row above.
  if (qzt_codec_path() != codec_path::plain) {
    qzt_codec_force_plain(true);
    coded_stream plain;
    bool plain_coded = false;
    t.enc_plain = best_of([&] {
      plain = coded_stream{};
      plain_coded = qzt_encode(p.rows.data(), p.row_bytes, p.height, plain);
    });
    // Undone before the check, so that an early return cannot leave the plain encoder forced.
    qzt_codec_force_plain(false);
    // Both encoders must agree on whether the picture is coded at all and, if it is, produce the
    // same bytes, not merely streams that decode alike.
    if (!check(plain_coded == coded && (!coded || (plain.size == cs.size &&
                                                   std::memcmp(plain.bytes.get(), cs.bytes.get(), cs.size) == 0)),
               "plain qzt_encode", p))
      return false;
    rows.push_back({"qzt_encode, plain", n, coded ? cs.size : n, t.enc_plain});
  }
  if (coded) {
    int r = 0;
    t.dec = best_of([&] {
      // The decoder needs the escape value that the encoder left in cs, as well as the bytes.
      r = qzt_decode({cs.bytes.get(), cs.size}, back.data(), p.row_bytes, p.height, cs.escape);
    });
    if (!check(r == decode_ok && back == p.rows, "qzt_decode", p)) return false;
    rows.push_back({"qzt_decode", cs.size, n, t.dec});
  }

  // Sized for LZ4's worst case, so compression cannot fail for lack of room. LZ4 takes int
  // lengths; the largest picture here, grey with 8,699,840 bytes, is far below that limit.
  bytes l(static_cast<size_t>(LZ4_compressBound(static_cast<int>(n))));
  int l_len = 0;
  t.lz4 = best_of([&] {
    l_len = LZ4_compress_default(reinterpret_cast<const char *>(p.rows.data()), reinterpret_cast<char *>(l.data()),
                                 static_cast<int>(n), static_cast<int>(l.size()));
  });
  rows.push_back({"lz4 -1", n, static_cast<size_t>(l_len), t.lz4});
  // Wipes the pixels left by the previous decoder; without this a decoder that wrote nothing would
  // still pass the comparison. The same is done before each later one.
  std::fill(back.begin(), back.end(), 1);
  t.unlz4 = best_of([&] {
    LZ4_decompress_safe(reinterpret_cast<const char *>(l.data()), reinterpret_cast<char *>(back.data()), l_len,
                        static_cast<int>(n));
  });
  if (!check(back == p.rows, "lz4 decompress", p)) return false;
  rows.push_back({"lz4 decompress", static_cast<size_t>(l_len), n, t.unlz4});

  bytes zs(ZSTD_compressBound(n));
  size_t zs_len = 0;
  t.zstd = best_of([&] { zs_len = ZSTD_compress(zs.data(), zs.size(), p.rows.data(), n, 1); });
  rows.push_back({"zstd -1", n, zs_len, t.zstd});
  std::fill(back.begin(), back.end(), 1);
  t.unzstd = best_of([&] { ZSTD_decompress(back.data(), n, zs.data(), zs_len); });
  if (!check(back == p.rows, "zstd decompress", p)) return false;
  rows.push_back({"zstd decompress", zs_len, n, t.unzstd});

  bytes z(compressBound(n));
  uLongf z1_len = 0;
  t.z1 = best_of([&] {
    // In and out parameter: the room on entry, the compressed length on return. It is set anew in
    // each run, or the second run would be offered only as much room as the first result took.
    z1_len = z.size();
    compress2(z.data(), &z1_len, p.rows.data(), n, 1);
  });
  rows.push_back({"zlib compress2 -1", n, z1_len, t.z1});
  std::fill(back.begin(), back.end(), 1);
  t.unz = best_of([&] {
    // Also in and out, so each run needs a fresh copy of the raw size.
    uLongf len = n;
    uncompress(back.data(), &len, z.data(), z1_len);
  });
  if (!check(back == p.rows, "uncompress", p)) return false;
  rows.push_back({"zlib uncompress (-1)", z1_len, n, t.unz});
  return true;
}

int run_table() {
  picture pics[] = {make_line_art(), make_blank(), make_grey(), make_photo()};
  std::printf("qzt_bench: best of at least 5 runs each; %u cores (nproc); encoder %s; lz4 %s, zstd %s, zlib %s\n",
              std::thread::hardware_concurrency(), qzt_codec_path() == codec_path::avx2 ? "AVX2" : "plain",
              LZ4_versionString(), ZSTD_versionString(), zlibVersion());
  std::printf("MB = 10^6 bytes; x memcpy = time / memcpy time of the same pixel bytes\n\n");
  std::printf("%-9s %-22s %10s %10s %10s %9s %9s\n", "picture", "step", "bytes in", "bytes out",
              "ms", "MB/s", "x memcpy");
  std::vector<std::pair<const char *, times>> summary;
  for (const picture &p : pics) {
    std::vector<row> rows;
    times t;
    if (!bench_picture(p, rows, t)) return 1;
    // The rate is taken over the raw pixel bytes for each step, decoders included, so that it can
    // be compared across rows: 4,349,920 bytes in 1 ms print as 4350 MB/s.
    for (const row &r : rows)
      std::printf("%-9s %-22s %10zu %10zu %10.3f %9.0f %9.2f\n", p.name, r.step, r.in, r.out,
                  r.seconds * 1e3, double(p.rows.size()) / r.seconds / 1e6, r.seconds / t.copy);
    std::printf("\n");
    summary.push_back({p.name, t});
  }
  // Peer time / qzt time: above 1, qzt is faster.
  std::printf("peer time / qzt time   %9s %9s %9s %9s %9s %9s %9s\n", "plain", "lz4-1", "zstd-1", "zlib-1",
              "lz4 -d", "zstd -d", "zlib -d");
  // A peer at 6 ms against 2 ms prints 3.00. A stored picture has no decode time, and the dash
  // avoids dividing by that 0.
  auto cell = [](double peer, double ours) {
    if (ours > 0) std::printf(" %9.2f", peer / ours);
    else std::printf(" %9s", "-");
  };
  for (const auto &[name, t] : summary) {
    std::printf("%-9s%-13s", name, t.stored ? " (stored)" : "");
    // The first four ratios are against the encode time, the last three against the decode time;
    // the order must match the heading.
    cell(t.enc_plain, t.enc);
    cell(t.lz4, t.enc);
    cell(t.zstd, t.enc);
    cell(t.z1, t.enc);
    cell(t.unlz4, t.dec);
    cell(t.unzstd, t.dec);
    cell(t.unz, t.dec);
    std::printf("\n");
  }
  return 0;
}

// Low byte first, as BMP requires, whatever the byte order of the machine. Through put32, 23622 =
// 0x5C46 becomes 46 5C 00 00.
void put16(bytes &b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void put32(bytes &b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// Builds the whole file in memory, in the order of the fields: a 14-byte file header, a 40-byte
// information header, two palette entries of 4 bytes, then the pixels. The pushes are the layout,
// so adding or moving one shifts what follows.
int write_bmp(const char *name) {
  picture p = make_line_art();
  // 62 bytes before the pixels; the file is then 62 + 4,349,920 = 4,349,982 bytes long.
  const uint32_t offset = 14 + 40 + 8;
  bytes b;
  b.push_back('B');
  b.push_back('M');
  put32(b, offset + uint32_t(p.rows.size()));
  put32(b, 0);
  put32(b, offset);
  put32(b, 40);
  put32(b, p.width);
  // A positive height tells readers that the rows are stored bottom-up, which the loop below
  // relies on.
  put32(b, p.height);
  put16(b, 1);
  put16(b, 1);
  put32(b, 0);
  put32(b, uint32_t(p.rows.size()));
  put32(b, 23622);  // 600 dpi in pixels per metre
  put32(b, 23622);
  put32(b, 2);
  put32(b, 2);
  put32(b, 0x00000000);  // entry 0 black
  put32(b, 0x00FFFFFF);  // entry 1 white
  // BMP rows run bottom-up; the page is drawn top-down.
  for (uint32_t y = p.height; y-- > 0;)
    b.insert(b.end(), p.rows.begin() + ptrdiff_t(y) * p.row_bytes,
             p.rows.begin() + ptrdiff_t(y + 1) * p.row_bytes);
  FILE *f = std::fopen(name, "wb");
  if (!f) {
    std::fprintf(stderr, "qzt_bench: cannot create %s\n", name);
    return 1;
  }
  bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  // Closing can report a write error that buffering had held back, so it counts too; the call
  // stands first so that the file is closed even after a failed write.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) std::fprintf(stderr, "qzt_bench: cannot write %s\n", name);
  return ok ? 0 : 1;
}

// Repeats one step without timing it, for an outside profiler. An unknown picture name gives the
// line art and an unknown operation encodes. Making the picture and one encode happen before the
// loop and are in the profiler's counts, so the count should be large enough to outweigh them.
int run_loop(const std::string &pic, const std::string &op, int count) {
  picture p = pic == "blank" ? make_blank()
              : pic == "grey"  ? make_grey()
              : pic == "photo" ? make_photo()
                               : make_line_art();
  const size_t n = p.rows.size();
  bytes copy(n, 1);
  coded_stream cs;
  bool coded = qzt_encode(p.rows.data(), p.row_bytes, p.height, cs);
  for (int k = 0; k < count; k++) {
    if (op == "memcpy") {
      std::memcpy(copy.data(), p.rows.data(), n);
    } else if (op == "decode") {
      // A stored picture has no stream, so there is nothing to decode.
      if (!coded) return 1;
      qzt_decode({cs.bytes.get(), cs.size}, copy.data(), p.row_bytes, p.height, cs.escape);
    } else {
      coded_stream c;
      qzt_encode(p.rows.data(), p.row_bytes, p.height, c);
    }
  }
  // The sizes are those of the encode before the loop, for whichever operation was repeated.
  std::printf("%s %s x %d: %zu -> %zu bytes\n", pic.c_str(), op.c_str(), count, n, coded ? cs.size : n);
  return 0;
}

// The rows of an uncompressed BMP file, as they lie in the file (bottom-up rows code the same
// work as top-down ones).
bool read_bmp_rows(const char *name, picture &p) {
  FILE *f = std::fopen(name, "rb");
  if (!f) return false;
  bytes b;
  uint8_t buf[1 << 16];
  for (size_t got; (got = std::fread(buf, 1, sizeof buf, f)) > 0;) b.insert(b.end(), buf, buf + got);
  std::fclose(f);
  // Reads a little-endian value without a bounds check; it may be called only after the test that
  // the file has at least 54 bytes.
  auto le32 = [&b](size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24; };
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return false;
  const uint32_t offset = le32(10), width = le32(18), height = le32(22), bpp = b[28] | b[29] << 8;
  p.width = width;
  p.height = height;
  p.row_bytes = (width * bpp + 31) / 32 * 4;
  // The offset is tested first so that the subtraction cannot wrap, and the product is taken in 64
  // bits so that a large height cannot wrap it into a size that seems to fit.
  if (offset > b.size() || uint64_t(p.row_bytes) * height > b.size() - offset) return false;
  p.rows.assign(b.begin() + offset, b.begin() + offset + ptrdiff_t(p.row_bytes) * height);
  return true;
}

int run_threads(const char *name) {
  picture p;
  if (!read_bmp_rows(name, p)) {
    std::fprintf(stderr, "qzt_bench: cannot read %s as an uncompressed BMP\n", name);
    return 1;
  }
  std::printf("%s: %zu bytes of rows; median of 11 runs of qzt_encode, ms\n", name, p.rows.size());
  std::printf("%-8s %10s %10s %8s\n", "encoder", "1 thread", "4 threads", "1 / 4");
  for (bool plain : {false, true}) {
    // The first pass leaves the codec its own choice of encoder, the second forces the plain one.
    // The settings outlast the loop, which is why they are reset at the end.
    qzt_codec_force_plain(plain);
    double ms[2];
    for (int k = 0; k < 2; k++) {
      qzt_encode_threads(k == 0 ? 1 : 4, 0);
      std::vector<double> t;
      for (int r = 0; r < 11; r++) {
        coded_stream c;
        const auto t0 = std::chrono::steady_clock::now();
        qzt_encode(p.rows.data(), p.row_bytes, p.height, c);
        // The clock is read while c is still alive, so releasing the stream is not timed, unlike
        // in the table.
        t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      }
      std::sort(t.begin(), t.end());
      // With 11 sorted times this is index 5, with five on either side, so one slow or lucky run
      // does not move the result.
      ms[k] = t[t.size() / 2];
    }
    // Asks the codec which path it took, so on a processor without AVX2 both lines are labelled
    // plain.
    std::printf("%-8s %10.2f %10.2f %8.2f\n", plain ? "plain" : (qzt_codec_path() == codec_path::avx2 ? "AVX2" : "plain"),
                ms[0], ms[1], ms[0] / ms[1]);
  }
  qzt_codec_force_plain(false);
  qzt_encode_threads(0, 0);
  return 0;
}

}  // namespace

// The argument count must match a mode exactly; no arguments run the table. Exit status 2 means
// wrong usage, 1 a step that failed.
int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "--threads") == 0) return run_threads(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--bmp") == 0) return write_bmp(argv[2]);
  if (argc == 5 && std::strcmp(argv[1], "--loop") == 0) return run_loop(argv[2], argv[3], std::atoi(argv[4]));
  if (argc != 1) {
    std::fprintf(stderr, "usage: qzt_bench [--bmp FILE | --loop PICTURE OP COUNT | --threads BMP]\n");
    return 2;
  }
  return run_table();
}
