// BMP input: the file header, the information header (the 40-byte layout and its longer
// successors, or the 12-byte core header with 16-bit sizes and 3-byte palette entries), and the
// colour analysis of palette and direct-colour images. The palette is taken at 14 + the size of
// the information header, so the analysis reads palette entries, never header bytes.
#include "bmp_input.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t black = 0x000000, white = 0xFFFFFF, grey127 = 0x7F7F7F;

struct palette_view {
  std::span<const uint8_t> file;
  uint64_t at;     // first entry
  unsigned entry;  // 4 bytes, or 3 in a core header
};

// Entry i as 0x00RRGGBB (its reserved byte in the top byte); bytes past the end read as -1.
uint32_t palette_entry(const palette_view &p, uint64_t i) {
  uint64_t at = p.at + i * p.entry;
  if (p.entry == 4) return le32_at(p.file, at);
  uint32_t v = le32_at(p.file, at) & 0xFFFFFFu;
  return byte_at(p.file, at + 2) < 0 ? 0xFFFFFFFFu : v;
}

// The first entries of a two-colour palette: entry 1 decides which index is black.
void two_entry_test(const palette_view &p, color_info &ci) {
  for (int k = 0; k < 2; k++) {
    uint64_t at = p.at + uint64_t(k) * p.entry;
    int b = byte_at(p.file, at);
    if ((b != 0 && b != 255) || byte_at(p.file, at + 1) != b || byte_at(p.file, at + 2) != b) return;
  }
  int c1 = byte_at(p.file, p.at + p.entry);
  ci.black_index = c1 == 255 ? 0 : 1;
  ci.white_index = c1 == 255 ? 1 : 0;
  ci.flags |= 1;
}

// Eight bytes at a time. Bit 7 of each byte of nonzero(w) tells whether that byte of w is not 0,
// with no carry between bytes; top_bits gathers those bits into the low 8 bits (byte 0 first).
constexpr uint64_t ones8 = 0x0101010101010101u, low7 = ones8 * 0x7F;
inline uint64_t load8(const uint8_t *p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}
inline uint64_t nonzero(uint64_t w) { return (((w & low7) + low7) | w) & ~low7; }
inline unsigned top_bits(uint64_t w) { return static_cast<unsigned>(((w & ~low7) * 0x0002040810204081u) >> 56); }

// Whether each of the 8 bytes at p equals a or b (an index below 0 matches nothing).
inline bool of_two_bytes(const uint8_t *p, int32_t a, int32_t b) {
  if (a < 0) a = b;
  if (b < 0) b = a;
  if (a < 0) return false;
  const uint64_t w = load8(p), pa = ones8 * static_cast<uint8_t>(a), pb = ones8 * static_cast<uint8_t>(b);
  return w == pa || w == pb || (nonzero(w ^ pa) & nonzero(w ^ pb)) == 0;
}

// Whether the 8 pixels of bpp bytes (2 or 3) at p are each pure black or pure white: every byte
// 0 or 255, and the bytes of each pixel alike (no bit of the bytes' mask differs from the next
// one within a pixel).
inline bool black_or_white_pixels(const uint8_t *p, unsigned bpp) {
  const uint64_t first = load8(p);
  if ((first == 0 || first == ~uint64_t(0)) && load8(p + 8) == first && (bpp == 2 || load8(p + 16) == first))
    return true;  // the common case: all white, or all black
  uint32_t mask = 0;
  for (unsigned k = 0; k < bpp; k++) {
    const uint64_t w = load8(p + 8 * k);
    if (nonzero(w) & nonzero(~w)) return false;
    mask |= top_bits(w) << (8 * k);
  }
  const uint32_t within = bpp == 3 ? 0x6DB6DBu : 0x5555u;  // bit i and bit i + 1 in one pixel
  return ((mask ^ (mask >> 1)) & within) == 0;
}

// Pixel outcome of the palette scan: false ends the scan.
inline bool take_pixel(unsigned v, const uint32_t *table, unsigned n, color_info &ci) {
  if (static_cast<int32_t>(v) == ci.black_index || static_cast<int32_t>(v) == ci.white_index)
    return true;
  if (v >= n) return false;
  if (table[v] == black) {
    if (ci.black_index >= 0) return false;
    ci.black_index = static_cast<int32_t>(v);
    return true;
  }
  if (table[v] == white) {
    if (ci.white_index >= 0) return false;
    ci.white_index = static_cast<int32_t>(v);
    return true;
  }
  return false;
}

void palette_analysis(const palette_view &p, uint32_t colors_used, int64_t width,
                      uint32_t bits_offset, color_info &ci) {
  if (colors_used == 2) {
    two_entry_test(p, ci);
    return;
  }
  ci.black_index = -1;
  ci.white_index = -1;
  // A colour count above 256 is cut to the 256 entries the table holds.
  unsigned n = colors_used ? static_cast<unsigned>(std::min<uint32_t>(colors_used, 256))
                           : (ci.kind == 3 ? 16 : 256);
  uint32_t table[256];
  for (unsigned i = 0; i < n; i++) table[i] = palette_entry(p, i);
  bool few = true;
  for (unsigned i = 16; i < n && few; i++)
    few = table[i] == table[i % 16] || table[i] == grey127 || table[i] == black;
  if (few) ci.flags |= 4;

  if (width <= 0) return;
  const std::span<const uint8_t> f = p.file;
  const int64_t step = ci.kind == 3 ? 8 : 4;
  const int64_t row_pixels = (width + step - 1) / step * step;
  int64_t col = 0;  // position of the pixel (of the high nibble) within its padded row
  for (uint64_t j = bits_offset; j < f.size(); j++) {
    uint8_t b = f[j];
    if (ci.kind == 4) {
      // Eight pixels of the known indexes pass at once: take_pixel accepts them unchanged.
      while (col + 8 <= width && f.size() - j >= 8 && of_two_bytes(f.data() + j, ci.black_index, ci.white_index)) {
        j += 8;
        col += 8;
        if (col == row_pixels) col = 0;
      }
      if (j >= f.size()) break;
      b = f[j];
      if (col < width && !take_pixel(b, table, n, ci)) return;
      if (++col == row_pixels) col = 0;
    } else {
      // The low nibble is the later pixel but is examined first.
      if (col + 1 < width && !take_pixel(b & 0x0F, table, n, ci)) return;
      if (col < width && !take_pixel(b >> 4, table, n, ci)) return;
      col += 2;
      if (col == row_pixels) col = 0;
    }
  }
  ci.flags |= 3;
}

// Every pixel pure black or pure white, to the end of the file.
void direct_scan(std::span<const uint8_t> f, unsigned bpp, int64_t width, uint32_t bits_offset,
                 color_info &ci) {
  if (width <= 0) return;
  const uint64_t pad = (4 - (uint64_t(bpp) * width) % 4) % 4;
  uint64_t pos = bits_offset;
  for (;;) {
    for (int64_t x = 0; x < width; x++) {
      // Eight black or white pixels pass at once.
      while (x + 8 <= width && f.size() - std::min<uint64_t>(pos, f.size()) >= 8 * bpp &&
             black_or_white_pixels(f.data() + pos, bpp)) {
        x += 8;
        pos += 8 * bpp;
      }
      if (x == width) break;
      if (pos >= f.size()) {
        ci.flags |= 3;
        return;
      }
      uint8_t v = f[pos];
      if (v != 0 && v != 255) return;
      for (unsigned k = 1; k < bpp; k++)
        if (pos + k >= f.size() || f[pos + k] != v) return;
      pos += bpp;
    }
    pos += pad;
  }
}

}  // namespace

qzt_status read_bmp(std::span<const uint8_t> f, bmp_figures &fig, color_info &ci) {
  if (byte_at(f, 0) != 'B' || byte_at(f, 1) != 'M') return qzt_status::not_bmp;
  fig.bits_offset = le32_at(f, 10);
  fig.header_size = le32_at(f, 14);
  const bool core = fig.header_size == 12;
  int64_t width, height;
  uint32_t bit_count, compression = 0, colors_used = 0;
  if (core) {
    width = le16_at(f, 18);
    height = le16_at(f, 20);
    bit_count = le16_at(f, 24);
  } else {
    width = static_cast<int32_t>(le32_at(f, 18));
    height = static_cast<int32_t>(le32_at(f, 22));
    bit_count = le16_at(f, 28);
    compression = le32_at(f, 30);
    colors_used = le32_at(f, 46);
  }
  fig.width = width;
  fig.height = height < 0 ? -height : height;

  int64_t row;
  switch (bit_count) {
    case 1: ci.kind = 2; row = (width + 7) / 8; break;
    case 4: ci.kind = 3; row = (width + 1) / 2; break;
    case 8: ci.kind = 4; row = width; break;
    case 16: ci.kind = 6; row = 2 * width; break;
    case 24: ci.kind = 5; row = 3 * width; break;
    case 32: ci.kind = 7; row = 4 * width; break;
    default: ci.kind = 0; row = width; break;
  }
  fig.row_bytes = (row + 3) & ~int64_t(3);
  if (compression != 0) return qzt_status::compressed_bmp;
  if (colors_used >= 1 && colors_used <= 16) ci.flags |= 4;

  const palette_view pal{f, 14 + uint64_t(fig.header_size), core ? 3u : 4u};
  switch (ci.kind) {
    case 2: {
      int b = byte_at(f, pal.at);
      ci.polarity = b >= 0 && b < 128 ? 1 : 0;
      break;
    }
    case 3:
    case 4: palette_analysis(pal, colors_used, width, fig.bits_offset, ci); break;
    case 5: direct_scan(f, 3, width, fig.bits_offset, ci); break;
    case 6: direct_scan(f, 2, width, fig.bits_offset, ci); break;
    default: break;
  }
  return qzt_status::ok;
}

qzt_status open_bmp(const char *name, bmp_file &bmp) {
  file_ptr f;
  if (qzt_status s = open_input(name, f); s != qzt_status::ok) return s;
  // The whole file in a block of our own, so that a file too large for memory is no_memory.
  if (std::fseek(f.get(), 0, SEEK_END) != 0) return qzt_status::cannot_read;
  long size = std::ftell(f.get());
  if (size < 0 || std::fseek(f.get(), 0, SEEK_SET) != 0) return qzt_status::cannot_read;
  bmp.bytes.reset(static_cast<uint8_t *>(mem_alloc(static_cast<size_t>(size))));
  if (!bmp.bytes) return qzt_status::no_memory;
  bmp.size = std::fread(bmp.bytes.get(), 1, static_cast<size_t>(size), f.get());
  if (bmp.size != static_cast<size_t>(size)) return qzt_status::cannot_read;
  return read_bmp({bmp.bytes.get(), bmp.size}, bmp.fig, bmp.colors);
}
